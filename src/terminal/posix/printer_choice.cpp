#include "terminal/posix/printer_choice.h"

#include "terminal/posix/printer_device.h"
#if LABELWRIGHT_SPOOLER
#include "terminal/posix/printer_spooler.h"
#endif

namespace labelwright {

std::unique_ptr<PrinterPort> openPrinter(std::function<void()> beforeWait, WaitFunction wait) {
  std::unique_ptr<PrinterPort> device = openPrinterDevice(beforeWait, wait);
#if LABELWRIGHT_SPOOLER
  if (!device->present()) return openPrinterSpooler(std::move(beforeWait), std::move(wait));
#endif
  return device;
}

}  // namespace labelwright
