#pragma once

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace labelwright {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// The program's hold on its terminal: raw input, the signal handlers, the raw reads and
// writes, and putting everything back on every way out. It writes no bytes of its own: what
// restores the terminal's looks is handed to `begin`.
//
// The interrupt key raises no signal: it is read as a byte in its place among the others (see
// `interruptKey`). SIGINT from elsewhere, or a break on a serial line, is an interrupt too.
//
// The handled signals are held back all the time and let in only inside `wait`, through
// ppoll's signal mask: there they only set flags and end the wait. The termination and crash
// signals restore the terminal from the handler before the process goes.
class TerminalSession {
 public:
  // What ended a wait. A signal that ends it leaves its flag to be taken.
  struct Readiness {
    bool input = false;   // the terminal has bytes to read
    bool hangup = false;  // the terminal has gone away
    short device = 0;     // the events found on the other descriptor waited for, if any
  };

  TerminalSession(int inputFd, int outputFd);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Puts the terminal in raw mode and installs the handlers, keeping `restore` to write on the
  // way out and `restoreAfterSignal` to write after a signal or a crash; false when the
  // terminal refused its settings. Only one session can be active.
  bool begin(std::string_view restore, std::string_view restoreAfterSignal);
  // Restores the terminal's modes and colours, leaving the screen and the cursor position
  // as they are. Input typed to the program and not read by it is discarded, so that the
  // shell does not take it for a command. Called again, it does nothing.
  void end();

  // Whether the terminal is a Linux virtual console, which has its own bell pitch and does
  // not answer terminal queries.
  bool linuxConsole() const { return linuxConsole_; }
  // The byte the interrupt key sends (the terminal's VINTR character, normally Ctrl-C), while
  // the session is active; none when the terminal has no interrupt key.
  std::optional<char> interruptKey() const;
  // Asks the terminal for its size.
  TerminalSize size() const;

  // Writes all of `bytes`. No handler runs meanwhile, so no sequence is cut in two.
  void write(std::string_view bytes);
  // The most one read takes; a terminal gives no more at a time than its own buffer holds.
  static constexpr std::size_t kReadSize = 4096;
  // One read of what the terminal has sent, at most kReadSize bytes; for use when a wait
  // found input. Empty when the terminal's input has ended.
  std::string read();
  // Whether the terminal holds input not yet read, without waiting. The kernel hands a
  // terminal's input on to its reader in pieces, so a read can come back short while more is
  // held; this asks after the piece on its way as well.
  bool holdsInput();

  // Blocks until the terminal has input (when `watchInput`), a handled signal comes in, the
  // terminal hangs up, `device` (when given) shows one of its events, or `timeout` passes
  // (never, without one).
  Readiness wait(std::optional<std::chrono::microseconds> timeout, pollfd* device = nullptr,
                 bool watchInput = true);

  // An interrupt by signal: SIGINT, or a break on a serial line.
  bool takeInterrupt();
  bool interruptPending() const;
  // True once after each resize of the terminal and each continue after a stop.
  bool takeResize();

  // The terminal has gone away: ends the program as its hangup signal would.
  [[noreturn]] void exitAfterHangup();

 private:
  void keepRestoreBytes(std::string_view restore, std::string_view restoreAfterSignal);
  void installHandlers();

  int inputFd_;
  int outputFd_;
  bool linuxConsole_;
  bool active_ = false;
  sigset_t savedMask_{};  // the signal mask the program had before
  sigset_t waitMask_{};   // the same, with the handled signals let in: the mask of `wait`
};

}  // namespace labelwright
