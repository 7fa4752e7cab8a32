#pragma once

#include <string_view>

#include "workflow/workflow_state.h"

namespace labelwright {

// The printing steps every screen is drawn with: an item followed by a line end, and a run of
// blanks that clears what stood there.

inline void printLine(Screen& screen, std::string_view text) {
  screen.printText(text);
  screen.endLine();
}

// Writes `count` blanks from `row`, `column` with the cursor hidden, then a line end.
void blankAt(Screen& screen, int row, int column, std::size_t count);

// The title bar on row 23: the title block centred between its decorations, 80 characters.
std::string_view titleText();

void drawStatusBar(Workflow& flow);
void drawTitleBar(Workflow& flow);

// Writes `quantity` over its value in the status bar and leaves the rest of the bar as it is:
// the countdown of a print run.
void drawQuantity(Workflow& flow);

// The ESC hint on row 18 while a new label has nothing typed, and its removal by the field
// editor at the first key typed (the full refresh removes it too).
void showEscHint(Workflow& flow);
void eraseEscHint(Workflow& flow);

// Draws the label preview on rows 9 to 12. False when the city line is wider than the label;
// row 12 then stays blank.
bool drawPreview(Workflow& flow);

// The light refresh after a typed field. False, having stopped right after the preview, when
// the city line is too wide: the caller must hand over to `reportWidthExceeded` at once.
bool refreshAfterField(Workflow& flow);

// The full refresh before every command prompt. False, as from `refreshAfterField`, when the
// city line is too wide.
bool refreshScreen(Workflow& flow);

}  // namespace labelwright
