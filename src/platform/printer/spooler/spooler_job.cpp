/*
 * Runs one print job in order: find the destination, create the job, take its bytes, submit, then
 * poll to the end. Whether the destination reports media decides the route: without it, bytes go
 * out in pieces as they arrive; with it, they collect in pages that become one PDF at submission.
 * Requests go through the connection, and one given up on counts as silent. A failed write is
 * remembered and reported at submission.
 */
#include "platform/printer/spooler/spooler_job.h"

#include <algorithm>
#include <utility>

#include "platform/printer/printer_timeout.h"

namespace labelwright {
namespace {

// What a request came to; one given up on, because the server was silent for too long, is
// silent.
ServerAnswer answerOf(const std::optional<ServerAnswer>& answer) {
  return answer.value_or(ServerAnswer::Silent);
}
template <typename Result>
ServerAnswer answerOf(const std::optional<Result>& result) {
  return result ? result->answer : ServerAnswer::Silent;
}

}  // namespace

// The wait function and the clock are held by reference, so both must outlive the job.
SpoolerJob::SpoolerJob(ServerThread& thread, SpoolerServer& server, const WaitFunction& wait,
                       Clock& clock, std::optional<DeviceId> printer)
    : wait_(wait),
      clock_(clock),
      connection_(thread, server.connection(), clock),
      printer_(std::move(printer)) {}

PrinterStatus SpoolerJob::findDestination() {
  // The closure takes its own copy of the printer, since a request that is given up on may still
  // be running on the server thread.
  std::optional<Destination> destination = connection_.request(
      [printer = printer_](ServerConnection& link) { return link.findDestination(printer); });
  if (ServerAnswer answer = answerOf(destination); answer != ServerAnswer::Answered) {
    return SpoolerConnection::statusOf(answer);
  }
  destination_ = *destination;
  return {};
}

PrinterStatus SpoolerJob::create() {
  std::optional<CreatedJob> created =
      connection_.request([](ServerConnection& link) { return link.createJob(); });
  if (ServerAnswer answer = answerOf(created); answer != ServerAnswer::Answered) {
    return SpoolerConnection::statusOf(answer);
  }

  // The job is made: from here on a failure leaves it to be cancelled.
  identity_ = JobIdentity{*connection_.server(), destination_.printerUri, created->id, ""};
  // The uuid comes only from a poll, so the identity is stored with an empty one first; a failure
  // here still leaves a job that can be named.
  std::optional<JobPoll> poll = connection_.request(
      [job = *identity_](ServerConnection& link) { return link.pollJob(job, false); });
  if (ServerAnswer answer = answerOf(poll); answer != ServerAnswer::Answered) {
    return SpoolerConnection::statusOf(answer);
  }
  if (!poll->report.uuid) return SpoolerConnection::statusOf(ServerAnswer::Refused);
  identity_->uuid = *poll->report.uuid;

  const int id = created->id;
  const char* format = destination_.media ? "application/pdf" : CUPS_FORMAT_RAW;
  return SpoolerConnection::statusOf(answerOf(connection_.request(
      [id, format](ServerConnection& link) { return link.startDocument(id, format); })));
}

void SpoolerJob::write(char byte) {
  if (!destination_.media) {
    writeDocument(std::string_view(&byte, 1));
  } else if (!pages_.empty()) {
    pages_.back().put(static_cast<std::uint8_t>(byte));
  }
}

void SpoolerJob::writeDocument(std::string_view bytes) {
  while (!bytes.empty()) {
    // Tops the piece up to its limit. With 4000 bytes held and 5000 arriving, 96 complete the
    // first piece, 4096 make the second and 808 stay behind.
    const std::size_t part = std::min(bytes.size(), kDocumentPiece - piece_.size());
    piece_.append(bytes.substr(0, part));
    bytes.remove_prefix(part);
    if (piece_.size() >= kDocumentPiece) flush();
  }
}

void SpoolerJob::flush() {
  // Emptying the piece even after a failure keeps the loop in `writeDocument` moving, as it counts
  // on free room.
  if (piece_.empty() || broken_) {
    piece_.clear();
    return;
  }
  const ServerAnswer written =
      answerOf(connection_.request([piece = std::exchange(piece_, {})](ServerConnection& link) {
        return link.writeDocument(piece);
      }));
  if (written != ServerAnswer::Answered) broken_ = SpoolerConnection::statusOf(written);
}

JobEnd SpoolerJob::submitAndFollow() {
  // `pdfDocument` asserts at least one page, so `beginPage` must have been called by now.
  if (destination_.media) writeDocument(pdfDocument(pages_, *destination_.media));
  flush();
  // Which copies of a document cut short reach paper is anybody's guess: none counts.
  if (broken_) return {*broken_, true};
  const ServerAnswer finished =
      answerOf(connection_.request([](ServerConnection& link) { return link.finishDocument(); }));
  if (finished != ServerAnswer::Answered && finished != ServerAnswer::ConnectionLost) {
    return {SpoolerConnection::statusOf(finished), true};
  }
  // Creating the follower is also what turns `documentTaken` true.
  follower_.emplace(identity_->uuid, kPrinterTimeout, kPrinterTimeout);
  return follow();
}

JobEnd SpoolerJob::followToTheEnd() {
  // There is a follower only once `submitAndFollow` got past finishing the document; calling this
  // earlier would dereference an empty optional.
  follower_->cannotCancel();
  return follow();
}

JobEnd SpoolerJob::follow() {
  std::chrono::milliseconds pause = kJobPollFirst;
  for (;;) {
    const JobPoll poll =
        connection_
            .request([job = *identity_](ServerConnection& link) { return link.pollJob(job, true); })
            .value_or(JobPoll{ServerAnswer::Silent});
    if (auto end = follower_->observe(poll, clock_.now())) return *end;
    // A server that is back is asked again soon; one that is not yet is tried again at the
    // pace of the polls.
    if (poll.answer == ServerAnswer::ConnectionLost && connection_.reconnect()) {
      pause = kJobPollFirst;
    }
    wait_(-1, 0, pause);
    // Without a reconnect the pauses run 20, 40, 80, 160, then 250 ms from there on.
    pause = std::min(pause * 2, kJobPollLongest);
  }
}

}  // namespace labelwright
