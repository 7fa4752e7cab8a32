#include "workflow/dispatcher.h"

#include <array>
#include <string>
#include <utility>

#include "workflow/edit.h"
#include "workflow/layout.h"
#include "workflow/printing.h"
#include "workflow/prompts.h"
#include "workflow/screen_map.h"
#include "workflow/settings.h"
#include "workflow/waits.h"

namespace labelwright {
namespace {

enum class Guard { None, HasBusiness, NoBusiness, FirstEntryOff, AddressFilled, AddressEmpty };

// Two guards that can never hold at once: each is the other's negation.
constexpr bool exclusive(Guard first, Guard second) {
  constexpr std::array<std::pair<Guard, Guard>, 2> kOpposites{{
      {Guard::HasBusiness, Guard::NoBusiness},
      {Guard::AddressFilled, Guard::AddressEmpty},
  }};
  for (auto [one, other] : kOpposites) {
    if ((first == one && second == other) || (first == other && second == one)) return true;
  }
  return false;
}

// In `mode`, `key` carries out `action` when `guard` holds; the action returns where the
// workflow goes next.
struct CommandRow {
  char key;
  DispatchMode mode;
  Guard guard;
  Step (*action)(Workflow&);
};

using enum DispatchMode;

// E with a label typed: edit mode shows its item list.
Step openEditMode(Workflow& flow) {
  flow.dispatchMode = EditSelect;
  return Step::ShowEditMenu;
}

// N answers "Terminate program? ": back to the command prompt.
Step cancelTerminate(Workflow& flow) {
  flow.dispatchMode = Command;
  return Step::ShowCommandPrompt;
}

// Y answers "Terminate program? ": the sign-off ends the program.
Step confirmTerminate(Workflow&) {
  return Step::SignOff;
}

// Tested in this order. The ESC rows come first, as ESC is tested on the key as read; case
// folding leaves its code as it is. ESC in `ConfirmQuit` has no row and is ignored.
constexpr std::array<CommandRow, 22> kCommandTable{{
    {kEscapeCode, Command, Guard::None, askTerminate},
    {kEscapeCode, EditSelect, Guard::None, leaveEditMode},
    {'A', EditSelect, Guard::None, editItem},
    {'B', EditSelect, Guard::HasBusiness, editItem},
    {'B', EditSelect, Guard::NoBusiness, reportNoBusiness},
    {'C', EditSelect, Guard::None, editItem},
    {'L', Command, Guard::None, feedLine},
    {'E', Command, Guard::FirstEntryOff, openEditMode},
    {'Q', Command, Guard::None, askQuantity},
    {'R', EditSelect, Guard::None, editItem},
    {'P', Command, Guard::AddressFilled, printRun},
    {'P', Command, Guard::AddressEmpty, refuseWithoutAddress},
    {'T', Command, Guard::None, askTab},
    {'S', EditSelect, Guard::None, editItem},
    {'H', Command, Guard::None, askHeight},
    {'F', Command, Guard::None, feedForm},
    {'W', Command, Guard::AddressFilled, refuseWidth},
    {'W', Command, Guard::AddressEmpty, askWidth},
    {'Z', EditSelect, Guard::None, editItem},
    {'N', Command, Guard::None, startNextLabel},
    {'N', ConfirmQuit, Guard::None, cancelTerminate},
    {'Y', ConfirmQuit, Guard::None, confirmTerminate},
}};

// Two rows for the same key and mode must have guards that exclude each other, so that the
// order of the rows never decides what a key does.
constexpr bool atMostOneRowHolds() {
  for (std::size_t first = 0; first < kCommandTable.size(); ++first) {
    for (std::size_t second = first + 1; second < kCommandTable.size(); ++second) {
      const CommandRow& one = kCommandTable[first];
      const CommandRow& other = kCommandTable[second];
      if (one.key == other.key && one.mode == other.mode && !exclusive(one.guard, other.guard)) {
        return false;
      }
    }
  }
  return true;
}
static_assert(atMostOneRowHolds(), "for any key and state at most one row holds");

bool guardHolds(const Workflow& flow, Guard guard) {
  switch (guard) {
    case Guard::None:
      return true;
    case Guard::HasBusiness:
      return flow.label.hasBusiness;
    case Guard::NoBusiness:
      return !flow.label.hasBusiness;
    case Guard::FirstEntryOff:
      return !flow.firstEntry;
    case Guard::AddressFilled:
      return !flow.label.address.empty();
    case Guard::AddressEmpty:
      return flow.label.address.empty();
  }
  return false;
}

const CommandRow* findCommand(const Workflow& flow) {
  if (flow.commandKey.size() != 1) return nullptr;
  for (const CommandRow& row : kCommandTable) {
    if (row.key == flow.commandKey[0] && row.mode == flow.dispatchMode &&
        guardHolds(flow, row.guard)) {
      return &row;
    }
  }
  return nullptr;
}

// Lower case to capitals by the character code alone, so codes 123 to 255 fold to codes
// that are no command.
void foldCase(KeyText& key) {
  if (key.size() == 1 && static_cast<unsigned char>(key[0]) > 96) {
    key[0] = static_cast<char>(static_cast<unsigned char>(key[0]) - 32);
  }
}

}  // namespace

Step runDispatcher(Workflow& flow) {
  flow.commandKey = waitForKey(flow.keyboard);
  foldCase(flow.commandKey);
  const CommandRow* command = findCommand(flow);
  // A key that means nothing here is ignored without echo or sound.
  if (command == nullptr) return Step::RunDispatcher;
  try {
    return command->action(flow);
  } catch (const PrinterFailure&) {
    // The printing command is abandoned where the printer failed.
    return reportPrinterFailure(flow);
  }
}

Step askTerminate(Workflow& flow) {
  flow.screen.locate(kPromptRow, 1, kCursorShown);
  flow.screen.printText(kTerminatePrompt);
  flow.dispatchMode = ConfirmQuit;
  return Step::RunDispatcher;
}

Step leaveEditMode(Workflow& flow) {
  flow.dispatchMode = Command;
  blankAt(flow.screen, kEditListRow, 1, kScreenColumns);
  return Step::ShowCommandPrompt;
}

Step startNextLabel(Workflow& flow) {
  flow.label = LabelRecord{};
  flow.firstEntry = true;
  return Step::EnterLabel;
}

}  // namespace labelwright
