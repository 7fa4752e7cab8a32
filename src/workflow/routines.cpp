#include "workflow/routines.h"

#include "workflow/abbreviations.h"
#include "workflow/layout.h"
#include "workflow/prompts.h"

namespace labelwright {

Step showCommandPrompt(Workflow& flow) {
  Screen& screen = flow.screen;
  if (!refreshScreen(flow)) return Step::ReportWidthExceeded;
  clearAbbreviationKeys(flow);
  screen.printText(kCommandPromptLead);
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

}  // namespace labelwright
