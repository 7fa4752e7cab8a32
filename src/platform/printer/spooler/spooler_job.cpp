#include "platform/printer/spooler/spooler_job.h"

#include <algorithm>

#include "platform/printer/broken_pipe.h"
#include "platform/printer/printer_timeout.h"

namespace labelwright {

SpoolerJob::SpoolerJob(const Cups& cups, const WaitFunction& wait, Clock& clock)
    : cups_(cups),
      wait_(wait),
      clock_(clock),
      connection_(cups, wait, clock),
      info_(nullptr, cups.cupsFreeDestInfo) {}

SpoolerJob::~SpoolerJob() {
  if (dest_ != nullptr) cups_.cupsFreeDests(1, dest_);
}

PrinterStatus SpoolerJob::create() {
  http_t* http = connection_.http();
  auto failure = [&](ipp_status_t status) {
    return SpoolerConnection::statusOf(connection_.failureOf(status));
  };
  connection_.expectAnswer();
  dest_ = cups_.cupsGetNamedDest(http, nullptr, nullptr);
  if (dest_ == nullptr) return failure(cups_.cupsLastError());
  const char* printerUri =
      cups_.cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
  if (printerUri == nullptr) return {.unavailable = true};
  connection_.expectAnswer();
  info_.reset(cups_.cupsCopyDestInfo(http, dest_));
  if (!info_) return failure(cups_.cupsLastError());

  int jobId = 0;
  connection_.expectAnswer();
  ipp_status_t created =
      cups_.cupsCreateDestJob(http, dest_, info_.get(), &jobId, "Labelwright", 0, nullptr);
  if (!succeeded(created) || jobId <= 0) return failure(created);
  identity_ = JobIdentity{printerUri, jobId, connection_.uuidOf(printerUri, jobId)};
  if (identity_->uuid.empty()) return failure(cups_.cupsLastError());

  connection_.expectAnswer();
  if (cups_.cupsStartDestDocument(http, dest_, info_.get(), jobId, "label", CUPS_FORMAT_RAW, 0,
                                  nullptr, 1) != HTTP_STATUS_CONTINUE) {
    return failure(cups_.cupsLastError());
  }
  return {};
}

void SpoolerJob::write(char byte) {
  piece_.push_back(byte);
  if (piece_.size() >= kDocumentPiece) flush();
}

void SpoolerJob::flush() {
  if (piece_.empty() || broken_) {
    piece_.clear();
    return;
  }
  // A server that went away is a failed write and nothing else.
  BrokenPipeHeldBack heldBack;
  connection_.expectAnswer();
  if (cups_.cupsWriteRequestData(connection_.http(), piece_.data(), piece_.size()) !=
      HTTP_STATUS_CONTINUE) {
    broken_ = SpoolerConnection::statusOf(connection_.failureOf(cups_.cupsLastError()));
  }
  piece_.clear();
}

JobEnd SpoolerJob::finish() {
  flush();
  // Which copies of a document cut short reach paper is anybody's guess: none counts.
  if (broken_) return {*broken_, true};
  connection_.expectAnswer();
  ipp_status_t finished = cups_.cupsFinishDestDocument(connection_.http(), dest_, info_.get());
  if (!succeeded(finished)) {
    JobAnswer answer = connection_.failureOf(finished);
    if (answer != JobAnswer::ConnectionLost) return {SpoolerConnection::statusOf(answer), true};
  }
  return follow();
}

JobEnd SpoolerJob::follow() {
  JobFollower follower(identity_->uuid, kPrinterTimeout, kPrinterTimeout);
  std::chrono::milliseconds pause = kJobPollFirst;
  for (;;) {
    JobPoll poll{JobAnswer::ConnectionLost};
    if (connection_.open()) poll = connection_.pollJob(*identity_, true);
    if (auto end = follower.observe(poll, clock_.now())) return *end;
    // A server that is back is asked again soon; one that is not yet is tried again at the
    // pace of the polls.
    if (poll.answer == JobAnswer::ConnectionLost && connection_.attempt(kConnectAttempt) &&
        connection_.answers(kConnectAttempt)) {
      pause = kJobPollFirst;
    }
    wait_(-1, 0, pause);
    pause = std::min(pause * 2, kJobPollLongest);
  }
}

}  // namespace labelwright
