/*
 * Gives the other activities their timed message, pause and key wait.
 */
#include "workflow/routines.h"

namespace labelwright {

void showTimedMessage(Workflow& flow, std::string_view message) {
  flow.screen.beep();
  flow.screen.locate(kPromptRow, kAnswerColumn, 0);
  flow.screen.printText(message);
  pauseFor(flow, flow.pauseCount);
}

void pauseFor(Workflow& flow, int steps) {
  flow.screen.pause(steps * kDelayStep);
}

// Polls first, so a key already waiting is returned at once, and polls again after each wake-up,
// since only a non-empty result ends the loop.
KeyText waitForKey(Keyboard& keyboard) {
  for (;;) {
    KeyText key = keyboard.pollKey();
    if (!key.empty()) return key;
    keyboard.waitForInput();
  }
}

}  // namespace labelwright
