#pragma once

#include <string>

#include "workflow/workflow_state.h"

namespace labelwright {

// Reads one label text of at most `width` characters into `inputBuffer`, at the cursor.
// While `firstEntry` is on, ESC gives up the field (`CommandRequested`) and the first other
// character removes the ESC hint.
FieldOutcome editTextField(Workflow& flow);

// Reads at most two digits into `inputBuffer`, at the cursor; only Enter ends it.
void editNumericField(Workflow& flow);

// What the editor just read; `inputBuffer` is left empty for the next field.
std::string takeInput(Workflow& flow);

}  // namespace labelwright
