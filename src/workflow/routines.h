#pragma once

// The routines the activities share: the timed message, the pause and the wait for a key.

#include <string_view>

#include "workflow/workflow_state.h"

namespace labelwright {

// Beeps, shows `message` on row 16 from column 40 and pauses; reads no key.
void showTimedMessage(Workflow& flow, std::string_view message);

// Shows the screen as it stands and sleeps for `steps` delay steps.
void pauseFor(Workflow& flow, int steps);

// The next key, blocking in the keyboard while none is waiting.
KeyText waitForKey(Keyboard& keyboard);

}  // namespace labelwright
