#pragma once

#include "terminal/clock.h"
#include "terminal/keyboard.h"
#include "terminal/printer.h"
#include "terminal/screen.h"

namespace labelwright {

// Runs the label workflow from start-up to the sign-off and returns the program's exit
// status. The services are created by the caller and outlive the call.
int runWorkflow(Screen& screen, Keyboard& keyboard, Printer& printer, Clock& clock);

}  // namespace labelwright
