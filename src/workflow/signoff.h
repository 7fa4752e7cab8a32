#pragma once

#include "workflow/workflow_state.h"

namespace labelwright {

// The publisher's screen, shown for 15000 delay steps; then the program ends with status 0
// and the screen stays on the display.
[[noreturn]] void signOff(Workflow& flow);

}  // namespace labelwright
