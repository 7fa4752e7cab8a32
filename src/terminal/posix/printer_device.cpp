#include "terminal/posix/printer_device.h"

namespace labelwright {
namespace {

// Stand-in until the device port is built: no printer.
class NoPrinter : public PrinterPort {
 public:
  bool present() const override { return false; }
  void initialise() override {}
  PrinterStatus send(std::uint8_t) override { return PrinterStatus{true, false, false}; }
};

}  // namespace

std::unique_ptr<PrinterPort> openPrinterDevice(std::function<void()>) {
  return std::make_unique<NoPrinter>();
}

}  // namespace labelwright
