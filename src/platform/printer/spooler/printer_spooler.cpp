#include "platform/printer/spooler/printer_spooler.h"

#include <optional>
#include <utility>

#include "platform/printer/printer_timeout.h"
#include "platform/printer/spooler/cups_connection.h"
#include "platform/printer/spooler/owed_cancel.h"
#include "platform/printer/spooler/server_thread.h"
#include "platform/printer/spooler/spooler_connection.h"
#include "platform/printer/spooler/spooler_job.h"

namespace labelwright {
namespace {

// The port's waits are the program's, and the program's waits run the port's errand. A call
// of the port that waits (a command's first byte, its end, a try at an owed cancel) marks the
// port busy while it lasts, with a ReentryGuard: the errand is then not due, so it never runs
// inside the port.
class SpoolerPrinterPort : public SpoolerPort {
 public:
  SpoolerPrinterPort(std::shared_ptr<SpoolerServer> server, WaitFunction wait, Clock& clock,
                     std::optional<DeviceId> printer)
      : server_(std::move(server)),
        wait_(std::move(wait)),
        clock_(clock),
        printer_(std::move(printer)),
        owed_(server_, clock) {}

  // Whether there is a destination is known only when a job is made for it.
  bool found() const override { return true; }

  // A queue's printer is reset by its own backend, if at all.
  void initialise() override {}

  // A page printer's bytes outside a form (a line feed's) print nothing: a label printer finds
  // the top of each label by itself.
  PrinterStatus send(std::uint8_t byte) override {
    if (PrinterStatus failed = commandUnderWay(); failed.failed()) return failed;
    job_->write(static_cast<char>(byte));
    return {};
  }

  // On a page printer each form is a page, and the job is made at the first.
  PrinterStatus beginForm() override {
    if (PrinterStatus failed = commandUnderWay(); failed.failed()) return failed;
    if (!job_->pageMedia()) return {};
    if (!job_->identity()) {
      if (PrinterStatus failed = makeJob(); failed.failed()) return failed;
    }
    job_->beginPage();
    return {};
  }

  // A page printer feeds a form as one blank page, a job of its own.
  std::optional<PrinterStatus> feedForm() override {
    if (PrinterStatus failed = commandUnderWay(); failed.failed()) return failed;
    if (!job_->pageMedia()) return std::nullopt;
    return beginForm();
  }

  bool startsOnPagePrinter() override {
    if (!job_ && startCommand().failed()) return false;
    if (job_->pageMedia()) return true;
    job_.reset();
    return false;
  }

  PrinterStatus endJob() override {
    if (!job_) return {};
    ReentryGuard busy(busy_);
    // A page printer's command that had no form made no job.
    if (!job_->identity()) {
      job_.reset();
      return {};
    }
    JobEnd end = job_->submitAndFollow();
    if (end.cancel) {
      CancelOutcome outcome = cancelNow();
      if (outcome == CancelOutcome::Refused && job_->documentTaken()) {
        // Reported as failed, the job would print once its printer is back, and again when
        // the user prints the copies owed: it is followed on instead, and what became of it
        // is reported. A server that cannot be asked about it meanwhile is owed the cancel.
        end = job_->followToTheEnd();
        outcome = end.cancel ? CancelOutcome::Unreachable : CancelOutcome::Done;
      }
      if (outcome == CancelOutcome::Unreachable) {
        owed_.owe(*job_->identity(), job_->documentTaken());
      }
    }
    job_.reset();
    return end.status;
  }

  std::optional<Clock::Duration> dueAt() const override {
    // The job of a command settles the cancel itself, before the job is made.
    if (!idle()) return std::nullopt;
    return owed_.dueAt();
  }

  int readyFd() const override {
    if (!idle() || !thread_) return -1;
    return owed_.readyFd(*thread_);
  }

  // Never waits: a try is handed to the server thread, and what it came to is collected by a
  // later run, when the thread says it is done or when the try's time is up.
  void run() override {
    if (!idle() || !thread_) return;
    owed_.run(*thread_);
  }

  void atExit() override {
    if (!thread_ || job_) return;
    ReentryGuard busy(busy_);
    owed_.settleAtExit(*thread_);
  }

 private:
  // Whether the port is between its calls, with no command under way: only then may the owed
  // cancel run.
  bool idle() const { return !job_ && !busy_; }

  // The command under way, started if none is; a raw queue's job is made with it, at the
  // command's first byte, and a page printer's at its first form.
  PrinterStatus commandUnderWay() {
    if (!job_) {
      if (PrinterStatus failed = startCommand(); failed.failed()) return failed;
    }
    if (!job_->pageMedia() && !job_->identity()) return makeJob();
    return {};
  }

  // The start of a command: starts the server thread and readies the server the first time,
  // settles a cancel still owed, connects and finds the destination. A failure leaves no job
  // open, so the next byte starts a new command.
  PrinterStatus startCommand() {
    ReentryGuard busy(busy_);
    if (!thread_) thread_ = server_->startThread(wait_, clock_);
    if (!thread_) return {.unavailable = true};
    const Clock::Duration deadline = clock_.now() + kPrinterTimeout;
    if (PrinterStatus failed = prepareServer(); failed.failed()) return failed;
    // A job the server still holds would print after the new one.
    if (PrinterStatus failed = owed_.settleBeforeJob(*thread_, deadline); failed.failed()) {
      return failed;
    }
    return openDestination(deadline);
  }

  // Readies the server on its thread, once: libcups loaded and set up.
  PrinterStatus prepareServer() {
    if (prepared_) return {};
    std::optional<bool> ready =
        thread_->call(kPrinterTimeout, [server = server_] { return server->prepare(); });
    if (!ready) return {.timedOut = true};
    if (!*ready) return {.unavailable = true};
    prepared_ = true;
    return {};
  }

  // Opens the command's job: connects, within `deadline`, and finds the destination. A failure
  // leaves no job open.
  PrinterStatus openDestination(Clock::Duration deadline) {
    job_.emplace(*thread_, *server_, wait_, clock_, printer_);
    PrinterStatus status = job_->connection().connect(deadline - clock_.now());
    if (!status.failed()) status = job_->findDestination();
    if (status.failed()) job_.reset();
    return status;
  }

  // Makes the command's job on the destination found. A failure leaves no job open.
  PrinterStatus makeJob() {
    ReentryGuard busy(busy_);
    PrinterStatus status = job_->create();
    // The job holds nothing of the command yet: one the server would not cancel prints nothing
    // of it.
    if (status.failed() && job_->identity() && cancelNow() == CancelOutcome::Unreachable) {
      owed_.owe(*job_->identity(), false);
    }
    if (status.failed()) job_.reset();
    return status;
  }

  // Cancels the job of the failed command over its connection. A server that has not answered
  // is not waited for again now.
  CancelOutcome cancelNow() {
    SpoolerConnection& connection = job_->connection();
    if (connection.gaveUp()) return CancelOutcome::Unreachable;
    if (!connection.askWhetherOpen() && !connection.reconnect()) {
      return CancelOutcome::Unreachable;
    }
    return connection
        .request(
            [job = *job_->identity()](ServerConnection& link) { return link.cancelIfOurs(job); })
        .value_or(CancelOutcome::Unreachable);
  }

  std::shared_ptr<SpoolerServer> server_;
  WaitFunction wait_;
  Clock& clock_;
  std::optional<DeviceId> printer_;  // the USB printer whose queue is the destination, if any
  bool busy_ = false;
  std::unique_ptr<ServerThread> thread_;  // from the first job on
  bool prepared_ = false;                 // the server readied on the thread
  std::optional<SpoolerJob> job_;         // the job of the command under way
  OwedCancel owed_;                       // the cancel of a failed job still to be given
};

}  // namespace

std::unique_ptr<SpoolerPort> openPrinterSpooler(WaitFunction wait, Clock& clock,
                                                std::optional<DeviceId> printer) {
  return openPrinterSpooler(cupsServer(), std::move(wait), clock, std::move(printer));
}

std::unique_ptr<SpoolerPort> openPrinterSpooler(std::shared_ptr<SpoolerServer> server,
                                                WaitFunction wait, Clock& clock,
                                                std::optional<DeviceId> printer) {
  return std::make_unique<SpoolerPrinterPort>(std::move(server), std::move(wait), clock,
                                              std::move(printer));
}

}  // namespace labelwright
