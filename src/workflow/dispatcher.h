#pragma once

#include "workflow/workflow_state.h"

namespace labelwright {

// Reads one key and carries out what it means in `dispatchMode`; returns where the workflow
// goes next (`RunDispatcher` again for keys that leave the prompt as it is).
Step runDispatcher(Workflow& flow);

// ESC in `Command` mode: "Terminate program? " on row 16.
Step askTerminate(Workflow& flow);

// ESC in `EditSelect` mode: the item list is removed and the command prompt follows.
Step leaveEditMode(Workflow& flow);

// N in `Command` mode: an empty label with the same settings, entered from the start.
Step startNextLabel(Workflow& flow);

}  // namespace labelwright
