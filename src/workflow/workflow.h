#pragma once

#include "terminal/keyboard.h"
#include "terminal/printer.h"
#include "terminal/screen.h"
#include "workflow/workflow_state.h"

namespace labelwright {

// Runs the label workflow on `flow` from start-up to the sign-off and returns the program's
// exit status. Anything else thrown out of a service passes through, so that a harness can
// stop a run from inside the services it built `flow` on.
int runWorkflow(Workflow& flow);

// Runs the label workflow on a new `Workflow` over these services, which the caller created
// and which outlive the call.
int runWorkflow(Screen& screen, Keyboard& keyboard, Printer& printer);

}  // namespace labelwright
