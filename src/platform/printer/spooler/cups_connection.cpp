#include "platform/printer/spooler/cups_connection.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "platform/printer/spooler/cups_thread.h"

namespace labelwright {
namespace {

// pollJob casts the server's integers straight to these enums after checking them against both
// ends of the range. The asserts pin those ends only, so the values between must keep IPP's
// numbering as well.
static_assert(static_cast<int>(JobState::Pending) == IPP_JSTATE_PENDING);
static_assert(static_cast<int>(JobState::Completed) == IPP_JSTATE_COMPLETED);
static_assert(static_cast<int>(QueueState::Idle) == IPP_PSTATE_IDLE);
static_assert(static_cast<int>(QueueState::Stopped) == IPP_PSTATE_STOPPED);

// libcups's password callback: no password, and no prompt.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

// The request asks for these attributes only.
void addRequested(const Cups& cups, ipp_t* request, std::span<const char* const> attributes) {
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                     static_cast<int>(attributes.size()), nullptr, attributes.data());
}

}  // namespace

bool prepareCups() {
  const Cups* cups = loadCups();
  if (cups == nullptr) return false;
  // Without a callback of its own a program gets libcups's, which prompts on the controlling
  // terminal, over the screen, and then reads the password from it.
  cups->cupsSetPasswordCB2(&noPassword, nullptr);
  return true;
}

// The deleters come from the function table, as the program is not linked with libcups. Only a
// reference to `cups` is kept, so the table must outlive the connection.
CupsConnection::CupsConnection(const Cups& cups)
    : cups_(cups), http_(nullptr, cups.httpClose), info_(nullptr, cups.cupsFreeDestInfo) {}

CupsConnection::~CupsConnection() {
  // Freed by hand because cupsFreeDests takes a count as well as a pointer. `info_` and then
  // `http_` go afterwards, as members are destroyed in reverse order.
  if (dest_ != nullptr) cups_.cupsFreeDests(1, dest_);
}

bool CupsConnection::connect(std::chrono::milliseconds limit,
                             const std::optional<ServerAddress>& at) {
  // Closing first means that a failed attempt leaves no connection, so open() is false after it.
  close();
  // `at` may refer to `server_` itself, as in the call from answers(), so name, port and address
  // are copied before `server_` is assigned below.
  const std::string name = at ? at->name : cups_.cupsServer();
  const int port = at ? at->port : cups_.ippPort();
  // With `at`, its one address (libcups copies the list); without, every address of the name.
  http_addrlist_t only{nullptr, at ? at->address : http_addr_t{}};
  http_t* http =
      cups_.httpConnect2(name.c_str(), port, at ? &only : nullptr, AF_UNSPEC,
                         cups_.cupsEncryption(), 1, static_cast<int>(limit.count()), nullptr);
  if (http == nullptr) return false;
  http_.reset(http);
  // libcups takes this time in seconds: the step of 100 ms becomes 0.1.
  const double step = std::chrono::duration<double>(kServerAnswerStep).count();
  cups_.httpSetTimeout(http, step, &CupsConnection::keepWaiting, nullptr);
  if (const http_addr_t* address = cups_.httpGetAddress(http)) {
    server_ = ServerAddress{name, port, *address};
  }
  return true;
}

// Returning 1 lets libcups wait another step; 0 ends the wait, and the request fails.
int CupsConnection::keepWaiting(http_t*, void*) {
  return CupsThread::givenUp() ? 0 : 1;
}

bool CupsConnection::answers() {
  if (!http_) return false;
  // Any answer will do, even a refusal. Clearing the fields sets the Host field, without
  // which the server refuses the request and closes the connection.
  http_status_t status = HTTP_STATUS_ERROR;
  cups_.httpClearFields(http_.get());
  if (cups_.httpOptions(http_.get(), "/") == 0) {
    // 100 Continue is only an interim status, so the loop reads on to the final one. If the
    // request could not be sent, `status` is still the error it started as, and both failures take
    // the same path below.
    do {
      status = cups_.httpUpdate(http_.get());
    } while (status == HTTP_STATUS_CONTINUE);
  }
  if (status == HTTP_STATUS_ERROR) {
    close();
    return false;
  }
  // The rest of the answer has to be read off here: open() takes anything left to read as a sign
  // that the server has closed the connection.
  cups_.httpFlush(http_.get());
  return open() || (server_ && connect(kConnectAttempt, server_));
}

// `server_` is kept, so that answers() can connect again to the same address.
void CupsConnection::close() {
  http_.reset();
}

bool CupsConnection::open() const {
  if (!http_) return false;
  const int fd = cups_.httpGetFd(http_.get());
  if (fd < 0) return false;
  // Between requests the server sends nothing: a connection with something to read has been
  // closed at the far end.
  pollfd entry{fd, POLLIN, 0};
  // The zero timeout makes this a look, not a wait. Only 0, nothing to report, counts as open; a
  // hang-up, pending data or a failed poll does not.
  return ::poll(&entry, 1, 0) == 0;
}

ServerAnswer CupsConnection::failureOf(ipp_status_t status) const {
  if (CupsThread::givenUp()) return ServerAnswer::Silent;
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return ServerAnswer::NotFound;
  if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || !open())
    return ServerAnswer::ConnectionLost;
  // Among the refusals: a server that wants a password (IPP_STATUS_ERROR_CUPS_AUTHENTICATION_
  // CANCELED once the callback has given none), or a queue that takes no jobs.
  return ServerAnswer::Refused;
}

CupsConnection::IppHandle CupsConnection::ask(ipp_t* request) {
  IppHandle answer(cups_.cupsDoRequest(http_.get(), request, "/"), cups_.ippDelete);
  // A refusal can come with an answer of its own, so the last error decides, not the pointer.
  // Callers then see one sign of failure, an empty handle.
  if (!succeeded(cups_.cupsLastError())) answer.reset();
  return answer;
}

ipp_t* CupsConnection::request(ipp_op_t operation, const std::string& printerUri, int jobId) {
  ipp_t* request = cups_.ippNewRequest(operation);
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     printerUri.c_str());
  // Job ids start at 1; pollJob passes 0 to ask about the printer, and job-id is left out.
  if (jobId > 0) cups_.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cups_.cupsUser());
  return request;
}

void CupsConnection::addReasons(const IppHandle& answer, const char* name,
                                JobReport& report) const {
  ipp_attribute_t* reasons = cups_.ippFindAttribute(answer.get(), name, IPP_TAG_KEYWORD);
  // A missing attribute has a count of 0, so nothing is added. The job's and the printer's reasons
  // end up in the same list.
  for (int i = 0; i < cups_.ippGetCount(reasons); ++i) {
    if (const char* reason = cups_.ippGetString(reasons, i, nullptr)) {
      report.reasons.emplace_back(reason);
    }
  }
}

JobPoll CupsConnection::pollJob(const JobIdentity& job, bool withQueue) {
  if (!open()) return {ServerAnswer::ConnectionLost};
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

std::optional<CancelOutcome> CupsConnection::settledWithoutCancel(const JobIdentity& job) {
  // The printer's state has no bearing on a cancel, so it is not asked for. The uuid goes along
  // because the id alone does not prove that the job is ours.
  switch (nextCancelStep(pollJob(job, false), job.uuid)) {
    case CancelStep::Forget:
      return CancelOutcome::Done;
    case CancelStep::AskAgain:
      return CancelOutcome::Unreachable;
    case CancelStep::Cancel:
      break;
  }
  return std::nullopt;
}

CancelOutcome CupsConnection::cancelIfOurs(const JobIdentity& job) {
  if (std::optional<CancelOutcome> settled = settledWithoutCancel(job)) return *settled;
  if (ask(request(IPP_OP_CANCEL_JOB, job.printerUri, job.id))) return CancelOutcome::Done;
  const ServerAnswer failure = failureOf(cups_.cupsLastError());
  if (failure == ServerAnswer::ConnectionLost || failure == ServerAnswer::Silent) {
    return CancelOutcome::Unreachable;
  }
  // The server answered and did not cancel the job. One that ended since it was asked for
  // cannot be cancelled, and need not be; one that can still print is refused (a server that
  // wants a password for a cancel).
  return settledWithoutCancel(job).value_or(CancelOutcome::Refused);
}

Destination CupsConnection::findDestination(const std::optional<DeviceId>& printer) {
  if (dest_ != nullptr) cups_.cupsFreeDests(1, dest_);
  dest_ = nullptr;
  info_.reset();
  if (printer) {
    cups_dest_t* dests = nullptr;
    const int count = cups_.cupsGetDests2(http_.get(), &dests);
    const std::span<cups_dest_t> all(dests, static_cast<std::size_t>(std::max(count, 0)));
    auto same = std::ranges::find_if(all, [&](const cups_dest_t& dest) {
      const char* uri = cups_.cupsGetOption("device-uri", dest.num_options, dest.options);
      return uri != nullptr && isUsbPrinter(uri, *printer);
    });
    // The list holds each queue's options already: the one found is copied, not asked for again.
    if (same != all.end()) cups_.cupsCopyDest(&*same, 0, &dest_);
    cups_.cupsFreeDests(count, dests);
    if (dest_ == nullptr && !succeeded(cups_.cupsLastError())) {
      return {failureOf(cups_.cupsLastError())};
    }
    if (dest_ == nullptr) return {ServerAnswer::NotFound};
  } else {
    dest_ = cups_.cupsGetNamedDest(http_.get(), nullptr, nullptr);
  }
  if (dest_ == nullptr) return {failureOf(cups_.cupsLastError())};
  const char* printerUri =
      cups_.cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
  // A destination the server does not print to itself.
  if (printerUri == nullptr) return {ServerAnswer::NotFound};
  info_.reset(cups_.cupsCopyDestInfo(http_.get(), dest_));
  if (!info_) return {failureOf(cups_.cupsLastError())};
  return {ServerAnswer::Answered, printerUri, defaultMedia()};
}

// libcups's own look-ups of a destination's default media fall back to a size of their own
// (Letter, A4, the first size listed) where a label printer's queue names its label, so the
// server's media-col-default is read as it stands: its size and its four hardware margins, in
// hundredths of a millimetre.
std::optional<PageMedia> CupsConnection::defaultMedia() const {
  const char* model =
      cups_.cupsGetOption("printer-make-and-model", dest_->num_options, dest_->options);
  if (model != nullptr && std::string_view(model) == "Local Raw Printer") return std::nullopt;
  ipp_t* media = cups_.ippGetCollection(
      cups_.cupsFindDestDefault(http_.get(), dest_, info_.get(), "media-col"), 0);
  ipp_t* size = cups_.ippGetCollection(
      cups_.ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
  auto integer = [this](ipp_t* collection, const char* name) {
    return cups_.ippGetInteger(cups_.ippFindAttribute(collection, name, IPP_TAG_INTEGER), 0);
  };
  PageMedia found{integer(size, "x-dimension"),        integer(size, "y-dimension"),
                  integer(media, "media-left-margin"), integer(media, "media-right-margin"),
                  integer(media, "media-top-margin"),  integer(media, "media-bottom-margin")};
  if (found.width <= 0 || found.length <= 0) return std::nullopt;
  return found;
}

CreatedJob CupsConnection::createJob() {
  int jobId = 0;
  ipp_status_t created =
      cups_.cupsCreateDestJob(http_.get(), dest_, info_.get(), &jobId, "Labelwright", 0, nullptr);
  if (!succeeded(created) || jobId <= 0) return {failureOf(created)};
  return {ServerAnswer::Answered, jobId};
}

ServerAnswer CupsConnection::startDocument(int jobId, const char* format) {
  if (cups_.cupsStartDestDocument(http_.get(), dest_, info_.get(), jobId, "label", format, 0,
                                  nullptr, 1) != HTTP_STATUS_CONTINUE) {
    return failureOf(cups_.cupsLastError());
  }
  return ServerAnswer::Answered;
}

ServerAnswer CupsConnection::writeDocument(const std::string& piece) {
  if (cups_.cupsWriteRequestData(http_.get(), piece.data(), piece.size()) != HTTP_STATUS_CONTINUE) {
    return failureOf(cups_.cupsLastError());
  }
  return ServerAnswer::Answered;
}

ServerAnswer CupsConnection::finishDocument() {
  ipp_status_t finished = cups_.cupsFinishDestDocument(http_.get(), dest_, info_.get());
  if (!succeeded(finished)) return failureOf(finished);
  return ServerAnswer::Answered;
}

CancelOutcome tryCancel(const Cups& cups, const JobIdentity& job,
                        std::chrono::milliseconds connectLimit) {
  // The connection lives for this one try and is closed on return, whatever the outcome.
  CupsConnection connection(cups);
  if (!connection.connect(connectLimit, job.server)) return CancelOutcome::Unreachable;
  return connection.cancelIfOurs(job);
}

namespace {

class CupsServer : public SpoolerServer {
 public:
  std::unique_ptr<ServerThread> startThread(const WaitFunction& wait, Clock& clock) override {
    return CupsThread::start(wait, clock);
  }
  bool prepare() override { return prepareCups(); }
  std::shared_ptr<ServerConnection> connection() override {
    return std::make_shared<CupsConnection>(*loadCups());
  }
  CancelOutcome tryCancel(const JobIdentity& job, std::chrono::milliseconds connectLimit) override {
    return labelwright::tryCancel(*loadCups(), job, connectLimit);
  }
};

}  // namespace

std::shared_ptr<SpoolerServer> cupsServer() {
  return std::make_shared<CupsServer>();
}

}  // namespace labelwright
