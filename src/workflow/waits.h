#pragma once

// Every way the workflow waits: with a timed message, for a number of delay steps, and for a
// key.

#include <string_view>

#include "workflow/workflow_state.h"

namespace labelwright {

// Beeps, shows `message` on row 16 from column 40 and pauses for `pauseCount` delay steps;
// reads no key.
void showTimedMessage(Workflow& flow, std::string_view message);

// Shows the screen as it stands and sleeps for `steps` delay steps.
void pauseFor(Workflow& flow, int steps);

// The next key, blocking in the keyboard while none is waiting.
KeyText waitForKey(Keyboard& keyboard);

}  // namespace labelwright
