#pragma once

#include <functional>
#include <memory>

#include "terminal/posix/wait_function.h"
#include "terminal/printer_port.h"

namespace labelwright {

// The printer of the run, chosen once at program start: the first printer device that opens
// (see openPrinterDevice), or else, where the program was built with it, the print spooler's
// default destination (see openPrinterSpooler). `beforeWait` and `wait` go to the port chosen.
std::unique_ptr<PrinterPort> openPrinter(std::function<void()> beforeWait,
                                         WaitFunction wait = plainWait());

}  // namespace labelwright
