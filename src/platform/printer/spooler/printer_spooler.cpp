#include "platform/printer/spooler/printer_spooler.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/printer/printer_timeout.h"
#include "platform/printer/spooler/cups_connection.h"
#include "platform/printer/spooler/cups_library.h"
#include "platform/printer/spooler/cups_thread.h"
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
  SpoolerPrinterPort(WaitFunction wait, Clock& clock, std::optional<DeviceId> printer)
      : wait_(std::move(wait)), clock_(clock), printer_(std::move(printer)) {}

  // Whether there is a destination is known only when a job is made for it.
  bool found() const override { return true; }

  // A queue's printer is reset by its own backend, if at all.
  void initialise() override {}

  PrinterStatus send(std::uint8_t byte) override {
    if (!job_) {
      // A command starts with this byte.
      if (PrinterStatus failed = startCommand(); failed.failed()) return failed;
    }
    if (job_->pageMedia()) {
      // A page printer's bytes go onto the form under way. Those outside a form (a line feed's)
      // print nothing: a label printer finds the top of each label by itself.
      if (!pages_.empty()) pages_.back().put(byte);
      return {};
    }
    job_->write(static_cast<char>(byte));
    return {};
  }

  // On a page printer each form is a page, and the job is made at the first.
  PrinterStatus beginForm() override {
    if (!job_) {
      if (PrinterStatus failed = startCommand(); failed.failed()) return failed;
    }
    if (!job_->pageMedia()) return {};
    if (!job_->identity()) {
      if (PrinterStatus failed = makeJob(); failed.failed()) return failed;
    }
    pages_.emplace_back();
    return {};
  }

  // A page printer feeds a form as one blank page, a job of its own.
  std::optional<PrinterStatus> feedForm() override {
    if (!job_) {
      if (PrinterStatus failed = startCommand(); failed.failed()) return failed;
    }
    if (!job_->pageMedia()) return std::nullopt;
    return beginForm();
  }

  bool startsOnPagePrinter() override {
    if (!job_ && startCommand(false).failed()) return false;
    if (job_->pageMedia()) return true;
    job_.reset();
    return false;
  }

  PrinterStatus endJob() override {
    if (!job_) return {};
    ReentryGuard busy(busy_);
    if (const std::optional<PageMedia>& media = job_->pageMedia()) {
      if (pages_.empty()) {
        job_.reset();  // no form, so no job: nothing was made
        return {};
      }
      job_->write(pdfDocument(pages_, *media));
      pages_.clear();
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
      if (outcome == CancelOutcome::Unreachable) owe(*job_->identity(), job_->documentTaken());
    }
    job_.reset();
    return end.status;
  }

  std::optional<Clock::Duration> dueAt() const override {
    // The job of a command settles the cancel itself, before the job is made.
    if (!pending_ || job_ || busy_) return std::nullopt;
    return pending_->nextLook;
  }

  // While a try is under way, the libcups thread says when it is done.
  int readyFd() const override {
    if (!pending_ || !pending_->inFlight || job_ || busy_) return -1;
    return thread_->doneFd();
  }

  // Never waits: a try is handed to the libcups thread, and what it came to is collected by a
  // later run, when the thread says it is done or when the try's time is up.
  void run() override {
    if (!pending_ || job_ || busy_) return;
    if (!pending_->inFlight) {
      startTry();
      return;
    }
    thread_->takeDone();
    if (pending_->inFlight->done()) {
      settle(pending_->inFlight->result().value_or(CancelOutcome::Unreachable));
    } else if (clock_.now() >= pending_->tryEnds) {
      pending_->inFlight->giveUp();
      settle(CancelOutcome::Unreachable);
    }
  }

  void atExit() override {
    if (!pending_ || !thread_ || job_) return;
    ReentryGuard busy(busy_);
    if (!pending_->inFlight) startTry();
    settle(awaitTry(pending_->tryEnds));
  }

 private:
  // A failed job whose cancel the server did not take, whether the server had taken its
  // document, the try under way if any, and when to look at it again.
  struct PendingCancel {
    JobIdentity job;
    bool documentTaken = false;
    Clock::Duration nextLook{};
    CupsThread::Pending<CancelOutcome> inFlight;
    Clock::Duration tryEnds{};
  };

  // The start of a command: starts the libcups thread and loads libcups the first time, settles
  // a cancel still owed, connects and finds the destination, and makes the job of a raw queue
  // (a page printer's is made at its first form). A failure leaves no job open, so the next
  // byte starts a new command.
  PrinterStatus startCommand(bool makeRawJob = true) {
    ReentryGuard busy(busy_);
    if (!thread_) thread_ = CupsThread::start(wait_, clock_);
    if (!thread_) return {.unavailable = true};
    const Clock::Duration deadline = clock_.now() + kPrinterTimeout;
    if (!prepared_) {
      std::optional<bool> loaded = thread_->call(kPrinterTimeout, [] { return prepareCups(); });
      if (!loaded) return {.timedOut = true};
      if (!*loaded) return {.unavailable = true};
      prepared_ = true;
    }
    if (pending_) {
      // A job the server still holds would print after the new one.
      if (!pending_->inFlight) startTry();
      const CancelOutcome outcome = awaitTry(deadline);
      const bool gaveUp = !pending_->inFlight->done();
      settle(outcome);
      if (pending_)
        return gaveUp ? PrinterStatus{.timedOut = true} : PrinterStatus{.unavailable = true};
    }
    job_.emplace(*thread_, *loadCups(), wait_, clock_, printer_);
    PrinterStatus status = job_->connection().connect(deadline - clock_.now());
    if (!status.failed()) status = job_->findDestination();
    if (status.failed()) {
      job_.reset();
      return status;
    }
    return job_->pageMedia() || !makeRawJob ? PrinterStatus{} : makeJob();
  }

  // Makes the command's job on the destination found. A failure leaves no job open.
  PrinterStatus makeJob() {
    ReentryGuard busy(busy_);
    PrinterStatus status = job_->create();
    // The job holds nothing of the command yet: one the server would not cancel prints nothing
    // of it.
    if (status.failed() && job_->identity() && cancelNow() == CancelOutcome::Unreachable) {
      owe(*job_->identity(), false);
    }
    if (status.failed()) {
      job_.reset();
      pages_.clear();
    }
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
        .request([job = *job_->identity()](CupsConnection& link) { return link.cancelIfOurs(job); })
        .value_or(CancelOutcome::Unreachable);
  }

  // Keeps the cancel of `job` for later, when the server can take it.
  void owe(const JobIdentity& job, bool documentTaken) {
    pending_ = PendingCancel{job, documentTaken, clock_.now() + kCancelRetryInterval, nullptr, {}};
  }

  // Hands a try at the owed cancel to the libcups thread.
  void startTry() {
    pending_->inFlight = thread_->post([cups = loadCups(), job = pending_->job] {
      return tryCancel(*cups, job, kConnectAttempt);
    });
    pending_->tryEnds = clock_.now() + kCancelTry;
    pending_->nextLook = pending_->tryEnds;
  }

  // Waits for the try under way until `deadline`, and gives it up then.
  CancelOutcome awaitTry(Clock::Duration deadline) {
    CupsThread::Pending<CancelOutcome>& call = pending_->inFlight;
    if (thread_->await(*call, deadline)) return call->result().value_or(CancelOutcome::Unreachable);
    call->giveUp();
    return CancelOutcome::Unreachable;
  }

  // What the try came to. A job the server would not cancel is asked about again until it
  // has ended, unless it holds nothing of the command.
  void settle(CancelOutcome outcome) {
    if (outcome == CancelOutcome::Done ||
        (outcome == CancelOutcome::Refused && !pending_->documentTaken)) {
      pending_.reset();
      return;
    }
    pending_->inFlight.reset();
    pending_->nextLook = clock_.now() + kCancelRetryInterval;
  }

  WaitFunction wait_;
  Clock& clock_;
  std::optional<DeviceId> printer_;  // the USB printer whose queue is the destination, if any
  bool busy_ = false;
  std::unique_ptr<CupsThread> thread_;  // from the first job on
  bool prepared_ = false;               // libcups loaded and set up on the thread
  std::optional<SpoolerJob> job_;       // the job of the command under way
  std::vector<TextPage> pages_;         // a page printer's forms of the command under way
  std::optional<PendingCancel> pending_;
};

}  // namespace

std::unique_ptr<SpoolerPort> openPrinterSpooler(WaitFunction wait, Clock& clock,
                                                std::optional<DeviceId> printer) {
  return std::make_unique<SpoolerPrinterPort>(std::move(wait), clock, std::move(printer));
}

}  // namespace labelwright
