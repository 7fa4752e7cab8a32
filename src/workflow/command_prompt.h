#pragma once

#include "workflow/workflow_state.h"

namespace labelwright {

// Where every command ends: the full refresh, the abbreviation keys emptied and their line
// off, then "Enter Command: " on row 16, after which the dispatcher reads a key.
Step showCommandPrompt(Workflow& flow);

}  // namespace labelwright
