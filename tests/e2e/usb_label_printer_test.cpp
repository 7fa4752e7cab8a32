// A label printer plugged in by USB gets the kernel's usblp driver, and the program finds it
// as /dev/usb/lp0. Where the print server has a queue with a driver for that same printer, by
// the maker and model of the device ID the printer reports, the queue is the printer for the
// run. The device is scripted here behind the system seam; the server is a private cupsd.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <optional>
#include <string>

#include "cups_server.h"
#include "platform/printer/printer_choice.h"
#include "platform/printer/printer_device.h"
#include "printer_namespace.h"
#include "terminal/printer.h"
#include "tmux_harness.h"
#include "without_terminal.h"

namespace labelwright::e2e {
namespace {

// A USB printer at /dev/usb/lp0 that reports `id` and takes every byte.
class UsbPrinterSystem : public PrinterSystem {
 public:
  explicit UsbPrinterSystem(std::string id, std::string& written)
      : id_(std::move(id)), written_(written) {}

  SystemResult open(const char* path, int) override {
    if (std::string(path) != "/dev/usb/lp0") return {-1, ENOENT};
    return {9, 0};
  }
  void close(int) override {}
  SystemResult write(int, std::uint8_t byte) override {
    written_.push_back(static_cast<char>(byte));
    return {1, 0};
  }
  SystemResult poll(int, short, std::chrono::milliseconds) override { return {1, 0}; }
  SystemResult ioctlSet(int, unsigned long, int) override { return {0, 0}; }
  SystemResult ioctlGet(int, unsigned long, int&) override { return {-1, ENOTTY}; }
  bool isCharacterDevice(int) override { return true; }
  std::optional<std::string> deviceId(int) override { return id_; }

 private:
  std::string id_;
  std::string& written_;
};

class UsbLabelPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !LABELWRIGHT_SPOOLER
    GTEST_SKIP() << "built without the spooler port (cups/cups.h was not found)";
#endif
    if (auto refusal = CupsServer::refusal()) GTEST_SKIP() << *refusal;
    if (auto refusal = CupsServer::driverRefusal("drv:///sample.drv/dymo.ppd", "cups"))
      GTEST_SKIP() << *refusal;
    // The default destination is another printer: the USB printer's queue is found by its
    // device, not by being the default.
    ASSERT_TRUE(cups.start({{.name = "labels", .isDefault = true},
                            {.name = "dymo_usb",
                             .deviceUri = "usb://DYMO/LabelWriter%20450?serial=1",
                             .model = "drv:///sample.drv/dymo.ppd"}}));
    ::setenv("CUPS_SERVER", cups.socket().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("CUPS_SERVER");
  }

  // One label printed, as P prints it, on the printer chosen for a USB printer reporting `id`;
  // the failure it met, if any.
  std::optional<PrinterFailureKind> printOn(const std::string& id) {
    SteadyClock clock;
    ChosenPrinter chosen = openPrinter(std::make_unique<UsbPrinterSystem>(id, written),
                                       kPrinterDevicePaths, pollOnly(), clock);
    Printer printer(chosen.port.get());
    try {
      printer.printerTopOfForm();
      printer.printerTab(5);
      printer.printerText("Ann Smith");
      printer.printerEndLine();
      printer.printerEndJob();
    } catch (const PrinterFailure& failure) {
      return failure.kind();
    }
    return std::nullopt;
  }

  std::string jobs() {
    return cups.client({"lpstat", "-W", "all", "-o"}).output;
  }

  CupsServer cups;
  std::string written;  // what reached the USB device itself
};

TEST_F(UsbLabelPrinterTest, ThePrintServersQueueForThatPrinterIsThePrinter) {
  printOn("MFG:DYMO;CMD:;MDL:LabelWriter 450;CLS:PRINTER;");
  EXPECT_EQ(written, "");
  // Its backend is missing here, so the job does not print; it went to that queue all the same.
  EXPECT_NE(jobs().find("dymo_usb-1"), std::string::npos) << jobs();
  EXPECT_EQ(contentsOf(cups.capture("labels")), "");
}

TEST_F(UsbLabelPrinterTest, AnotherPrinterIsTheDeviceAsItIs) {
  EXPECT_EQ(printOn("MFG:EPSON;CMD:ESCPL2;MDL:LX-350;CLS:PRINTER;"), std::nullopt);
  EXPECT_EQ(written, "    Ann Smith\r\n");
  EXPECT_EQ(jobs(), "");
}

TEST_F(UsbLabelPrinterTest, APrinterThatTakesNoTextWithoutAQueueFailsAtOnce) {
  EXPECT_EQ(printOn("MFG:Brother;CMD:;MDL:QL-570;CLS:PRINTER;"),
            PrinterFailureKind::DeviceUnavailable);
  EXPECT_EQ(written, "");
  EXPECT_EQ(jobs(), "");
}

}  // namespace
}  // namespace labelwright::e2e
