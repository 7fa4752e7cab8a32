/*
 * Asks for the four label settings, all through `askSetting`, which works from one constant
 * description per question. The digits go from the numeric editor through the shared input buffer
 * to a range check and then into `flow.settings`. Each step leads back to the command prompt. The
 * tab also moves the preview, and the width has a second step that refuses the change.
 */
#include "workflow/settings.h"

#include <string_view>

#include "workflow/editors.h"
#include "workflow/layout.h"
#include "workflow/screen_map.h"
#include "workflow/waits.h"

namespace labelwright {
namespace {

// `setting` points to the member that receives the answer, so a single function serves all the
// questions. `fallBack` must itself lie between `lowest` and `highest`, because it is stored
// unchecked.
struct SettingQuestion {
  int LabelSettings::*setting;
  int row;
  int column;
  std::string_view firstLine;  // ended by a line end; empty for one-line questions
  std::string_view prompt;
  int lowest;
  int highest;
  int fallBack;
};

constexpr SettingQuestion kHeight{&LabelSettings::height,
                                  kHeightQuestionRow,
                                  1,
                                  "Enter number of linefeeds from the top of",
                                  " the first label to top of next label: ",
                                  3,
                                  66,
                                  6};
constexpr SettingQuestion kWidth{&LabelSettings::width,
                                 kPromptRow,
                                 kShortQuestionColumn,
                                 "",
                                 "Enter character WIDTH of label: ",
                                 20,
                                 40,
                                 32};
constexpr SettingQuestion kTab{&LabelSettings::tab,
                               kPromptRow,
                               kShortQuestionColumn,
                               "",
                               "Enter number of spaces to TAB: ",
                               1,
                               62,
                               5};
constexpr SettingQuestion kQuantity{&LabelSettings::quantity,
                                    kPromptRow,
                                    1,
                                    "",
                                    "Enter QUANTITY of this label to print: ",
                                    1,
                                    99,
                                    1};

// Expects digits only, which the numeric editor ensures: "42" gives 4, then 4 * 10 + 2. Empty text
// gives 0, and the limit of two digits rules out an overflow.
int digitsValue(std::string_view digits) {
  int value = 0;
  for (char digit : digits)
    value = value * 10 + (digit - '0');
  return value;
}

int askSetting(Workflow& flow, const SettingQuestion& question) {
  Screen& screen = flow.screen;
  screen.locate(question.row, question.column, kCursorShown);
  if (!question.firstLine.empty()) printLine(screen, question.firstLine);
  screen.printText(question.prompt);
  editNumericField(flow);
  int value = digitsValue(takeInput(flow));
  // Zero lies below every lowest value, so Enter alone stores the fall-back instead of keeping the
  // old setting. A width of 19 or 41 becomes 32.
  if (value < question.lowest || value > question.highest) value = question.fallBack;
  flow.settings.*question.setting = value;
  return value;
}

}  // namespace

Step askHeight(Workflow& flow) {
  askSetting(flow, kHeight);
  return Step::ShowCommandPrompt;
}

Step askWidth(Workflow& flow) {
  askSetting(flow, kWidth);
  return Step::ShowCommandPrompt;
}

Step askTab(Workflow& flow) {
  // The preview follows the printer tab (up to column 40, where the preview stops).
  flow.previewColumn = askSetting(flow, kTab);
  return Step::ShowCommandPrompt;
}

Step askQuantity(Workflow& flow) {
  askSetting(flow, kQuantity);
  return Step::ShowCommandPrompt;
}

Step refuseWidth(Workflow& flow) {
  showTimedMessage(flow, "Cannot change WIDTH until NEXT label.");
  return Step::ShowCommandPrompt;
}

}  // namespace labelwright
