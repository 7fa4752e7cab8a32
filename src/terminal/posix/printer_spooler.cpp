#include "terminal/posix/printer_spooler.h"

// The spooler port talks to the server through libcups, which it loads at the first job: the
// functions are declared from the real <cups/cups.h> and looked up in the library, which the
// program is not linked with.

#include <cups/cups.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/posix/broken_pipe.h"
#include "terminal/posix/printer_device.h"
#include "terminal/posix/spooler_job.h"

namespace labelwright {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

static_assert(static_cast<int>(JobState::Pending) == IPP_JSTATE_PENDING);
static_assert(static_cast<int>(JobState::Completed) == IPP_JSTATE_COMPLETED);
static_assert(static_cast<int>(QueueState::Idle) == IPP_PSTATE_IDLE);
static_assert(static_cast<int>(QueueState::Stopped) == IPP_PSTATE_STOPPED);

// The libcups functions the port calls.
struct Cups {
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::cupsUser) cupsUser = nullptr;
  decltype(&::cupsLastError) cupsLastError = nullptr;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsCopyDest) cupsCopyDest = nullptr;
  decltype(&::cupsGetOption) cupsGetOption = nullptr;
  decltype(&::cupsCopyDestInfo) cupsCopyDestInfo = nullptr;
  decltype(&::cupsFreeDestInfo) cupsFreeDestInfo = nullptr;
  decltype(&::cupsCreateDestJob) cupsCreateDestJob = nullptr;
  decltype(&::cupsStartDestDocument) cupsStartDestDocument = nullptr;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
  decltype(&::cupsFinishDestDocument) cupsFinishDestDocument = nullptr;
  decltype(&::cupsCancelDestJob) cupsCancelDestJob = nullptr;
  decltype(&::cupsDoRequest) cupsDoRequest = nullptr;
  decltype(&::ippNewRequest) ippNewRequest = nullptr;
  decltype(&::ippAddString) ippAddString = nullptr;
  decltype(&::ippAddStrings) ippAddStrings = nullptr;
  decltype(&::ippAddInteger) ippAddInteger = nullptr;
  decltype(&::ippFindAttribute) ippFindAttribute = nullptr;
  decltype(&::ippGetCount) ippGetCount = nullptr;
  decltype(&::ippGetInteger) ippGetInteger = nullptr;
  decltype(&::ippGetString) ippGetString = nullptr;
  decltype(&::ippDelete) ippDelete = nullptr;
};

template <typename Function>
bool lookUp(void* library, const char* name, Function*& function) {
  void* symbol = dlsym(library, name);
  function = reinterpret_cast<Function*>(symbol);
  return symbol != nullptr;
}

// libcups, loaded at the first call; none where it is not installed or lacks a function.
// It is never unloaded: libcups keeps state for the life of the process.
const Cups* loadCups() {
  static const std::optional<Cups> loaded = []() -> std::optional<Cups> {
    void* library = dlopen(kCupsLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    Cups cups;
#define LABELWRIGHT_LOOK_UP(name) lookUp(library, #name, cups.name)
    bool complete =
        LABELWRIGHT_LOOK_UP(httpConnect2) && LABELWRIGHT_LOOK_UP(httpClose) &&
        LABELWRIGHT_LOOK_UP(httpSetTimeout) && LABELWRIGHT_LOOK_UP(cupsServer) &&
        LABELWRIGHT_LOOK_UP(ippPort) && LABELWRIGHT_LOOK_UP(cupsEncryption) &&
        LABELWRIGHT_LOOK_UP(cupsUser) && LABELWRIGHT_LOOK_UP(cupsLastError) &&
        LABELWRIGHT_LOOK_UP(cupsGetNamedDest) && LABELWRIGHT_LOOK_UP(cupsFreeDests) &&
        LABELWRIGHT_LOOK_UP(cupsCopyDest) && LABELWRIGHT_LOOK_UP(cupsGetOption) &&
        LABELWRIGHT_LOOK_UP(cupsCopyDestInfo) && LABELWRIGHT_LOOK_UP(cupsFreeDestInfo) &&
        LABELWRIGHT_LOOK_UP(cupsCreateDestJob) && LABELWRIGHT_LOOK_UP(cupsStartDestDocument) &&
        LABELWRIGHT_LOOK_UP(cupsWriteRequestData) && LABELWRIGHT_LOOK_UP(cupsFinishDestDocument) &&
        LABELWRIGHT_LOOK_UP(cupsCancelDestJob) && LABELWRIGHT_LOOK_UP(cupsDoRequest) &&
        LABELWRIGHT_LOOK_UP(ippNewRequest) && LABELWRIGHT_LOOK_UP(ippAddString) &&
        LABELWRIGHT_LOOK_UP(ippAddStrings) && LABELWRIGHT_LOOK_UP(ippAddInteger) &&
        LABELWRIGHT_LOOK_UP(ippFindAttribute) && LABELWRIGHT_LOOK_UP(ippGetCount) &&
        LABELWRIGHT_LOOK_UP(ippGetInteger) && LABELWRIGHT_LOOK_UP(ippGetString) &&
        LABELWRIGHT_LOOK_UP(ippDelete);
#undef LABELWRIGHT_LOOK_UP
    if (!complete) return std::nullopt;
    return cups;
  }();
  return loaded ? &*loaded : nullptr;
}

bool succeeded(ipp_status_t status) {
  return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// A failed job whose cancel the server did not take, because it did not answer or had gone
// away. It is cancelled before the next job, in case the server still holds it then.
class UndeliveredCancel {
 public:
  explicit UndeliveredCancel(const Cups& cups) : cups_(cups) {}
  ~UndeliveredCancel() { clear(); }
  UndeliveredCancel(const UndeliveredCancel&) = delete;
  UndeliveredCancel& operator=(const UndeliveredCancel&) = delete;

  void keep(cups_dest_t* dest, int jobId) {
    clear();
    cups_.cupsCopyDest(dest, 0, &dest_);
    jobId_ = jobId;
  }
  void clear() {
    if (dest_ != nullptr) cups_.cupsFreeDests(1, dest_);
    dest_ = nullptr;
    jobId_ = 0;
  }
  cups_dest_t* dest() const { return dest_; }
  int jobId() const { return jobId_; }

 private:
  const Cups& cups_;
  cups_dest_t* dest_ = nullptr;
  int jobId_ = 0;
};

// One job's conversation with the server: the destination, the job made for it, its
// document and its state, over one connection.
class SpoolerJob {
 public:
  SpoolerJob(const Cups& cups, const WaitFunction& wait, UndeliveredCancel& undelivered)
      : cups_(cups),
        wait_(wait),
        undelivered_(undelivered),
        http_(nullptr, cups.httpClose),
        info_(nullptr, cups.cupsFreeDestInfo) {}

  ~SpoolerJob() {
    if (dest_ != nullptr) cups_.cupsFreeDests(1, dest_);
  }

  SpoolerJob(const SpoolerJob&) = delete;
  SpoolerJob& operator=(const SpoolerJob&) = delete;

  SpoolerOutcome print(std::string_view bytes) {
    if (auto failed = connect()) return *failed;
    if (undelivered_.dest() != nullptr) {
      if (!cancel(undelivered_.dest(), undelivered_.jobId())) {
        return gaveUp_ ? SpoolerOutcome::TimedOut : SpoolerOutcome::Unavailable;
      }
      undelivered_.clear();
    }
    // libcups picks the destination: LPDEST, PRINTER, lpoptions, then the server's default.
    expectAnswer();
    dest_ = cups_.cupsGetNamedDest(http_.get(), nullptr, nullptr);
    if (dest_ == nullptr) return gaveUp_ ? SpoolerOutcome::TimedOut : SpoolerOutcome::Unavailable;
    expectAnswer();
    info_.reset(cups_.cupsCopyDestInfo(http_.get(), dest_));
    if (!info_) return failureOf(cups_.cupsLastError());

    expectAnswer();
    ipp_status_t created = cups_.cupsCreateDestJob(http_.get(), dest_, info_.get(), &jobId_,
                                                   "Labelwright", 0, nullptr);
    if (!succeeded(created) || jobId_ <= 0) return failureOf(created);
    std::optional<SpoolerOutcome> outcome = sendDocument(bytes);
    if (!outcome) outcome = follow();
    // A stopped or held queue would print the job later, as well as the repeat the user
    // makes now. A server that does not answer now is not waited for any longer.
    if (*outcome != SpoolerOutcome::Printed && (gaveUp_ || !cancel(dest_, jobId_))) {
      undelivered_.keep(dest_, jobId_);
    }
    return *outcome;
  }

 private:
  using HttpHandle = std::unique_ptr<http_t, void (*)(http_t*)>;
  using InfoHandle = std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)>;
  using IppHandle = std::unique_ptr<ipp_t, void (*)(ipp_t*)>;

  // Connects to the server libcups names (CUPS_SERVER, client.conf, or the local one). A
  // server that refuses or cannot be found fails at once; one that does not answer is tried
  // in short attempts, keys being taken in between, until the time-out.
  std::optional<SpoolerOutcome> connect() {
    const Clock::time_point deadline = Clock::now() + kByteTimeout;
    for (;;) {
      const Clock::time_point attempt = Clock::now();
      http_t* http = cups_.httpConnect2(cups_.cupsServer(), cups_.ippPort(), nullptr, AF_UNSPEC,
                                        cups_.cupsEncryption(), 1,
                                        static_cast<int>(kConnectAttempt.count()), nullptr);
      if (http != nullptr) {
        http_.reset(http);
        const double step = std::chrono::duration<double>(kServerAnswerStep).count();
        cups_.httpSetTimeout(http, step, &SpoolerJob::keepWaiting, this);
        return std::nullopt;
      }
      if (Clock::now() - attempt < kConnectAttempt / 2) return SpoolerOutcome::Unavailable;
      if (Clock::now() >= deadline) return SpoolerOutcome::TimedOut;
      wait_(-1, 0, milliseconds(0));
    }
  }

  // Called by libcups each time the server has been silent for a step.
  static int keepWaiting(http_t*, void* data) {
    auto& job = *static_cast<SpoolerJob*>(data);
    job.wait_(-1, 0, milliseconds(0));
    if (Clock::now() - job.asked_ < kByteTimeout) return 1;
    job.gaveUp_ = true;
    return 0;
  }

  // Starts the clock for the answer to the next request.
  void expectAnswer() { asked_ = Clock::now(); }

  SpoolerOutcome failureOf(ipp_status_t status) const {
    if (gaveUp_) return SpoolerOutcome::TimedOut;
    switch (status) {
      case IPP_STATUS_ERROR_NOT_FOUND:            // no such queue
      case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:  // no server, or it went away
        return SpoolerOutcome::Unavailable;
      default:  // the queue refuses jobs, or the server refuses this one
        return SpoolerOutcome::Fault;
    }
  }

  // The job's one document, the command's bytes as they are; none when it was sent.
  std::optional<SpoolerOutcome> sendDocument(std::string_view bytes) {
    expectAnswer();
    if (cups_.cupsStartDestDocument(http_.get(), dest_, info_.get(), jobId_, "label",
                                    CUPS_FORMAT_RAW, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
      return failureOf(cups_.cupsLastError());
    }
    expectAnswer();
    if (cups_.cupsWriteRequestData(http_.get(), bytes.data(), bytes.size()) !=
        HTTP_STATUS_CONTINUE) {
      return failureOf(cups_.cupsLastError());
    }
    expectAnswer();
    ipp_status_t finished = cups_.cupsFinishDestDocument(http_.get(), dest_, info_.get());
    if (!succeeded(finished)) return failureOf(finished);
    return std::nullopt;
  }

  // Asks for the job's state until it is decided.
  SpoolerOutcome follow() {
    JobFollower follower(kByteTimeout);
    milliseconds pause = kJobPollFirst;
    for (;;) {
      std::optional<JobReport> report = poll();
      if (!report) {
        ipp_status_t status = cups_.cupsLastError();
        // A server that keeps no job history forgets a job as soon as it is done.
        if (status == IPP_STATUS_ERROR_NOT_FOUND && !gaveUp_) return SpoolerOutcome::Printed;
        return failureOf(status);
      }
      const auto now = std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch());
      if (auto outcome = follower.observe(progressOf(*report), now)) return *outcome;
      wait_(-1, 0, pause);
      pause = std::min(pause * 2, kJobPollLongest);
    }
  }

  // The job's state and reasons, then its printer's; none when a request failed.
  std::optional<JobReport> poll() {
    const char* printerUri =
        cups_.cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
    if (printerUri == nullptr) return std::nullopt;
    JobReport report;

    static constexpr std::array<const char*, 2> kJobAttributes{"job-state", "job-state-reasons"};
    ipp_t* request = attributesRequest(IPP_OP_GET_JOB_ATTRIBUTES, printerUri, kJobAttributes);
    cups_.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
    IppHandle job = answerTo(request);
    if (!job) return std::nullopt;
    int jobState = cups_.ippGetInteger(findIn(job, "job-state", IPP_TAG_ENUM), 0);
    if (jobState >= IPP_JSTATE_PENDING && jobState <= IPP_JSTATE_COMPLETED) {
      report.job = static_cast<JobState>(jobState);
    }
    addReasons(job, "job-state-reasons", report);

    static constexpr std::array<const char*, 2> kPrinterAttributes{"printer-state",
                                                                   "printer-state-reasons"};
    IppHandle printer =
        answerTo(attributesRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri, kPrinterAttributes));
    if (!printer) return std::nullopt;
    int printerState = cups_.ippGetInteger(findIn(printer, "printer-state", IPP_TAG_ENUM), 0);
    if (printerState >= IPP_PSTATE_IDLE && printerState <= IPP_PSTATE_STOPPED) {
      report.queue = static_cast<QueueState>(printerState);
    }
    addReasons(printer, "printer-state-reasons", report);
    return report;
  }

  // A request of `operation` about the queue at `printerUri` for the `attributes` named.
  ipp_t* attributesRequest(ipp_op_t operation, const char* printerUri,
                           std::span<const char* const> attributes) {
    ipp_t* request = cups_.ippNewRequest(operation);
    cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
    cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                       cups_.cupsUser());
    cups_.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                        static_cast<int>(attributes.size()), nullptr, attributes.data());
    return request;
  }

  // Sends `request` (which libcups frees) and returns the answer when it succeeded.
  IppHandle answerTo(ipp_t* request) {
    expectAnswer();
    IppHandle answer(cups_.cupsDoRequest(http_.get(), request, "/"), cups_.ippDelete);
    if (!succeeded(cups_.cupsLastError())) answer.reset();
    return answer;
  }

  ipp_attribute_t* findIn(const IppHandle& answer, const char* name, ipp_tag_t tag) const {
    return cups_.ippFindAttribute(answer.get(), name, tag);
  }

  void addReasons(const IppHandle& answer, const char* name, JobReport& report) const {
    ipp_attribute_t* reasons = findIn(answer, name, IPP_TAG_KEYWORD);
    for (int i = 0; i < cups_.ippGetCount(reasons); ++i) {
      if (const char* reason = cups_.ippGetString(reasons, i, nullptr)) {
        report.reasons.emplace_back(reason);
      }
    }
  }

  // Whether the server took the cancel: it cancelled the job, or the job had ended anyway.
  bool cancel(cups_dest_t* dest, int jobId) {
    expectAnswer();
    ipp_status_t status = cups_.cupsCancelDestJob(http_.get(), dest, jobId);
    return !gaveUp_ && status != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  }

  const Cups& cups_;
  const WaitFunction& wait_;
  UndeliveredCancel& undelivered_;
  HttpHandle http_;
  cups_dest_t* dest_ = nullptr;
  InfoHandle info_;
  int jobId_ = 0;
  Clock::time_point asked_;
  bool gaveUp_ = false;
};

class SpoolerPrinterPort : public PrinterPort {
 public:
  SpoolerPrinterPort(std::function<void()> beforeWait, WaitFunction wait)
      : beforeWait_(std::move(beforeWait)), wait_(std::move(wait)) {}

  // Whether there is a destination is known only when a job is made for it.
  bool present() const override { return true; }

  // A queue's printer is reset by its own backend, if at all.
  void initialise() override {}

  PrinterStatus send(std::uint8_t byte) override {
    bytes_.push_back(static_cast<char>(byte));
    return {};
  }

  PrinterStatus endJob() override {
    const std::string bytes = std::exchange(bytes_, {});
    if (bytes.empty()) return {};
    if (beforeWait_) beforeWait_();
    const Cups* cups = loadCups();
    if (cups == nullptr) return statusOf(SpoolerOutcome::Unavailable);
    if (!undelivered_) undelivered_.emplace(*cups);
    // libcups writes to sockets whose far end may have gone: a server that goes away is a
    // failed request and nothing else.
    BrokenPipeHeldBack heldBack;
    SpoolerJob job(*cups, wait_, *undelivered_);
    return statusOf(job.print(bytes));
  }

 private:
  std::function<void()> beforeWait_;
  WaitFunction wait_;
  std::string bytes_;  // the command's bytes so far
  std::optional<UndeliveredCancel> undelivered_;
};

}  // namespace

std::unique_ptr<PrinterPort> openPrinterSpooler(std::function<void()> beforeWait,
                                                WaitFunction wait) {
  return std::make_unique<SpoolerPrinterPort>(std::move(beforeWait), std::move(wait));
}

}  // namespace labelwright
