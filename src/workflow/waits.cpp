/*
 * Builds the timed message on the plain pause, and makes a blocking key read out of a poll that
 * can come back empty.
 */
#include "workflow/waits.h"

#include "workflow/screen_map.h"

namespace labelwright {

void showTimedMessage(Workflow& flow, std::string_view message) {
  flow.screen.beep();
  flow.screen.locate(kPromptRow, kAnswerColumn, kCursorHidden);
  flow.screen.printText(message);
  pauseFor(flow, flow.pauseCount);
}

void pauseFor(Workflow& flow, int steps) {
  // 15000 steps of 250 microseconds make 3.75 s.
  flow.screen.pause(steps * kDelayStep);
}

KeyText waitForKey(Keyboard& keyboard) {
  for (;;) {
    KeyText key = keyboard.pollKey();
    if (!key.empty()) return key;
    keyboard.waitForInput();
  }
}

}  // namespace labelwright
