#pragma once

#include <cstdint>

namespace labelwright {

// What the printer reports after being handed one byte, or at the end of a job. A byte that
// was neither timed out nor answered with an error counts as accepted, even when `paperOut` is
// set. `unavailable` means the printer could not be reached at all.
struct PrinterStatus {
  bool timedOut = false;
  bool ioError = false;
  bool paperOut = false;
  bool unavailable = false;

  // Whether the byte, or the job, was not taken.
  bool failed() const { return timedOut || ioError || unavailable; }

  friend bool operator==(const PrinterStatus&, const PrinterStatus&) = default;
};

// The one-byte port behind the printer model.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;

  // Whether a printer was found when the port was opened at program start.
  virtual bool found() const = 0;

  // Resets the printer; its status is ignored.
  virtual void initialise() = 0;

  // Hands over one byte and waits until the printer accepted it or failed.
  virtual PrinterStatus send(std::uint8_t byte) = 0;

  // Called once at the end of each print command, after its last byte. A port that takes
  // the command's bytes as one job (a print spooler) hands the job over here and waits until
  // it has been printed or has failed. A port that prints each byte as it comes has nothing
  // left to do.
  virtual PrinterStatus endJob() { return {}; }
};

}  // namespace labelwright
