#include "workflow/dispatcher.h"

#include <array>
#include <string>

#include "workflow/edit.h"
#include "workflow/printing.h"
#include "workflow/settings.h"
#include "workflow/signoff.h"

namespace labelwright {
namespace {

constexpr char kEscape = 27;

enum class Guard { None, HasBusiness, NoBusiness, FirstEntryOff, AddressFilled, AddressEmpty };

enum class Action {
  EditItem,
  ReportNoBusiness,
  FeedLine,
  OpenEditMode,
  AskQuantity,
  PrintRun,
  RefuseWithoutAddress,
  AskTab,
  AskHeight,
  FeedForm,
  RefuseWidth,
  AskWidth,
  StartNextLabel,
  ResumeCommand,
  SignOff,
};

struct CommandRow {
  char key;
  DispatchMode mode;
  Guard guard;
  Action action;
};

using enum DispatchMode;

// Tested in this order; for any key and state at most one row holds.
constexpr std::array<CommandRow, 20> kCommandTable{{
    {'A', EditSelect, Guard::None, Action::EditItem},
    {'B', EditSelect, Guard::HasBusiness, Action::EditItem},
    {'B', EditSelect, Guard::NoBusiness, Action::ReportNoBusiness},
    {'C', EditSelect, Guard::None, Action::EditItem},
    {'L', Command, Guard::None, Action::FeedLine},
    {'E', Command, Guard::FirstEntryOff, Action::OpenEditMode},
    {'Q', Command, Guard::None, Action::AskQuantity},
    {'R', EditSelect, Guard::None, Action::EditItem},
    {'P', Command, Guard::AddressFilled, Action::PrintRun},
    {'P', Command, Guard::AddressEmpty, Action::RefuseWithoutAddress},
    {'T', Command, Guard::None, Action::AskTab},
    {'S', EditSelect, Guard::None, Action::EditItem},
    {'H', Command, Guard::None, Action::AskHeight},
    {'F', Command, Guard::None, Action::FeedForm},
    {'W', Command, Guard::AddressFilled, Action::RefuseWidth},
    {'W', Command, Guard::AddressEmpty, Action::AskWidth},
    {'Z', EditSelect, Guard::None, Action::EditItem},
    {'N', Command, Guard::None, Action::StartNextLabel},
    {'N', ConfirmQuit, Guard::None, Action::ResumeCommand},
    {'Y', ConfirmQuit, Guard::None, Action::SignOff},
}};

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

Step carryOut(Workflow& flow, Action action) {
  switch (action) {
    case Action::EditItem:
      return editItem(flow);
    case Action::ReportNoBusiness:
      return reportNoBusiness(flow);
    case Action::FeedLine:
      return feedLine(flow);
    case Action::OpenEditMode:
      flow.dispatchMode = EditSelect;
      return Step::ShowEditMenu;
    case Action::AskQuantity:
      return askQuantity(flow);
    case Action::PrintRun:
      return printRun(flow);
    case Action::RefuseWithoutAddress:
      return refuseWithoutAddress(flow);
    case Action::AskTab:
      return askTab(flow);
    case Action::AskHeight:
      return askHeight(flow);
    case Action::FeedForm:
      return feedForm(flow);
    case Action::RefuseWidth:
      return refuseWidth(flow);
    case Action::AskWidth:
      return askWidth(flow);
    case Action::StartNextLabel:
      return startNextLabel(flow);
    case Action::ResumeCommand:
      flow.dispatchMode = Command;
      return Step::ShowCommandPrompt;
    case Action::SignOff:
      return Step::SignOff;
  }
  return Step::RunDispatcher;
}

}  // namespace

Step runDispatcher(Workflow& flow) {
  flow.commandKey = waitForKey(flow.keyboard);
  bool escape = flow.commandKey.size() == 1 && flow.commandKey[0] == kEscape;
  if (escape && flow.dispatchMode == Command) return askTerminate(flow);
  if (escape && flow.dispatchMode == EditSelect) return leaveEditMode(flow);

  foldCase(flow.commandKey);
  const CommandRow* command = findCommand(flow);
  // A key that means nothing here is ignored without echo or sound.
  if (command == nullptr) return Step::RunDispatcher;
  try {
    return carryOut(flow, command->action);
  } catch (const PrinterFailure&) {
    // The printing command is abandoned where the printer failed.
    return reportPrinterFailure(flow);
  }
}

Step askTerminate(Workflow& flow) {
  flow.screen.locate(kPromptRow, 1, 1);
  // 39 characters, covering the command prompt; the answer is read at column 40.
  flow.screen.printText(std::string(20, ' ') + "Terminate program? ");
  flow.dispatchMode = ConfirmQuit;
  return Step::RunDispatcher;
}

Step leaveEditMode(Workflow& flow) {
  flow.dispatchMode = Command;
  flow.screen.locate(kEditListRow, 1, 0);
  printLine(flow.screen, std::string(kScreenColumns, ' '));
  return Step::ShowCommandPrompt;
}

Step startNextLabel(Workflow& flow) {
  flow.label = LabelRecord{};
  flow.firstEntry = true;
  return Step::EnterLabel;
}

}  // namespace labelwright
