/*
 * Prefers a printer device that opened over the spooler; only the spooler's port comes with an
 * Errand.
 */
#include "terminal/posix/printer_choice.h"

#include "terminal/posix/printer_device.h"
#if LABELWRIGHT_SPOOLER
#include "terminal/posix/printer_spooler.h"
#endif

namespace labelwright {

ChosenPrinter openPrinter(std::function<void()> beforeWait, WaitFunction wait,
                          [[maybe_unused]] Clock& clock) {
  // Copied, not moved: the spooler may still need both callbacks.
  std::unique_ptr<PrinterPort> device = openPrinterDevice(beforeWait, wait);
#if LABELWRIGHT_SPOOLER
  if (!device->present()) {
    std::unique_ptr<SpoolerPort> spooler =
        openPrinterSpooler(std::move(beforeWait), std::move(wait), clock);
    // Taken before the move below empties `spooler`; it owns nothing.
    Errand* errand = spooler.get();
    return {std::move(spooler), errand};
  }
#endif
  return {std::move(device), nullptr};
}

}  // namespace labelwright
