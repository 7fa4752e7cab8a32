#include "workflow/edit.h"

#include <array>
#include <string>
#include <string_view>

#include "workflow/abbreviations.h"
#include "workflow/editors.h"
#include "workflow/layout.h"
#include "workflow/prompts.h"
#include "workflow/screen_map.h"
#include "workflow/waits.h"

namespace labelwright {
namespace {

constexpr std::string_view kEditList =
    "<R>ecipient, <B>usiness, <A>ddress, <C>ity, <S>tate, <Z>ip, <Esc>";

// The items that replace one field of their own, whatever the names hold.
struct PlainItem {
  char key;
  std::string LabelRecord::*field;
};

constexpr std::array<PlainItem, 4> kPlainItems{{
    {'A', &LabelRecord::address},
    {'C', &LabelRecord::city},
    {'S', &LabelRecord::state},
    {'Z', &LabelRecord::zip},
}};

// The rules apply in this order, each seeing the effect of those before it.
void replaceItem(LabelRecord& label, char item, const std::string& text) {
  if (item == 'R') (label.hasBusiness ? label.recipient : label.business) = text;
  if (item == 'B') label.business = text;
  // A single name always stands on the business line.
  if (label.business.empty()) {
    label.business = std::move(label.recipient);
    label.recipient.clear();
  }
  for (const PlainItem& plain : kPlainItems) {
    if (plain.key == item) label.*plain.field = text;
  }
}

// With `widthJustReported`, a city line still too wide right after the width message is
// not reported again: the city alone is too long for the label, emptying state and ZIP
// cannot cure it, and the user must reach the item selection to shorten it with C.
Step showItemList(Workflow& flow, bool widthJustReported) {
  Screen& screen = flow.screen;
  screen.setColor(kLightCyanOnBlack);
  screen.locate(kEditListRow, kEditListColumn, kCursorHidden);
  printLine(screen, kEditList);
  screen.setColor(kNormalColors);
  if (!refreshAfterField(flow)) {
    if (!widthJustReported) return Step::ReportWidthExceeded;
    // The light refresh stopped before placing the cursor; put it where it would have.
    screen.locate(kPromptRow, 1, kCursorShown);
  }
  screen.printText(kSelectItemPrompt);
  return Step::RunDispatcher;
}

}  // namespace

Step showEditMenu(Workflow& flow) {
  return showItemList(flow, false);
}

Step showEditMenuAfterWidthMessage(Workflow& flow) {
  return showItemList(flow, true);
}

Step editItem(Workflow& flow) {
  Screen& screen = flow.screen;
  loadAbbreviationKeys(flow);
  screen.locate(kPromptRow, 1, kCursorShown);
  screen.printText(kItemPromptLead);
  screen.printText(flow.commandKey);
  screen.printText(kItemPromptEnd);
  editTextField(flow);
  replaceItem(flow.label, flow.commandKey[0], takeInput(flow));
  return Step::ShowEditMenu;
}

Step reportWidthExceeded(Workflow& flow) {
  showTimedMessage(flow, "Line WIDTH exceeded, EDIT state & zip.");
  flow.label.state.clear();
  flow.label.zip.clear();
  flow.dispatchMode = DispatchMode::EditSelect;
  return Step::ShowEditMenuAfterWidthMessage;
}

Step reportNoBusiness(Workflow& flow) {
  showTimedMessage(flow, "No BUSINESS exists on this label.");
  return Step::ShowEditMenu;
}

}  // namespace labelwright
