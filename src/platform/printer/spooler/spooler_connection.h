#pragma once

// One connection to the print server, and the requests about jobs that the spooler port
// makes over it. Every wait goes through the program's wait function, in steps short enough
// for it to keep taking in keys, and every time-out is read on the program's clock.

#include <chrono>
#include <memory>
#include <string>

#include "platform/printer/job_following.h"
#include "platform/printer/spooler/cups_library.h"
#include "platform/wait_function.h"
#include "terminal/clock.h"
#include "terminal/printer_port.h"

namespace labelwright {

// While libcups waits for the server it hands control back this often, so that keys are
// taken in and the time-out can be checked.
inline constexpr std::chrono::milliseconds kServerAnswerStep{100};

// A connection to a server that does not answer is tried again in attempts this long.
inline constexpr std::chrono::milliseconds kConnectAttempt{1000};

// A job on the server as the program knows it: the queue it was made on, its id, and the
// uuid the server gave it.
struct JobIdentity {
  std::string printerUri;
  int id = 0;
  std::string uuid;
};

class SpoolerConnection {
 public:
  using Duration = Clock::Duration;

  SpoolerConnection(const Cups& cups, const WaitFunction& wait, Clock& clock);
  SpoolerConnection(const SpoolerConnection&) = delete;
  SpoolerConnection& operator=(const SpoolerConnection&) = delete;

  // Connects to the server libcups names (CUPS_SERVER, client.conf, or the local one) and
  // makes sure it answers. A server that refuses or cannot be found fails at once, as
  // unavailable; one that does not answer is waited for, keys being taken in meanwhile, and
  // times out after `limit`.
  PrinterStatus connect(Duration limit);
  // One attempt to connect, of at most `limit`; false when it failed. A server that does not
  // answer may still take the connection.
  bool attempt(std::chrono::milliseconds limit);
  // Whether the server answers a plain request within `limit`. The IPP requests of libcups
  // wait a second for a silent server before they hand control back, so a connection that
  // must not hold the program up asks this first. A connection that did not answer is closed.
  bool answers(Duration limit);
  void close();

  // Whether there is a connection that the server has not closed. A server that went away
  // has closed it, even where libcups would open a new one to a server started since.
  bool open() const;

  // How long the server may stay silent while a request waits for its answer.
  void setAnswerLimit(Duration limit) { answerLimit_ = limit; }
  // The failure of a server that could not be asked: timed out when the last request was
  // given up on because the server did not answer in time, else unavailable.
  PrinterStatus unreachable() const;
  // Starts the clock for the answer to the next request.
  void expectAnswer();
  // What a request that failed with `status` came to.
  JobAnswer failureOf(ipp_status_t status) const;
  // The failure the port reports for a request that failed with `answer`.
  static PrinterStatus statusOf(JobAnswer answer);

  http_t* http() const { return http_.get(); }

  // Sends `request` (which libcups frees) and returns the answer when it succeeded.
  using IppHandle = std::unique_ptr<ipp_t, void (*)(ipp_t*)>;
  IppHandle ask(ipp_t* request);

  // The job's state, uuid and reasons, and with `withQueue` its printer's.
  JobPoll pollJob(const JobIdentity& job, bool withQueue);
  // The uuid the server gave job `id` on `printerUri`; empty when it did not answer.
  std::string uuidOf(const std::string& printerUri, int id);

  // Cancels `job` when it is still ours and can still print. True when nothing is left to
  // do: the job was cancelled, or is gone, has ended or is another's; false when the server
  // could not be asked or did not take the cancel.
  bool cancelIfOurs(const JobIdentity& job);

 private:
  using HttpHandle = std::unique_ptr<http_t, void (*)(http_t*)>;

  // Called by libcups each time the server has been silent for a step.
  static int keepWaiting(http_t*, void* data);
  ipp_t* request(ipp_op_t operation, const std::string& printerUri, int jobId);
  void addReasons(const IppHandle& answer, const char* name, JobReport& report) const;

  const Cups& cups_;
  const WaitFunction& wait_;
  Clock& clock_;
  HttpHandle http_;
  Duration answerLimit_;
  Duration asked_{};
  bool gaveUp_ = false;
};

}  // namespace labelwright
