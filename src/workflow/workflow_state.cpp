/*
 * Takes a run from its defaults to its exit status. Start-up prepares the shared state and names
 * the first step; each activity then works on that same state and returns the step to run next,
 * until an exception ends the loop. The command prompt and the waits used between activities are
 * here as well.
 */
#include "workflow/workflow_state.h"

#include <string>

#include "workflow/abbreviations.h"
#include "workflow/dispatcher.h"
#include "workflow/edit.h"
#include "workflow/entry.h"
#include "workflow/layout.h"
#include "workflow/prompts.h"
#include "workflow/signoff.h"
#include "workflow/workflow.h"

namespace labelwright {
namespace {

// 205 is beyond the range of a signed char, which tops out at 127, hence the explicit cast.
constexpr char kDoubleHorizontal = static_cast<char>(205);

}  // namespace

Step performStep(Workflow& flow, Step step) {
  switch (step) {
    case Step::EnterLabel:
      return enterLabel(flow);
    case Step::ShowCommandPrompt:
      return showCommandPrompt(flow);
    case Step::RunDispatcher:
      return runDispatcher(flow);
    case Step::ShowEditMenu:
      return showEditMenu(flow);
    case Step::ReportWidthExceeded:
      return reportWidthExceeded(flow);
    case Step::ShowEditMenuAfterWidthMessage:
      return showEditMenuAfterWidthMessage(flow);
    case Step::SignOff:
      signOff(flow);
  }
  // Every enumerator above returns or never comes back, so only a value outside the enumeration
  // gets here.
  return Step::RunDispatcher;
}

Step startUp(Workflow& flow) {
  flow.settings = LabelSettings{};
  // Must follow the reset of the settings, or the preview would take its column from the old tab.
  flow.previewColumn = flow.settings.tab;
  flow.pauseCount = kMessagePauseSteps;
  flow.firstEntry = true;
  flow.keyboard.hideKeyLine();
  flow.screen.clearScreen();
  flow.doubleLine = std::string(kScreenColumns, kDoubleHorizontal);
  drawTitleBar(flow);
  return Step::EnterLabel;
}

Step showCommandPrompt(Workflow& flow) {
  Screen& screen = flow.screen;
  // A failed refresh leaves before the prompt is drawn, so the width message takes over instead of
  // the dispatcher.
  if (!refreshScreen(flow)) return Step::ReportWidthExceeded;
  clearAbbreviationKeys(flow);
  screen.printText(kCommandPromptLead);
  // Only the prompt word is black on grey; the colours go back to grey on black before the rest is
  // printed.
  screen.setColor(kBlack, kGrey);
  screen.printText(kCommandPromptWord);
  screen.setColor(kGrey, kBlack);
  screen.printText(kCommandPromptEnd);
  return Step::RunDispatcher;
}

void showTimedMessage(Workflow& flow, std::string_view message) {
  flow.screen.beep();
  flow.screen.locate(kPromptRow, kAnswerColumn, 0);
  flow.screen.printText(message);
  pauseFor(flow, flow.pauseCount);
}

void pauseFor(Workflow& flow, int steps) {
  flow.screen.present();
  flow.clock.sleepFor(steps * kDelayStep);
}

KeyText waitForKey(Keyboard& keyboard) {
  for (;;) {
    KeyText key = keyboard.pollKey();
    if (!key.empty()) return key;
    keyboard.waitForInput();
  }
}

int runWorkflow(Screen& screen, Keyboard& keyboard, Printer& printer, Clock& clock) {
  Workflow flow(screen, keyboard, printer, clock);
  try {
    // Each activity returns the one it hands over to; none resumes after handing over.
    for (Step step = startUp(flow);;)
      step = performStep(flow, step);
  } catch (const ProgramFinished& finished) {
    return finished.exitStatus;
  }
}

}  // namespace labelwright
