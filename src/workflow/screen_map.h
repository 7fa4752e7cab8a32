#pragma once

// Where everything of the workflow's screens stands. Rows and columns count from 1, as the
// user sees them. On the screen a label is worked on, rows 3 to 8, 13, 14, 17, 20 to 22 and
// 24 stay blank, and row 25 is the function-key line (`kKeyLineRow`), which the keyboard
// shows and hides. Two tables keep their positions beside their texts: the status bar's
// pieces (layout.cpp) and the lines of the sign-off screen (signoff.cpp).

#include <cstddef>

#include "terminal/screen_cell.h"

namespace labelwright {

// Row 1 is the status bar: the command letters, the setting names and their values. Row 2 is
// the double line under it.
inline constexpr int kStatusRow = 1;
inline constexpr int kDoubleLineRow = 2;

// Rows 9 to 12 are the preview: recipient, business and address, then the city line. It
// stands at `previewColumn`, which is kept at column 40 at most, so that a line as wide as the
// widest label ends in column 79.
inline constexpr int kPreviewFirstRow = 9;
inline constexpr int kCityLineRow = 12;
inline constexpr int kMaxPreviewColumn = 40;

// Row 16 is the prompt line. Every prompt is written from column 1 and ends at column 39, so
// that the typed text, the timed messages and "Printing ....." start at column 40. The width
// and tab questions start at column 8 and leave columns 1 to 7 as they were.
inline constexpr int kPromptRow = 16;
inline constexpr int kAnswerColumn = 40;
inline constexpr int kShortQuestionColumn = 8;

// Both refreshes blank row 16 from column 39 to the end: the prompt's last column, the text
// just typed and any message after it.
inline constexpr int kAnswerBlankColumn = kAnswerColumn - 1;
inline constexpr std::size_t kAnswerBlankLength = kScreenColumns - kAnswerBlankColumn + 1;

// Row 15 holds the first line of the height question, from column 1. The full refresh blanks
// as many of its columns as of row 16's, which covers it.
inline constexpr int kHeightQuestionRow = 15;

// Row 18 holds the ESC hint, in columns 40 to 77, while a new label has nothing typed. Its
// removal blanks columns 40 to 79.
inline constexpr int kHintRow = 18;
inline constexpr int kHintColumn = 40;
inline constexpr std::size_t kHintBlankLength = 40;

// Row 19 holds the edit item list, from column 7, while edit mode lasts.
inline constexpr int kEditListRow = 19;
inline constexpr int kEditListColumn = 7;

// Row 23 is the title bar, from start-up to the sign-off.
inline constexpr int kTitleRow = 23;

// The sign-off screen: "** Program compliments of **" on row 1, the publisher's lines below
// it, and the contact line on row 24. The program ends with the cursor on the row above the
// contact line, so that its last line end leaves the cursor at the start of row 24 without
// scrolling.
inline constexpr int kComplimentsRow = 1;
inline constexpr int kComplimentsColumn = 27;
inline constexpr int kContactRow = 24;
inline constexpr int kContactColumn = 4;
inline constexpr int kSignOffCursorRow = kContactRow - 1;

}  // namespace labelwright
