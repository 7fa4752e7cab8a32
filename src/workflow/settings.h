#pragma once

#include "workflow/workflow_state.h"

namespace labelwright {

// H, W, T and Q: ask for a number of at most two digits and store it in its range, or its
// fall-back value when outside.
Step askHeight(Workflow& flow);
Step askWidth(Workflow& flow);
Step askTab(Workflow& flow);
Step askQuantity(Workflow& flow);

// W while the label has a street address: "Cannot change WIDTH until NEXT label.", then the
// command prompt.
Step refuseWidth(Workflow& flow);

}  // namespace labelwright
