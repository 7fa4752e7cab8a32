#include "workflow/layout.h"

#include <array>
#include <string>

namespace labelwright {
namespace {

constexpr int kStatusRow = 1;
constexpr int kDoubleLineRow = 2;
constexpr int kFirstPreviewRow = 9;
constexpr int kCityLineRow = 12;
constexpr int kHeightQuestionRow = 15;
constexpr int kTitleRow = 23;
constexpr int kMaxPreviewColumn = 40;

// Blanks between city and state, and between state and ZIP, on the city line.
constexpr std::string_view kCityStateGap = "   ";
constexpr std::string_view kStateZipGap = "  ";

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
constexpr std::size_t kTitlePadding =
    kScreenColumns - kTitleOpening.size() - kTitle.size() - kTitleClosing.size();
static_assert(kTitlePadding % 2 == 0, "the title block must stand in the middle of the bar");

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

void blankAt(Screen& screen, int row, int column, std::size_t count) {
  screen.locate(row, column, 0);
  printLine(screen, std::string(count, ' '));
}

int cityLineLength(const LabelRecord& label) {
  return static_cast<int>(label.city.size() + kCityStateGap.size() + label.state.size() +
                          kStateZipGap.size() + label.zip.size());
}

}  // namespace

std::string_view titleText() {
  return {kTitleBar.data(), kTitleBar.size()};
}

void drawStatusBar(Workflow& flow) {
  Screen& screen = flow.screen;
  screen.setColor(kBlack, kGrey);
  for (const CommandPiece& piece : kCommandPieces) {
    screen.locate(kStatusRow, piece.letterColumn);
    printLine(screen, piece.letter);
  }
  screen.setColor(kGrey, kBlack);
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

void drawTitleBar(Workflow& flow) {
  Screen& screen = flow.screen;
  screen.setColor(kBlack, kGrey);
  screen.locate(kTitleRow, 1, 0);
  // Exactly 80 characters and no line end, so nothing on the screen moves.
  screen.printText(titleText());
  screen.setColor(kGrey, kBlack);
}

bool drawPreview(Workflow& flow) {
  Screen& screen = flow.screen;
  const LabelRecord& label = flow.label;
  // The preview stays on the screen even when the printer tab lies further right.
  if (flow.previewColumn > kMaxPreviewColumn) flow.previewColumn = kMaxPreviewColumn;
  for (int row = kFirstPreviewRow; row <= kCityLineRow; ++row)
    blankAt(screen, row, 1, 80);

  const std::array<const std::string*, 3> nameLines{&label.recipient, &label.business,
                                                    &label.address};
  int row = kFirstPreviewRow;
  for (const std::string* line : nameLines) {
    screen.locate(row++, flow.previewColumn, 0);
    printLine(screen, *line);
  }

  if (cityLineLength(label) > flow.settings.width) return false;
  screen.locate(kCityLineRow, flow.previewColumn, 0);
  screen.printText(label.city);
  screen.printText(kCityStateGap);
  screen.printText(label.state);
  screen.printText(kStateZipGap);
  screen.printText(label.zip);
  screen.endLine();
  return true;
}

bool refreshAfterField(Workflow& flow) {
  blankAt(flow.screen, kPromptRow, kAnswerColumn - 1, 42);
  if (!drawPreview(flow)) return false;
  flow.screen.locate(kPromptRow, 1, 1);
  return true;
}

bool refreshScreen(Workflow& flow) {
  blankAt(flow.screen, kPromptRow, kAnswerColumn - 1, 42);
  if (!drawPreview(flow)) return false;
  drawStatusBar(flow);
  blankAt(flow.screen, kHeightQuestionRow, 1, 42);
  // Columns 40 to 79: the ESC hint.
  blankAt(flow.screen, kHintRow, kHintColumn, 40);
  flow.screen.locate(kPromptRow, 1, 1);
  return true;
}

}  // namespace labelwright
