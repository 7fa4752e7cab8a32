#pragma once

#include "workflow/workflow_state.h"

namespace labelwright {

// The item list on row 19 and "Select item to EDIT: "; the dispatcher then reads the item.
Step showEditMenu(Workflow& flow);

// Replaces the item named by `commandKey` with a newly typed text.
Step editItem(Workflow& flow);

// The city line is wider than the label: state and ZIP are emptied and edit mode follows.
Step reportWidthExceeded(Workflow& flow);

// The item list right after the width message. A city line still too wide is not reported
// again: the city alone is too long for the label, emptying state and ZIP cannot cure it,
// and the user must reach the item selection to shorten it with C.
Step showEditMenuAfterWidthMessage(Workflow& flow);

// B on a label that has only one name: "No BUSINESS exists on this label.", then the item
// list again.
Step reportNoBusiness(Workflow& flow);

}  // namespace labelwright
