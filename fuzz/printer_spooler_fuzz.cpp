// Drives the spooler port through the printer model over a scripted print server, on the
// synchronous server thread: every answer of the server (whether its thread starts, a connect,
// each request, the job's states and uuid, a cancel, a try at an owed cancel, whether a call
// hangs until it is given up, how long a call takes) is taken from the input. Checks at every
// step the rules the port keeps whatever the server answers:
// - no cancel is lost: a job that may still print (its document taken, and not known to have
//   ended, to be gone or to be another's) whose command was reported failed is cancelled, or
//   owed, and no job is made while it is owed;
// - no errand runs inside the port: while the port waits, its errand is neither due nor
//   watched, and the errand's own run never waits;
// - a command is never reported failed while its job can still print after the server refused
//   to cancel it: the job is asked about again first;
// - nothing is sent twice: one job at most for a command, one document for a job, started and
//   finished once, and a raw queue's document is the command's bytes as they were taken, none
//   repeated.
//
// The input is the kind of destination (one byte), the length of the operations (two bytes),
// the operations, and then the server's answers, read in turn. Past their end every call has
// its plain result (reached, answered, the job printed), so every run ends.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"

#if LABELWRIGHT_SPOOLER

#include "platform/printer/spooler/printer_spooler.h"
#include "platform/printer/spooler/spooler_server.h"
#include "synchronous_server_thread.h"
#include "terminal/clock.h"
#include "terminal/printer.h"

using namespace labelwright;

namespace {

using fuzzing::check;
using fuzzing::Input;
using Duration = Clock::Duration;

// The program's clock: moved by the waits, and by calls that take their time.
class FuzzClock : public Clock {
 public:
  Duration now() override { return now_; }
  void sleepFor(Duration) override { check(false, "the port sleeps only through its waits"); }
  void advance(Duration span) { now_ += span; }

 private:
  Duration now_{0};
};

// A job on the scripted server, as the account of the rules sees it.
struct Job {
  int id = 0;
  std::string uuid;
  std::string document;
  bool started = false;
  bool finished = false;  // the server took the whole document, or may have
  bool over = false;      // known to have ended, to be gone, or to be another's now
  bool failedReported = false;
  bool refusedSinceAsked = false;  // a cancel was refused, and the job not asked about since

  bool mayPrint() const { return finished && !over; }
};

const ServerAnswer kAnswers[] = {ServerAnswer::Answered,       ServerAnswer::Answered,
                                 ServerAnswer::Answered,       ServerAnswer::NotFound,
                                 ServerAnswer::Refused,        ServerAnswer::Silent,
                                 ServerAnswer::ConnectionLost, ServerAnswer::Answered};
const JobState kStates[] = {JobState::Completed, JobState::Processing, JobState::Pending,
                            JobState::Held,      JobState::Stopped,    JobState::Canceled,
                            JobState::Aborted,   JobState::Processing};
const char* const kReasons[] = {"none", "offline-report", "media-empty-error", "toner-low"};

class FuzzServer : public SpoolerServer {
 public:
  FuzzServer(Input& answers, FuzzClock& clock, bool pagePrinter)
      : answers_(answers), clock_(clock), pagePrinter_(pagePrinter) {}

  std::uint8_t next() { return answers_.next(); }
  // A call may take its time, as one to a slow server does.
  void takeTime() {
    const std::uint8_t spent = next();
    if (spent >= 0xF0) clock_.advance(std::chrono::milliseconds((spent - 0xEF) * 300));
  }
  ServerAnswer answer() {
    takeTime();
    return kAnswers[next() % std::size(kAnswers)];
  }

  std::unique_ptr<ServerThread> startThread(const WaitFunction& wait, Clock& clock) override {
    if (next() % 32 == 31) return nullptr;
    auto thread =
        std::make_unique<SynchronousServerThread>(wait, clock, [this] { return hangs(); });
    thread_ = thread.get();
    return thread;
  }
  // Whether the call the thread is about to run hangs until it is given up. A call that hangs
  // may be the port asking about a job again, which the silent server cannot answer.
  bool hangs() {
    if (next() % 16 != 15) return false;
    for (Job& job : jobs_)
      job.refusedSinceAsked = false;
    return true;
  }
  bool prepare() override { return next() % 32 != 31; }
  std::shared_ptr<ServerConnection> connection() override;
  CancelOutcome tryCancel(const JobIdentity& identity, std::chrono::milliseconds) override {
    takeTime();
    if (next() % 4 == 3) return CancelOutcome::Unreachable;  // no connection made
    return cancel(identity);
  }

  // A job's state, and what the server answers when asked for it; once a job is over, every
  // later answer keeps it over.
  JobPoll poll(const JobIdentity& identity, bool withQueue) {
    Job& job = find(identity);
    job.refusedSinceAsked = false;
    const ServerAnswer answered = answer();
    if (answered == ServerAnswer::NotFound) job.over = true;
    if (answered != ServerAnswer::Answered) return {answered};
    const std::uint8_t pick = next();
    JobPoll poll{ServerAnswer::Answered, {}};
    if (pick % 16 >= 14) {
      // The id now names another job, with another uuid or none: the server lost ours.
      if (pick % 16 == 15) poll.report.uuid = "urn:uuid:another";
      job.over = true;
    } else {
      poll.report.uuid = job.uuid;
    }
    poll.report.job = job.over ? JobState::Completed : kStates[(pick >> 4) % std::size(kStates)];
    if (hasEnded(*poll.report.job) && poll.report.uuid == job.uuid) job.over = true;
    if (withQueue) {
      const std::uint8_t queue = next();
      poll.report.queue = queue % 8 == 7 ? QueueState::Stopped : QueueState::Processing;
      poll.report.reasons.emplace_back(kReasons[(queue >> 3) % std::size(kReasons)]);
    }
    return poll;
  }

  CancelOutcome cancel(const JobIdentity& identity) {
    Job& job = find(identity);
    takeTime();
    if (job.over || identity.uuid != job.uuid) return CancelOutcome::Done;
    switch (next() % 4) {
      case 1:
        return CancelOutcome::Unreachable;
      case 2:
        job.refusedSinceAsked = true;
        return CancelOutcome::Refused;
      default:
        job.over = true;
        return CancelOutcome::Done;
    }
  }

  Job& find(const JobIdentity& identity) {
    check(identity.id > 0 && static_cast<std::size_t>(identity.id) <= jobs_.size(),
          "only a job made is asked about");
    return jobs_[static_cast<std::size_t>(identity.id - 1)];
  }

  // --- The account, as the watched port tells it of each command.

  void commandStarts() {
    commandJob_.reset();
    commandBytes_.clear();
  }
  void byteTaken(std::uint8_t byte) { commandBytes_.push_back(static_cast<char>(byte)); }
  int makeJob() {
    for (const Job& job : jobs_)
      check(!(job.failedReported && job.mayPrint()), "no job is made while a cancel is owed");
    check(!commandJob_, "one job at most for a command");
    jobs_.push_back(
        Job{static_cast<int>(jobs_.size()) + 1, "", "", false, false, false, false, false});
    jobs_.back().uuid = "urn:uuid:" + std::to_string(jobs_.back().id);
    commandJob_ = jobs_.size() - 1;
    return jobs_.back().id;
  }
  Job* commandJob() { return commandJob_ ? &jobs_[*commandJob_] : nullptr; }
  void written(Job& job, const std::string& piece) {
    check(job.started && !job.finished, "a document is written between its start and its end");
    job.document += piece;
    if (pagePrinter_) {
      check(job.document.find("%PDF", 1) == std::string::npos, "a job holds one document");
    } else {
      check(commandBytes_.starts_with(job.document),
            "a raw document is the command's bytes as they were taken, none repeated");
    }
  }

  // A command that was reported failed: a job of it that may still print is cancelled or owed.
  void commandFailed(const SpoolerPort& port) {
    Job* job = commandJob();
    if (job == nullptr) return;
    check(!job->mayPrint() || !job->refusedSinceAsked,
          "a command is not reported failed while its job, whose cancel was refused, can print");
    job->failedReported = true;
    checkOwed(port);
  }
  void checkOwed(const SpoolerPort& port) const {
    for (const Job& job : jobs_) {
      if (job.failedReported && job.mayPrint()) {
        check(port.dueAt().has_value(), "no cancel is lost: a failed job that may print is owed");
      }
    }
  }

  bool pagePrinter() const { return pagePrinter_; }
  SynchronousServerThread* thread() const { return thread_; }

 private:
  Input& answers_;
  FuzzClock& clock_;
  bool pagePrinter_;
  SynchronousServerThread* thread_ = nullptr;
  std::vector<Job> jobs_;
  std::optional<std::size_t> commandJob_;
  std::string commandBytes_;
};

class FuzzConnection : public ServerConnection {
 public:
  explicit FuzzConnection(FuzzServer& server) : server_(server) {}

  // Connected, refused at once, or failed after waiting out the attempt, as on a server that
  // does not answer.
  bool connect(std::chrono::milliseconds, const std::optional<ServerAddress>&) override {
    const std::uint8_t pick = server_.next() % 8;
    if (pick == 7) server_.takeTime();
    open_ = pick < 6;
    if (open_) address_ = ServerAddress{"localhost", 631, {}};
    return open_;
  }
  const std::optional<ServerAddress>& server() const override { return address_; }
  bool answers() override {
    server_.takeTime();
    open_ = open_ && server_.next() % 8 != 7;
    return open_;
  }
  bool open() const override { return open_; }

  Destination findDestination(const std::optional<DeviceId>&) override {
    const ServerAnswer answered = server_.answer();
    if (answered != ServerAnswer::Answered) return {answered};
    std::optional<PageMedia> media;
    if (server_.pagePrinter()) media = PageMedia{8900, 3600, 100, 100, 100, 100};
    return {ServerAnswer::Answered, "ipp://localhost/printers/labels", media};
  }
  CreatedJob createJob() override {
    const ServerAnswer answered = server_.answer();
    if (answered != ServerAnswer::Answered) return {answered};
    job_ = server_.makeJob();
    return {ServerAnswer::Answered, job_};
  }
  ServerAnswer startDocument(int jobId, const char*) override {
    check(jobId == job_, "the document is started on the job made");
    Job& job = current();
    check(!job.started, "a job's document is started once");
    job.started = true;
    return server_.answer();
  }
  ServerAnswer writeDocument(const std::string& piece) override {
    const ServerAnswer answered = server_.answer();
    if (answered == ServerAnswer::Answered) server_.written(current(), piece);
    return answered;
  }
  ServerAnswer finishDocument() override {
    Job& job = current();
    check(job.started && !job.finished, "a job's document is finished once");
    const ServerAnswer answered = server_.answer();
    // A server that went away as the document ended may hold the job.
    if (answered == ServerAnswer::Answered || answered == ServerAnswer::ConnectionLost) {
      job.finished = true;
    }
    return answered;
  }
  JobPoll pollJob(const JobIdentity& identity, bool withQueue) override {
    return server_.poll(identity, withQueue);
  }
  CancelOutcome cancelIfOurs(const JobIdentity& identity) override {
    return server_.cancel(identity);
  }

 private:
  Job& current() { return server_.find(JobIdentity{{}, "", job_, ""}); }

  FuzzServer& server_;
  std::optional<ServerAddress> address_;
  bool open_ = false;
  int job_ = 0;
};

std::shared_ptr<ServerConnection> FuzzServer::connection() {
  return std::make_shared<FuzzConnection>(*this);
}

// Between the printer model and the spooler port: tells the account where each command begins
// and what it took, and checks what the port reports.
class WatchedPort : public PrinterPort {
 public:
  WatchedPort(SpoolerPort& port, FuzzServer& server) : port_(port), server_(server) {}

  bool found() const override { return port_.found(); }
  void initialise() override { port_.initialise(); }

  PrinterStatus send(std::uint8_t byte) override {
    begin();
    PrinterStatus status = port_.send(byte);
    if (!status.failed()) server_.byteTaken(byte);
    return ended(status);
  }
  PrinterStatus beginForm() override {
    begin();
    return ended(port_.beginForm());
  }
  std::optional<PrinterStatus> feedForm() override {
    begin();
    std::optional<PrinterStatus> status = port_.feedForm();
    if (status) ended(*status);
    return status;
  }
  PrinterStatus endJob() override {
    begin();
    PrinterStatus status = ended(port_.endJob());
    commandStart_ = true;
    return status;
  }

  void startsOnPagePrinter() {
    begin();
    const bool page = port_.startsOnPagePrinter();
    if (!page) commandStart_ = true;
    check(!page || server_.pagePrinter(), "only a page printer's destination says it is one");
  }

 private:
  void begin() {
    if (std::exchange(commandStart_, false)) server_.commandStarts();
  }
  PrinterStatus ended(PrinterStatus status) {
    if (status.failed()) {
      server_.commandFailed(port_);
      commandStart_ = true;
    }
    server_.checkOwed(port_);
    return status;
  }

  SpoolerPort& port_;
  FuzzServer& server_;
  bool commandStart_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool pagePrinter = (data[0] & 1) != 0;
  std::size_t operationsSize = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
  Input operations(data + 3, operationsSize);
  Input answers(data + 3 + operationsSize, size - 3 - operationsSize);

  FuzzClock clock;
  auto server = std::make_shared<FuzzServer>(answers, clock, pagePrinter);
  std::unique_ptr<SpoolerPort> port;
  bool inErrand = false;
  bool atExit = false;
  WaitFunction wait = [&](int fd, short, std::chrono::milliseconds timeout) {
    check(!inErrand || atExit, "the errand never waits");
    if (!atExit) {
      check(!port->dueAt().has_value() && port->readyFd() < 0,
            "no errand runs inside the port: it is neither due nor watched there");
    }
    check(timeout.count() > 0, "no wait of no time, which would spin");
    if (fd == SynchronousServerThread::kDoneFd && server->thread()->anyDone()) return 1;
    clock.advance(timeout);
    return 0;
  };
  port = openPrinterSpooler(server, wait, clock);
  WatchedPort watched(*port, *server);
  Printer printer(&watched);

  // The program's waits between commands for `span`: the errand runs when it is due, or as soon
  // as the descriptor it watches is ready.
  auto waitBetweenCommands = [&](Duration span) {
    const Duration end = clock.now() + span;
    for (;;) {
      const std::optional<Duration> due = port->dueAt();
      const bool ready = port->readyFd() >= 0 && server->thread()->anyDone();
      if (ready || (due && *due <= clock.now())) {
        inErrand = true;
        port->run();
        inErrand = false;
        server->checkOwed(*port);
        continue;
      }
      if (clock.now() >= end) return;
      clock.advance(std::min(end, due.value_or(end)) - clock.now());
    }
  };

  while (!operations.done()) {
    const std::uint8_t operation = operations.next();
    try {
      switch (operation % 9) {
        case 0:
        case 1: {
          std::string text;
          const std::size_t length = operations.next() % 40;
          for (std::size_t i = 0; i < length && !operations.done(); ++i)
            text.push_back(static_cast<char>(operations.next()));
          printer.printerText(text);
          break;
        }
        case 2:
          printer.printerEndLine();
          break;
        case 3:
          printer.printerTopOfForm();
          break;
        case 4:
          printer.printerFormFeed();
          break;
        case 5:
        case 6:
          printer.printerEndJob();
          break;
        case 7:
          watched.startsOnPagePrinter();
          break;
        default:
          waitBetweenCommands(std::chrono::milliseconds(operations.next() * 40));
      }
    } catch (const PrinterFailure&) {
    }
  }

  atExit = true;
  inErrand = true;
  port->atExit();
  return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) {
  return 0;
}

#endif  // LABELWRIGHT_SPOOLER
