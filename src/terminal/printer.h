#pragma once

// The printer model: the bytes of a label's lines over a one-byte port, with the printer
// column it keeps, the tab, the 80-byte printer line with its automatic line end and the rule
// that moves a text which does not fit to the next line. Every byte is handed to the port on
// its own and waited for, so that a failure is raised at the byte that met it, as a
// `PrinterFailure` of the kind the port reported, with everything before it on paper and the
// column still counting the bytes that were accepted. It knows no device and no spooler.

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "terminal/printer_port.h"

namespace labelwright {

enum class PrinterFailureKind { DeviceTimeout, DeviceFault, OutOfPaper, DeviceUnavailable };

// Raised by every printer operation that could not send all its bytes.
class PrinterFailure : public std::runtime_error {
 public:
  explicit PrinterFailure(PrinterFailureKind kind);
  PrinterFailureKind kind() const { return kind_; }
  int code() const;
  std::string_view text() const;

 private:
  PrinterFailureKind kind_;
};

// The line printer: printer columns, tabs, the 80-byte printer line with its automatic line
// end, and failure reporting, over a one-byte port.
class Printer {
 public:
  static constexpr int kPrinterWidth = 80;

  // Tests for the printer and resets it, once; a missing port means no printer.
  explicit Printer(PrinterPort* port);

  void printerTab(int column);
  void printerText(std::string_view text);
  void printerEndLine();
  // The top of the next form (a label): nothing is sent to a line printer, whose stock the
  // lines sent keep in step; a printer whose forms are pages starts the next page.
  void printerTopOfForm();
  // Feeds one form: the form-feed byte and a line end, or a blank page where forms are pages.
  void printerFormFeed();
  // Ends the print command: waits until the printer has printed its bytes or failed.
  void printerEndJob();

  bool printerAvailable() const { return available_; }
  int printerColumn() const { return column_; }

 private:
  void requireAvailable() const;
  static void raiseFailure(const PrinterStatus& status);
  void sendByte(std::uint8_t byte);
  void handOver(std::uint8_t byte);

  PrinterPort* port_;
  bool available_;
  int column_ = 0;
};

}  // namespace labelwright
