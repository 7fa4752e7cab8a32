#include "platform/printer/printer_choice.h"

#include "platform/printer/printer_device.h"
#if LABELWRIGHT_SPOOLER
#include "platform/printer/spooler/printer_spooler.h"
#endif

namespace labelwright {

ChosenPrinter openPrinter(WaitFunction wait, Clock& clock) {
  std::unique_ptr<DevicePort> device = openPrinterDevice(wait, clock);
#if LABELWRIGHT_SPOOLER
  if (!device->found()) {
    std::unique_ptr<SpoolerPort> spooler = openPrinterSpooler(std::move(wait), clock);
    Errand* errand = spooler.get();
    return {std::move(spooler), errand};
  }
#endif
  Errand* errand = device.get();
  return {std::move(device), errand};
}

}  // namespace labelwright
