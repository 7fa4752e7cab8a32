#include "platform/printer/spooler/spooler_connection.h"

#include <poll.h>

#include <array>
#include <cassert>
#include <span>
#include <utility>

#include "platform/printer/printer_timeout.h"

namespace labelwright {
namespace {

static_assert(static_cast<int>(JobState::Pending) == IPP_JSTATE_PENDING);
static_assert(static_cast<int>(JobState::Completed) == IPP_JSTATE_COMPLETED);
static_assert(static_cast<int>(QueueState::Idle) == IPP_PSTATE_IDLE);
static_assert(static_cast<int>(QueueState::Stopped) == IPP_PSTATE_STOPPED);

}  // namespace

SpoolerConnection::SpoolerConnection(const Cups& cups, const WaitFunction& wait, Clock& clock)
    : cups_(cups),
      wait_(wait),
      clock_(clock),
      http_(nullptr, cups.httpClose),
      answerLimit_(kPrinterTimeout) {}

PrinterStatus SpoolerConnection::connect(Duration limit) {
  const Duration deadline = clock_.now() + limit;
  for (;;) {
    const Duration started = clock_.now();
    if (attempt(kConnectAttempt)) {
      if (answers(deadline - clock_.now())) return {};
      return unreachable();
    }
    if (clock_.now() - started < kConnectAttempt / 2) return {.unavailable = true};
    if (clock_.now() >= deadline) return {.timedOut = true};
    takeInKeys(wait_);
  }
}

bool SpoolerConnection::attempt(std::chrono::milliseconds limit) {
  close();
  http_t* http =
      cups_.httpConnect2(cups_.cupsServer(), cups_.ippPort(), nullptr, AF_UNSPEC,
                         cups_.cupsEncryption(), 1, static_cast<int>(limit.count()), nullptr);
  if (http == nullptr) return false;
  http_.reset(http);
  const double step = std::chrono::duration<double>(kServerAnswerStep).count();
  cups_.httpSetTimeout(http, step, &SpoolerConnection::keepWaiting, this);
  return true;
}

bool SpoolerConnection::answers(Duration limit) {
  const Duration kept = std::exchange(answerLimit_, limit);
  expectAnswer();
  // Any answer will do, even a refusal. Clearing the fields sets the Host field, without
  // which the server refuses the request and closes the connection.
  http_status_t status = HTTP_STATUS_ERROR;
  cups_.httpClearFields(http_.get());
  if (cups_.httpOptions(http_.get(), "/") == 0) {
    do {
      status = cups_.httpUpdate(http_.get());
    } while (status == HTTP_STATUS_CONTINUE);
  }
  answerLimit_ = kept;
  if (status == HTTP_STATUS_ERROR) {
    close();
    return false;
  }
  cups_.httpFlush(http_.get());
  // A server that answers and then closes the connection is connected to again.
  return open() || attempt(kConnectAttempt);
}

void SpoolerConnection::close() {
  http_.reset();
}

bool SpoolerConnection::open() const {
  if (!http_) return false;
  const int fd = cups_.httpGetFd(http_.get());
  if (fd < 0) return false;
  // Between requests the server sends nothing: a connection with something to read has been
  // closed at the far end.
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 0;
}

int SpoolerConnection::keepWaiting(http_t*, void* data) {
  auto& connection = *static_cast<SpoolerConnection*>(data);
  takeInKeys(connection.wait_);
  if (connection.clock_.now() - connection.asked_ < connection.answerLimit_) return 1;
  connection.gaveUp_ = true;
  return 0;
}

PrinterStatus SpoolerConnection::unreachable() const {
  return gaveUp_ ? PrinterStatus{.timedOut = true} : PrinterStatus{.unavailable = true};
}

void SpoolerConnection::expectAnswer() {
  asked_ = clock_.now();
  gaveUp_ = false;
}

JobAnswer SpoolerConnection::failureOf(ipp_status_t status) const {
  if (gaveUp_) return JobAnswer::Silent;
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return JobAnswer::NotFound;
  if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || !open()) return JobAnswer::ConnectionLost;
  return JobAnswer::Refused;
}

PrinterStatus SpoolerConnection::statusOf(JobAnswer answer) {
  switch (answer) {
    case JobAnswer::Reported:
      return {};
    case JobAnswer::NotFound:        // no such queue
    case JobAnswer::ConnectionLost:  // no server, or it went away
      return {.unavailable = true};
    case JobAnswer::Silent:
      return {.timedOut = true};
    case JobAnswer::Refused:  // the queue refuses jobs, or the server refuses this one
      return {.ioError = true};
  }
  return {.ioError = true};
}

SpoolerConnection::IppHandle SpoolerConnection::ask(ipp_t* request) {
  assert(http_);
  expectAnswer();
  IppHandle answer(cups_.cupsDoRequest(http_.get(), request, "/"), cups_.ippDelete);
  if (!succeeded(cups_.cupsLastError())) answer.reset();
  return answer;
}

ipp_t* SpoolerConnection::request(ipp_op_t operation, const std::string& printerUri, int jobId) {
  ipp_t* request = cups_.ippNewRequest(operation);
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     printerUri.c_str());
  if (jobId > 0) cups_.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cups_.cupsUser());
  return request;
}

namespace {

// The request asks for these attributes only.
void addRequested(const Cups& cups, ipp_t* request, std::span<const char* const> attributes) {
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                     static_cast<int>(attributes.size()), nullptr, attributes.data());
}

}  // namespace

void SpoolerConnection::addReasons(const IppHandle& answer, const char* name,
                                   JobReport& report) const {
  ipp_attribute_t* reasons = cups_.ippFindAttribute(answer.get(), name, IPP_TAG_KEYWORD);
  for (int i = 0; i < cups_.ippGetCount(reasons); ++i) {
    if (const char* reason = cups_.ippGetString(reasons, i, nullptr)) {
      report.reasons.emplace_back(reason);
    }
  }
}

JobPoll SpoolerConnection::pollJob(const JobIdentity& job, bool withQueue) {
  static constexpr std::array<const char*, 3> kJobAttributes{"job-state", "job-state-reasons",
                                                             "job-uuid"};
  ipp_t* jobRequest = request(IPP_OP_GET_JOB_ATTRIBUTES, job.printerUri, job.id);
  addRequested(cups_, jobRequest, kJobAttributes);
  IppHandle answer = ask(jobRequest);
  if (!answer) return {failureOf(cups_.cupsLastError())};
  JobPoll poll;
  const int jobState =
      cups_.ippGetInteger(cups_.ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM), 0);
  if (jobState >= IPP_JSTATE_PENDING && jobState <= IPP_JSTATE_COMPLETED) {
    poll.report.job = static_cast<JobState>(jobState);
  }
  const char* uuid =
      cups_.ippGetString(cups_.ippFindAttribute(answer.get(), "job-uuid", IPP_TAG_URI), 0, nullptr);
  if (uuid != nullptr) poll.report.uuid = uuid;
  addReasons(answer, "job-state-reasons", poll.report);
  if (!withQueue) return poll;

  static constexpr std::array<const char*, 2> kPrinterAttributes{"printer-state",
                                                                 "printer-state-reasons"};
  ipp_t* printerRequest = request(IPP_OP_GET_PRINTER_ATTRIBUTES, job.printerUri, 0);
  addRequested(cups_, printerRequest, kPrinterAttributes);
  IppHandle printer = ask(printerRequest);
  if (!printer) return {failureOf(cups_.cupsLastError())};
  const int printerState =
      cups_.ippGetInteger(cups_.ippFindAttribute(printer.get(), "printer-state", IPP_TAG_ENUM), 0);
  if (printerState >= IPP_PSTATE_IDLE && printerState <= IPP_PSTATE_STOPPED) {
    poll.report.queue = static_cast<QueueState>(printerState);
  }
  addReasons(printer, "printer-state-reasons", poll.report);
  return poll;
}

std::string SpoolerConnection::uuidOf(const std::string& printerUri, int id) {
  JobPoll poll = pollJob({printerUri, id, ""}, false);
  if (poll.answer != JobAnswer::Reported || !poll.report.uuid) return "";
  return *poll.report.uuid;
}

bool SpoolerConnection::cancelIfOurs(const JobIdentity& job) {
  if (!open()) return false;
  switch (nextCancelStep(pollJob(job, false), job.uuid)) {
    case CancelStep::Forget:
      return true;
    case CancelStep::AskAgain:
      return false;
    case CancelStep::Cancel:
      break;
  }
  IppHandle answer = ask(request(IPP_OP_CANCEL_JOB, job.printerUri, job.id));
  if (answer) return true;
  // A job that ended since it was asked for cannot be cancelled, and need not be.
  const JobAnswer failure = failureOf(cups_.cupsLastError());
  return failure != JobAnswer::ConnectionLost && failure != JobAnswer::Silent;
}

}  // namespace labelwright
