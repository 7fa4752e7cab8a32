#pragma once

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
