#pragma once

// A print server in memory for the spooler port, on the synchronous server thread: its queue,
// the jobs made on it and what becomes of them, whether it can be reached, whether it is silent
// (every call hangs until given up) and whether it refuses cancels. The port then runs without
// threads on a ManualClock, through `wait`, which advances the clock and runs nothing else.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "in_memory.h"
#include "platform/printer/spooler/printer_spooler.h"
#include "platform/printer/spooler/spooler_server.h"
#include "synchronous_server_thread.h"

namespace labelwright {

class ScriptedPrintServer : public SpoolerServer,
                            public std::enable_shared_from_this<ScriptedPrintServer> {
 public:
  struct Job {
    int id = 0;
    std::string uuid;
    std::string document;
    bool finished = false;
    JobState state = JobState::Pending;
  };

  explicit ScriptedPrintServer(ManualClock& clock) : clock_(clock) {}

  // --- The server as a test sets it.
  bool reachable = true;
  bool silent = false;
  bool refusesCancel = false;
  std::optional<PageMedia> media;  // a page printer's; none for a raw queue
  // What a finished job's polls report: the state it goes to when its document is finished.
  JobState fateOnFinish = JobState::Completed;
  // Called after every poll of a job, to change the server as the job is followed.
  std::function<void(Job&)> afterPoll;

  // --- What the port did.
  std::vector<Job> jobs;
  std::vector<Clock::Duration> cancelTries;  // when each try at an owed cancel was made
  std::vector<std::string> log;              // "create", "cancel", "try" in their order

  // The wait the port is given: it advances the clock, and finds the thread's descriptor ready
  // once a call has ended.
  WaitFunction wait() {
    return [this](int fd, short, std::chrono::milliseconds timeout) {
      if (fd == SynchronousServerThread::kDoneFd && thread_ != nullptr && thread_->anyDone()) {
        return 1;
      }
      clock_.advance(timeout);
      return 0;
    };
  }
  SynchronousServerThread* thread() const { return thread_; }

  std::unique_ptr<ServerThread> startThread(const WaitFunction& wait, Clock& clock) override {
    auto thread = std::make_unique<SynchronousServerThread>(wait, clock, [this] { return silent; });
    thread_ = thread.get();
    return thread;
  }
  bool prepare() override { return true; }
  std::shared_ptr<ServerConnection> connection() override {
    return std::make_shared<Connection>(shared_from_this());
  }
  CancelOutcome tryCancel(const JobIdentity& job, std::chrono::milliseconds) override {
    cancelTries.push_back(clock_.now());
    log.emplace_back("try");
    if (!reachable) return CancelOutcome::Unreachable;
    return cancel(job.id);
  }

  Job* find(int id) {
    for (Job& job : jobs)
      if (job.id == id) return &job;
    return nullptr;
  }

 private:
  CancelOutcome cancel(int id) {
    Job* job = find(id);
    if (job == nullptr || hasEnded(job->state)) return CancelOutcome::Done;
    if (refusesCancel) return CancelOutcome::Refused;
    log.emplace_back("cancel");
    job->state = JobState::Canceled;
    return CancelOutcome::Done;
  }

  class Connection : public ServerConnection {
   public:
    explicit Connection(std::shared_ptr<ScriptedPrintServer> server) : server_(std::move(server)) {}

    bool connect(std::chrono::milliseconds, const std::optional<ServerAddress>&) override {
      open_ = server_->reachable;
      if (open_) address_ = ServerAddress{"localhost", 631, {}};
      return open_;
    }
    const std::optional<ServerAddress>& server() const override { return address_; }
    bool answers() override { return open(); }
    bool open() const override { return open_ && server_->reachable; }

    Destination findDestination(const std::optional<DeviceId>&) override {
      if (!open()) return {ServerAnswer::ConnectionLost};
      return {ServerAnswer::Answered, "ipp://localhost/printers/labels", server_->media};
    }
    CreatedJob createJob() override {
      if (!open()) return {ServerAnswer::ConnectionLost};
      const int id = static_cast<int>(server_->jobs.size()) + 1;
      server_->jobs.push_back(Job{id, "urn:uuid:" + std::to_string(id), "", false});
      server_->log.emplace_back("create");
      job_ = id;
      return {ServerAnswer::Answered, id};
    }
    ServerAnswer startDocument(int, const char*) override { return answer(); }
    ServerAnswer writeDocument(const std::string& piece) override {
      if (!open()) return ServerAnswer::ConnectionLost;
      server_->find(job_)->document += piece;
      return ServerAnswer::Answered;
    }
    ServerAnswer finishDocument() override {
      if (!open()) return ServerAnswer::ConnectionLost;
      Job& job = *server_->find(job_);
      job.finished = true;
      job.state = server_->fateOnFinish;
      return ServerAnswer::Answered;
    }
    JobPoll pollJob(const JobIdentity& identity, bool withQueue) override {
      if (!open()) return {ServerAnswer::ConnectionLost};
      Job* job = server_->find(identity.id);
      if (job == nullptr) return {ServerAnswer::NotFound};
      JobPoll poll{ServerAnswer::Answered, {job->state, QueueState::Idle, {}, job->uuid}};
      if (withQueue && server_->afterPoll) server_->afterPoll(*job);
      return poll;
    }
    CancelOutcome cancelIfOurs(const JobIdentity& identity) override {
      if (!open()) return CancelOutcome::Unreachable;
      return server_->cancel(identity.id);
    }

   private:
    ServerAnswer answer() const {
      return open() ? ServerAnswer::Answered : ServerAnswer::ConnectionLost;
    }

    std::shared_ptr<ScriptedPrintServer> server_;
    std::optional<ServerAddress> address_;
    bool open_ = false;
    int job_ = 0;
  };

  ManualClock& clock_;
  SynchronousServerThread* thread_ = nullptr;
};

}  // namespace labelwright
