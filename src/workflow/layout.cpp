/*
 * Draws the fixed parts of the label screen and the preview of the label by placing the cursor and
 * printing over what stood there. Both refreshes first blank the end of the prompt row, then draw
 * the preview, and stop there if the city line is too wide. Otherwise they leave a visible cursor
 * at the start of the prompt row. Routines that switch to reverse video return to the normal
 * colours before they end.
 */
#include "workflow/layout.h"

#include <array>
#include <string>

#include "workflow/screen_map.h"

namespace labelwright {
namespace {

// "ESC" covers the middle three of the five blanks after "or".
constexpr std::string_view kHint = "or     to enter command mode if req'd.";
constexpr std::string_view kHintKey = "ESC";
constexpr int kHintKeyColumn = kHintColumn + 3;
// The hint starts in column 40 and its five blanks fill columns 42 to 46, so "ESC" in columns 43
// to 45 keeps one blank on each side.
static_assert(kHint.substr(kHintKeyColumn - kHintColumn - 1, kHintKey.size() + 2) == "     ");
static_assert(kHint.size() <= kHintBlankLength);

// The status bar on row 1, piece by piece at its column: the command letters in reverse
// video, the rests of their names and the four values in the normal colours.
struct CommandPiece {
  std::string_view letter;
  int letterColumn;
  std::string_view rest;  // empty for ESC, which has no rest
  int restColumn;
};

constexpr std::array<CommandPiece, 10> kCommandPieces{{
    {"H", 1, "GT=", 2},
    {"W", 10, "TH=", 11},
    {"T", 19, "AB=", 20},
    {"Q", 28, "TY=", 29},
    {"P", 37, "RINT", 38},
    {"L", 45, "-FEED", 46},
    {"F", 54, "-FEED", 55},
    {"E", 63, "DIT", 64},
    {"N", 70, "EXT", 71},
    {"ESC", 78, "", 0},
}};

struct ValuePiece {
  int LabelSettings::*value;
  int column;
};

constexpr std::array<ValuePiece, 4> kValuePieces{{
    {&LabelSettings::height, 5},
    {&LabelSettings::width, 14},
    {&LabelSettings::tab, 23},
    {&LabelSettings::quantity, 32},
}};

constexpr std::string_view kTitle = "Labelwright mailing labels  *  Ver 1.0";
constexpr std::string_view kTitleOpening = " --=<(";
constexpr std::string_view kTitleClosing = ")>=-- ";
// With 80 columns, 80 - 6 - 38 - 6 leaves 30 blanks, 15 on each side of the title.
constexpr std::size_t kTitlePadding =
    kScreenColumns - kTitleOpening.size() - kTitle.size() - kTitleClosing.size();
static_assert(kTitlePadding % 2 == 0, "the title block must stand in the middle of the bar");

// Evaluated while compiling, where a write past the end of the array is an error. An even padding
// makes the five pieces fill the bar exactly.
constexpr std::array<char, kScreenColumns> buildTitle() {
  std::array<char, kScreenColumns> text{};
  std::size_t at = 0;
  auto append = [&](std::string_view piece) {
    for (char c : piece)
      text[at++] = c;
  };
  auto pad = [&] {
    for (std::size_t i = 0; i < kTitlePadding / 2; ++i)
      text[at++] = ' ';
  };
  append(kTitleOpening);
  pad();
  append(kTitle);
  pad();
  append(kTitleClosing);
  return text;
}

constexpr std::array<char, kScreenColumns> kTitleBar = buildTitle();

// Adds up the same pieces that `drawPreview` prints, so the width test and the printed line cannot
// disagree.
int cityLineLength(const LabelRecord& label) {
  std::size_t length = 0;
  for (std::string_view piece : cityLinePieces(label))
    length += piece.size();
  return static_cast<int>(length);
}

// Columns count from 1, so 0 can mean that the setting has no entry in the table; the assertion
// below then stops the build.
constexpr int valueColumn(int LabelSettings::*value) {
  for (const ValuePiece& piece : kValuePieces) {
    if (piece.value == value) return piece.column;
  }
  return 0;
}

// A print run counts the quantity down where the status bar shows it.
constexpr int kQuantityColumn = valueColumn(&LabelSettings::quantity);
static_assert(kQuantityColumn != 0);

}  // namespace

void blankAt(Screen& screen, int row, int column, std::size_t count) {
  screen.locate(row, column, kCursorHidden);
  printLine(screen, std::string(count, ' '));
}

std::string_view titleText() {
  return {kTitleBar.data(), kTitleBar.size()};
}

void drawStatusBar(Workflow& flow) {
  Screen& screen = flow.screen;
  screen.setColor(kReverseVideo);
  for (const CommandPiece& piece : kCommandPieces) {
    screen.locate(kStatusRow, piece.letterColumn);
    printLine(screen, piece.letter);
  }
  screen.setColor(kNormalColors);
  for (const CommandPiece& piece : kCommandPieces) {
    if (piece.rest.empty()) continue;
    screen.locate(kStatusRow, piece.restColumn);
    printLine(screen, piece.rest);
  }
  for (const ValuePiece& piece : kValuePieces) {
    screen.locate(kStatusRow, piece.column);
    screen.printNumber(flow.settings.*piece.value);
    screen.endLine();
  }
  screen.locate(kDoubleLineRow, 1);
  printLine(screen, flow.doubleLine);
}

void drawQuantity(Workflow& flow) {
  flow.screen.locate(kStatusRow, kQuantityColumn, kCursorHidden);
  flow.screen.printNumber(flow.settings.quantity);
}

void showEscHint(Workflow& flow) {
  Screen& screen = flow.screen;
  screen.locate(kHintRow, kHintColumn, kCursorHidden);
  // The whole hint goes first, since its blanks would otherwise wipe out the key name.
  screen.printText(kHint);
  screen.setColor(kReverseVideo);
  screen.locate(kHintRow, kHintKeyColumn);
  screen.printText(kHintKey);
  screen.setColor(kNormalColors);
}

void eraseEscHint(Workflow& flow) {
  // Typing has started: the blanks go over the hint and the cursor stays as the field has it.
  flow.screen.locate(kHintRow, kHintColumn);
  flow.screen.printText(std::string(kHintBlankLength, ' '));
}

void drawTitleBar(Workflow& flow) {
  Screen& screen = flow.screen;
  screen.setColor(kReverseVideo);
  screen.locate(kTitleRow, 1, kCursorHidden);
  // Exactly 80 characters and no line end, so nothing on the screen moves.
  screen.printText(titleText());
  screen.setColor(kNormalColors);
}

bool drawPreview(Workflow& flow) {
  Screen& screen = flow.screen;
  const LabelRecord& label = flow.label;
  // The preview stays on the screen even when the printer tab lies further right.
  if (flow.previewColumn > kMaxPreviewColumn) flow.previewColumn = kMaxPreviewColumn;
  // Whole rows are cleared because the preview column may have moved since the last drawing, for
  // example from 5 to 20 after a new tab.
  for (int row = kPreviewFirstRow; row <= kCityLineRow; ++row)
    blankAt(screen, row, 1, kScreenColumns);

  const std::array<const std::string*, 3> nameLines{&label.recipient, &label.business,
                                                    &label.address};
  int row = kPreviewFirstRow;
  for (const std::string* line : nameLines) {
    screen.locate(row++, flow.previewColumn, kCursorHidden);
    printLine(screen, *line);
  }

  // A line exactly as wide as the label fits: at width 32, 32 characters are drawn and 33 are
  // refused. The three lines above it are already drawn by then.
  if (cityLineLength(label) > flow.settings.width) return false;
  screen.locate(kCityLineRow, flow.previewColumn, kCursorHidden);
  for (std::string_view piece : cityLinePieces(label))
    screen.printText(piece);
  screen.endLine();
  return true;
}

bool refreshAfterField(Workflow& flow) {
  // The 42 blanks from column 39 reach column 80; the rest of the old prompt stays until the next
  // one is written over it.
  blankAt(flow.screen, kPromptRow, kAnswerBlankColumn, kAnswerBlankLength);
  if (!drawPreview(flow)) return false;
  flow.screen.locate(kPromptRow, 1, kCursorShown);
  return true;
}

bool refreshScreen(Workflow& flow) {
  blankAt(flow.screen, kPromptRow, kAnswerBlankColumn, kAnswerBlankLength);
  if (!drawPreview(flow)) return false;
  drawStatusBar(flow);
  // The first line of the height question has 41 characters, so 42 blanks from column 1 cover it.
  blankAt(flow.screen, kHeightQuestionRow, 1, kAnswerBlankLength);
  // This wipes the hint row, so `showEscHint` has to come after the full refresh, as it does in
  // `enterLabel`.
  blankAt(flow.screen, kHintRow, kHintColumn, kHintBlankLength);
  flow.screen.locate(kPromptRow, 1, kCursorShown);
  return true;
}

}  // namespace labelwright
