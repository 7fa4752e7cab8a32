#include "platform/printer/spooler/spooler_connection.h"

#include <utility>

namespace labelwright {
namespace {

// A connect attempt that failed sooner than this was refused (nothing listens there, or the
// name is unknown), and waiting again would change nothing; one that took longer was waited
// out on a server that may yet answer.
constexpr std::chrono::milliseconds kRefusedWithin = kConnectAttempt / 2;

}  // namespace

SpoolerConnection::SpoolerConnection(ServerThread& thread, std::shared_ptr<ServerConnection> link,
                                     Clock& clock)
    : thread_(thread), clock_(clock), link_(std::move(link)) {}

SpoolerConnection::~SpoolerConnection() {
  thread_.dispose(std::move(link_));
}

PrinterStatus SpoolerConnection::connect(Duration limit) {
  const Duration deadline = clock_.now() + limit;
  for (;;) {
    const Duration started = clock_.now();
    // A name whose look-up hangs holds the first attempt up: it is waited for until the
    // time-out, and given up then.
    if (attempt(kConnectAttempt, deadline - started)) {
      if (answers(deadline - clock_.now())) return {};
      return unreachable();
    }
    if (clock_.now() - started < kRefusedWithin) return {.unavailable = true};
    if (clock_.now() >= deadline) return {.timedOut = true};
  }
}

bool SpoolerConnection::attempt(std::chrono::milliseconds attemptLimit, Duration limit) {
  std::optional<std::optional<ServerAddress>> made =
      callFor(limit, [at = server_, attemptLimit](ServerConnection& link) {
        std::optional<ServerAddress> reached;
        if (link.connect(attemptLimit, at)) reached = link.server();
        return reached;
      });
  if (!made || !*made) return false;
  server_ = **made;
  return true;
}

bool SpoolerConnection::answers(Duration limit) {
  return callFor(limit, [](ServerConnection& link) { return link.answers(); }).value_or(false);
}

bool SpoolerConnection::reconnect() {
  return attempt(kConnectAttempt, kConnectAttempt) && answers(kConnectAttempt);
}

bool SpoolerConnection::askWhetherOpen() {
  return request([](ServerConnection& link) { return link.open(); }).value_or(false);
}

PrinterStatus SpoolerConnection::unreachable() const {
  return gaveUp_ ? PrinterStatus{.timedOut = true} : PrinterStatus{.unavailable = true};
}

PrinterStatus SpoolerConnection::statusOf(ServerAnswer answer) {
  switch (answer) {
    case ServerAnswer::Answered:
      return {};
    case ServerAnswer::NotFound:        // no such queue
    case ServerAnswer::ConnectionLost:  // no server, or it went away
      return {.unavailable = true};
    case ServerAnswer::Silent:
      return {.timedOut = true};
    case ServerAnswer::Refused:  // the queue refuses jobs, or the server refuses this one
      return {.ioError = true};
  }
  return {.ioError = true};
}

}  // namespace labelwright
