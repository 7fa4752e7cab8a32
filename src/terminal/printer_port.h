#pragma once

#include <cstdint>
#include <optional>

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

  // The top of the next form: the bytes that follow are the next form's, from its first line.
  // A port whose forms are pages (a label printer that prints one label a page) starts a new
  // page; one that prints the bytes as they come has nothing to do, since a line printer's
  // stock is kept in step by the lines sent. A failure is that of a command's first byte.
  virtual PrinterStatus beginForm() { return {}; }

  // Where the port's forms are pages, feeds one blank form and reports it; none where a form is
  // fed by the form-feed byte and a line end, which the caller then sends.
  virtual std::optional<PrinterStatus> feedForm() { return std::nullopt; }

  // Called once at the end of each print command, after its last byte. A port that takes
  // the command's bytes as one job (a print spooler) hands the job over here and waits until
  // it has been printed or has failed. A port that prints each byte as it comes has nothing
  // left to do.
  virtual PrinterStatus endJob() { return {}; }
};

}  // namespace labelwright
