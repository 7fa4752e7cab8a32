#pragma once

#include <memory>

#include "platform/errand.h"
#include "platform/wait_function.h"
#include "terminal/clock.h"
#include "terminal/printer_port.h"

namespace labelwright {

// The printer of the run and the errand its port has for the program's waits, if any.
struct ChosenPrinter {
  std::unique_ptr<PrinterPort> port;
  Errand* errand = nullptr;
};

// The printer of the run, chosen once at program start: the first printer device that opens,
// or that another program holds at that moment (see openPrinterDevice), or else, where the
// program was built with it, the print spooler's default destination (see openPrinterSpooler).
// The port chosen waits through `wait` and reads its time-outs on `clock`.
ChosenPrinter openPrinter(WaitFunction wait, Clock& clock);

}  // namespace labelwright
