#pragma once

// The routines the activities share: the command prompt that every command ends at, the
// timed message, the pause and the wait for a key.

#include <string_view>

#include "workflow/workflow_state.h"

namespace labelwright {

// Full refresh, abbreviation keys off, then "Enter Command: " on row 16.
Step showCommandPrompt(Workflow& flow);

// Beeps, shows `message` on row 16 from column 40 and pauses; reads no key.
void showTimedMessage(Workflow& flow, std::string_view message);

// Shows the screen as it stands and sleeps for `steps` delay steps.
void pauseFor(Workflow& flow, int steps);

// The next key, blocking in the keyboard while none is waiting.
KeyText waitForKey(Keyboard& keyboard);

// Prints `text` followed by a line end.
inline void printLine(Screen& screen, std::string_view text) {
  screen.printText(text);
  screen.endLine();
}

}  // namespace labelwright
