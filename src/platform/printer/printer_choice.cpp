#include "platform/printer/printer_choice.h"

#include <optional>
#include <utility>

#include "platform/printer/device_id.h"
#include "platform/printer/printer_device.h"
#if LABELWRIGHT_SPOOLER
#include "platform/printer/spooler/printer_spooler.h"
#endif

namespace labelwright {
namespace {

// A USB printer that said at start-up who it is. Where the print server has a queue for that
// same printer with a driver (a page printer), the queue is the printer for the run: a label
// printer that takes only its own raster data prints through its driver, one label a page. Which
// of the two it is, is settled at the first command, so that libcups is loaded only then. A
// printer that takes no text and has no such queue fails every command at its first byte,
// instead of taking text it would turn into nothing. Any other is the device, as it is.
class UsbPrinterPort : public PrinterPort, public Errand {
 public:
  UsbPrinterPort(std::unique_ptr<DevicePort> device, DeviceId identity, WaitFunction wait,
                 Clock& clock)
      : device_(std::move(device)), takesNoText_(identity.takesNoText()), errand_(device_.get()) {
#if LABELWRIGHT_SPOOLER
    queue_ = openPrinterSpooler(std::move(wait), clock, std::move(identity));
#else
    (void)wait;
    (void)clock;
#endif
  }

  bool found() const override {
    return true;
  }
  void initialise() override {
    device_->initialise();
  }

  PrinterStatus send(std::uint8_t byte) override {
    if (PrinterPort* port = chosen()) return port->send(byte);
    return kRefused;
  }
  PrinterStatus beginForm() override {
    if (PrinterPort* port = chosen()) return port->beginForm();
    return kRefused;
  }
  std::optional<PrinterStatus> feedForm() override {
    if (PrinterPort* port = chosen()) return port->feedForm();
    return kRefused;
  }
  PrinterStatus endJob() override {
    if (settled_ && chosen_ != nullptr) return chosen_->endJob();
    return {};
  }

  std::optional<Clock::Duration> dueAt() const override {
    return errand_->dueAt();
  }
  int readyFd() const override {
    return errand_->readyFd();
  }
  short readyEvents() const override {
    return errand_->readyEvents();
  }
  void run() override {
    errand_->run();
  }
  void atExit() override {
    errand_->atExit();
  }

 private:
  static constexpr PrinterStatus kRefused{.unavailable = true};

  // The printer of the run, settled at the first command; none when the printer takes no text.
  PrinterPort* chosen() {
    if (settled_) return chosen_;
    settled_ = true;
    chosen_ = takesNoText_ ? nullptr : device_.get();
#if LABELWRIGHT_SPOOLER
    if (queue_->startsOnPagePrinter()) {
      chosen_ = queue_.get();
      errand_ = queue_.get();
    }
#endif
    return chosen_;
  }

  std::unique_ptr<DevicePort> device_;
#if LABELWRIGHT_SPOOLER
  std::unique_ptr<SpoolerPort> queue_;
#endif
  bool takesNoText_;
  bool settled_ = false;
  PrinterPort* chosen_ = nullptr;  // once settled: the queue, the device, or none
  Errand* errand_;                 // the errand of the printer of the run; the device's till then
};

}  // namespace

ChosenPrinter openPrinter(WaitFunction wait, Clock& clock) {
  return openPrinter(posixPrinterSystem(wait), kPrinterDevicePaths, wait, clock);
}

ChosenPrinter openPrinter(std::unique_ptr<PrinterSystem> system, std::span<const char* const> paths,
                          WaitFunction wait, Clock& clock) {
  std::unique_ptr<DevicePort> device = openPrinterDevice(std::move(system), clock, paths);
  if (std::optional<DeviceId> identity = device->identity()) {
    auto usb = std::make_unique<UsbPrinterPort>(std::move(device), std::move(*identity),
                                                std::move(wait), clock);
    Errand* errand = usb.get();
    return {std::move(usb), errand};
  }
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
