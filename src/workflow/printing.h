#pragma once

#include "workflow/workflow_state.h"

namespace labelwright {

// One copy of the label: four lines at the printer tab, then `height` - 4 empty lines.
void printLabel(Workflow& flow);

// P with a street address: `quantity` copies, counted down on row 1, as one printer job.
Step printRun(Workflow& flow);

// P without a street address: "Need address ...", then the command prompt.
Step refuseWithoutAddress(Workflow& flow);

// L: one empty printer line, a job of its own; the screen is left as it is.
Step feedLine(Workflow& flow);

// F: a form feed, a job of its own; the screen is left as it is.
Step feedForm(Workflow& flow);

// A printer failure during P, L or F; puts back the copy that was being printed (all of
// them when the end of the run's job failed).
Step reportPrinterFailure(Workflow& flow);

}  // namespace labelwright
