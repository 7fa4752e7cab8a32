#pragma once

// One connection to the print server as the spooler port's logic sees it, on the program's
// thread: each request is a call on the server thread (server_thread.h) to the connection kept
// there (spooler_server.h), waited for in the printer ports' wait (main's, see platform/errand.h),
// taking in keys, for as long as the request may take. Every time-out is read on the program's
// clock.

#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/printer/job_following.h"
#include "platform/printer/printer_timeout.h"
#include "platform/printer/spooler/server_thread.h"
#include "platform/printer/spooler/spooler_server.h"
#include "terminal/clock.h"
#include "terminal/printer_port.h"

namespace labelwright {

class SpoolerConnection {
 public:
  using Duration = Clock::Duration;

  SpoolerConnection(ServerThread& thread, std::shared_ptr<ServerConnection> link, Clock& clock);
  // The connection is closed on the server thread, after the calls made before.
  ~SpoolerConnection();
  SpoolerConnection(const SpoolerConnection&) = delete;
  SpoolerConnection& operator=(const SpoolerConnection&) = delete;

  // Connects to the server libcups names (CUPS_SERVER, client.conf, or the local one) and
  // makes sure it answers. A server that refuses or cannot be found fails at once, as
  // unavailable; one that does not answer, or whose name takes long to look up, is waited
  // for, keys being taken in meanwhile, and times out after `limit`.
  PrinterStatus connect(Duration limit);
  // One attempt to connect, of at most `attemptLimit`, waited for for at most `limit`: to the
  // address the connection went to before, or the first time to the server libcups names.
  bool attempt(std::chrono::milliseconds attemptLimit, Duration limit);
  // Whether the server answers a plain request within `limit` (see ServerConnection::answers).
  bool answers(Duration limit);
  // One attempt to connect again to the address the connection went to, and the server's
  // answer, each for at most kConnectAttempt: true when it answers.
  bool reconnect();
  // Asks the server thread whether there is a connection that the server has not closed: a
  // round trip, waited for as a request is.
  bool askWhetherOpen();
  // Where the connection went, once it was made.
  const std::optional<ServerAddress>& server() const { return server_; }

  // Whether the last call was given up because it was not done in time.
  bool gaveUp() const { return gaveUp_; }
  // The failure of a server that could not be asked: timed out when the last call was given
  // up, else unavailable.
  PrinterStatus unreachable() const;
  // The failure the port reports for a request that came to `answer`.
  static PrinterStatus statusOf(ServerAnswer answer);

  // Runs `task` on the connection, on the server thread, and waits for it for as long as the
  // server may stay silent while a request waits for its answer; none when it was given up. `task`
  // takes the ServerConnection and holds nothing of the program's thread: it may run after the call
  // was given up.
  template <typename Task>
  std::optional<std::invoke_result_t<Task&, ServerConnection&>> request(Task task) {
    return callFor(kPrinterTimeout, std::move(task));
  }

 private:
  // Runs `task` on the connection, on the server thread, for up to `limit`, and keeps whether
  // it was given up.
  template <typename Task>
  std::optional<std::invoke_result_t<Task&, ServerConnection&>> callFor(Duration limit, Task task) {
    auto result = thread_.call(
        limit, [link = link_, task = std::move(task)]() mutable { return task(*link); });
    gaveUp_ = !result;
    return result;
  }

  ServerThread& thread_;
  Clock& clock_;
  // Touched only on the server thread.
  std::shared_ptr<ServerConnection> link_;
  std::optional<ServerAddress> server_;
  bool gaveUp_ = false;
};

}  // namespace labelwright
