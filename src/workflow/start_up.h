#pragma once

#include "workflow/workflow_state.h"

namespace labelwright {

// Sets the defaults and draws the screen every label is entered on; the first label's entry
// follows.
Step startUp(Workflow& flow);

}  // namespace labelwright
