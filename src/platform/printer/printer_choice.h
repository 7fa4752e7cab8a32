#pragma once

#include <memory>
#include <span>

#include "platform/errand.h"
#include "platform/printer/printer_system.h"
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
// A USB printer that reports its device ID is the print server's page-printer queue for that
// same printer where there is one, settled at the first command; one that takes no text and
// has no such queue fails every command. The port chosen waits through `wait` and reads its
// time-outs on `clock`.
ChosenPrinter openPrinter(WaitFunction wait, Clock& clock);

// The same over any system seam and list of device paths.
ChosenPrinter openPrinter(std::unique_ptr<PrinterSystem> system, std::span<const char* const> paths,
                          WaitFunction wait, Clock& clock);

}  // namespace labelwright
