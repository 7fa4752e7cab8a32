#pragma once

// The print server as the spooler port sees it: the requests it makes over one connection
// (`ServerConnection`), the try at a cancel still owed, made on a connection of its own, and
// the thread those calls run on (server_thread.h). The real server is reached through libcups
// (cups_connection.h), on a thread of its own; tests put a scripted one behind it.
//
// Every call here but `connection` and `startThread` runs on the server thread, and blocks it
// for as long as the server takes: the program's thread waits meanwhile in the printer ports' wait
// (see platform/errand.h), and gives a call up when its time is up.

#include <cups/cups.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/printer/device_id.h"
#include "platform/printer/job_following.h"
#include "platform/printer/spooler/server_thread.h"
#include "platform/printer/text_pages.h"
#include "platform/wait_function.h"
#include "terminal/clock.h"

namespace labelwright {

// A connection to a server that does not answer is tried again in attempts this long.
inline constexpr std::chrono::milliseconds kConnectAttempt{1000};

// Where a server was reached: its name as the port was given it (a host name or address, or the
// path of a local socket), which the requests and the certificate check go by, and the one
// address of that name the connection went to.
struct ServerAddress {
  std::string name;
  int port = 0;
  http_addr_t address{};
};

// A job on the server as the program knows it: the server it was made on, where that was
// reached, the queue, its id, and the uuid the server gave it.
struct JobIdentity {
  ServerAddress server;
  std::string printerUri{};
  int id = 0;
  std::string uuid;
};

// The destination found for a job, and the job made on it. A destination with a driver (or a
// driverless printer) reports the media it prints on: it is a page printer, which takes a
// document of pages. A raw queue reports none, and takes the bytes a printer device would get.
struct Destination {
  ServerAnswer answer = ServerAnswer::Answered;
  std::string printerUri{};
  std::optional<PageMedia> media{};
};
struct CreatedJob {
  ServerAnswer answer = ServerAnswer::Answered;
  int id = 0;
};

// One connection to the print server, and the requests the port makes over it.
class ServerConnection {
 public:
  virtual ~ServerConnection() = default;

  // One attempt to connect, of at most `limit`: to the server the client settings name, or
  // with `at`, to that address under that server's name. false when it failed. A server that
  // does not answer may still take the connection.
  virtual bool connect(std::chrono::milliseconds limit,
                       const std::optional<ServerAddress>& at = {}) = 0;
  // Where the last connection made went.
  virtual const std::optional<ServerAddress>& server() const = 0;
  // Whether the server answers a plain request. A connection that did not answer is closed; one
  // the server closed after its answer is made again.
  virtual bool answers() = 0;
  // Whether there is a connection that the server has not closed.
  virtual bool open() const = 0;

  // The steps of making a job, in their order: the default destination, or with `printer` the
  // queue whose device is that USB printer, and what it takes; the job, then its one document,
  // given in pieces and finished.
  virtual Destination findDestination(const std::optional<DeviceId>& printer) = 0;
  virtual CreatedJob createJob() = 0;
  virtual ServerAnswer startDocument(int jobId, const char* format) = 0;
  virtual ServerAnswer writeDocument(const std::string& piece) = 0;
  virtual ServerAnswer finishDocument() = 0;

  // The job's state, uuid and reasons, and with `withQueue` its printer's; a connection that
  // is not open is lost.
  virtual JobPoll pollJob(const JobIdentity& job, bool withQueue) = 0;
  // Cancels `job` when it is still ours and can still print.
  virtual CancelOutcome cancelIfOurs(const JobIdentity& job) = 0;
};

class SpoolerServer {
 public:
  virtual ~SpoolerServer() = default;

  // Starts the thread the server's calls run on; none when it cannot be had. Every wait goes
  // through `wait`, and every limit is read on `clock`.
  virtual std::unique_ptr<ServerThread> startThread(const WaitFunction& wait, Clock& clock) = 0;
  // Makes ready what the calls need (the client library loaded and set up); false where it is
  // not to be had. On the server thread, once, before any other call.
  virtual bool prepare() = 0;
  // A new connection, not yet made; made on the program's thread once `prepare` has succeeded,
  // and used and let go only on the server thread.
  virtual std::shared_ptr<ServerConnection> connection() = 0;
  // One try at a cancel still owed: connects, for at most `connectLimit`, to the address the job
  // was made through, under its server's name, and cancels the job if it is still ours and can
  // still print.
  virtual CancelOutcome tryCancel(const JobIdentity& job,
                                  std::chrono::milliseconds connectLimit) = 0;
};

}  // namespace labelwright
