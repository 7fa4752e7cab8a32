#pragma once

#include "workflow/workflow_state.h"

namespace labelwright {

// The guided entry of one label, field by field on row 16, with the preview growing after
// each field. Hands over to the command prompt, or to `reportWidthExceeded` when a refresh
// finds the city line too wide.
Step enterLabel(Workflow& flow);

}  // namespace labelwright
