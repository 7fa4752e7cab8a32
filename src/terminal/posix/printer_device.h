#pragma once

#include <functional>
#include <memory>

#include "terminal/printer_port.h"

namespace labelwright {

// Opens the first printer device found at program start. The port is always returned;
// `present()` tells whether a device was found. `beforeWait` is called each time a byte
// must wait for a busy printer, so that the screen can be brought up to date first.
std::unique_ptr<PrinterPort> openPrinterDevice(std::function<void()> beforeWait);

}  // namespace labelwright
