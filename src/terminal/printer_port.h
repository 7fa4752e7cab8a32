#pragma once

#include <cstdint>

namespace labelwright {

// What the printer reports after being handed one byte. A byte that was neither timed out
// nor answered with an error counts as accepted, even when `paperOut` is set.
struct PrinterStatus {
  bool timedOut = false;
  bool ioError = false;
  bool paperOut = false;

  friend bool operator==(const PrinterStatus&, const PrinterStatus&) = default;
};

// The one-byte port behind the printer model.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;

  // Whether a printer was found when the port was opened at program start.
  virtual bool present() const = 0;

  // Resets the printer; its status is ignored.
  virtual void initialise() = 0;

  // Hands over one byte and waits until the printer accepted it or failed.
  virtual PrinterStatus send(std::uint8_t byte) = 0;
};

}  // namespace labelwright
