#include "platform/printer/spooler/printer_spooler.h"

#include <optional>
#include <utility>

#include "platform/printer/broken_pipe.h"
#include "platform/printer/printer_timeout.h"
#include "platform/printer/spooler/cups_library.h"
#include "platform/printer/spooler/spooler_connection.h"
#include "platform/printer/spooler/spooler_job.h"

namespace labelwright {
namespace {

class SpoolerPrinterPort : public SpoolerPort {
 public:
  SpoolerPrinterPort(WaitFunction wait, Clock& clock) : wait_(std::move(wait)), clock_(clock) {}

  // Whether there is a destination is known only when a job is made for it.
  bool found() const override { return true; }

  // A queue's printer is reset by its own backend, if at all.
  void initialise() override {}

  PrinterStatus send(std::uint8_t byte) override {
    if (!job_) {
      // A command starts with this byte.
      if (PrinterStatus failed = startJob(); failed.failed()) return failed;
    }
    job_->write(static_cast<char>(byte));
    return {};
  }

  PrinterStatus endJob() override {
    if (!job_) return {};
    BrokenPipeHeldBack heldBack;
    const JobEnd end = job_->finish();
    if (end.cancel) cancel(*job_->made(), !end.status.timedOut);
    job_.reset();
    return end.status;
  }

  std::optional<Clock::Duration> dueAt() const override {
    // The job of a command settles the cancel itself, before the job is made.
    if (!pending_ || job_) return std::nullopt;
    return pending_->nextTry;
  }

  void run() override {
    if (!pending_ || job_) return;
    BrokenPipeHeldBack heldBack;
    SpoolerConnection connection(*loadCups(), wait_, clock_);
    // While the server is still silent, a try must not hold the program up.
    connection.setAnswerLimit(kServerAnswerStep);
    if (connection.attempt(kServerAnswerStep) && connection.answers(kServerAnswerStep) &&
        connection.cancelIfOurs(pending_->job)) {
      pending_.reset();
    } else {
      pending_->nextTry = clock_.now() + kCancelRetryInterval;
    }
  }

 private:
  // A failed job whose cancel the server did not take, and when to try again.
  struct PendingCancel {
    JobIdentity job;
    Clock::Duration nextTry;
  };

  // The first byte of a command: loads libcups, connects, settles a cancel still owed and
  // makes the job. A failure leaves no job open, so the next byte starts a new command.
  PrinterStatus startJob() {
    const Cups* cups = loadCups();
    if (cups == nullptr) return {.unavailable = true};
    // libcups writes to sockets whose far end may have gone: a server that goes away is a
    // failed request and nothing else.
    BrokenPipeHeldBack heldBack;
    job_.emplace(*cups, wait_, clock_);
    SpoolerConnection& connection = job_->connection();
    PrinterStatus status = connection.connect(kPrinterTimeout);
    if (!status.failed() && pending_) {
      // A job the server still holds would print after the new one.
      if (connection.cancelIfOurs(pending_->job)) {
        pending_.reset();
      } else {
        status = connection.unreachable();
      }
    }
    if (!status.failed()) {
      status = job_->create();
      if (status.failed() && job_->made()) cancel(*job_->made(), !status.timedOut);
    }
    if (status.failed()) job_.reset();
    return status;
  }

  // Cancels the job of a failed command, or keeps the cancel for later when the server
  // cannot take it now. A server that has not answered is not waited for again now.
  void cancel(const JobIdentity& job, bool serverAnswers) {
    SpoolerConnection& connection = job_->connection();
    if (serverAnswers &&
        (connection.open() ||
         (connection.attempt(kConnectAttempt) && connection.answers(kConnectAttempt))) &&
        connection.cancelIfOurs(job)) {
      return;
    }
    pending_ = PendingCancel{job, clock_.now() + kCancelRetryInterval};
  }

  WaitFunction wait_;
  Clock& clock_;
  std::optional<SpoolerJob> job_;  // the job of the command under way
  std::optional<PendingCancel> pending_;
};

}  // namespace

std::unique_ptr<SpoolerPort> openPrinterSpooler(WaitFunction wait, Clock& clock) {
  return std::make_unique<SpoolerPrinterPort>(std::move(wait), clock);
}

}  // namespace labelwright
