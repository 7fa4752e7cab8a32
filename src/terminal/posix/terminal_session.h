#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/posix/key_decoder.h"

namespace labelwright {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// The program's hold on its terminal: raw input with the interrupt key kept, the signal
// handlers, and putting everything back on every way out. Signals only set flags and wake
// the waiting thread through a pipe; the termination and crash signals restore the terminal
// from the handler before the process goes.
class TerminalSession {
 public:
  enum class Wake { Input, Signal, Timeout, Hangup };

  TerminalSession(int inputFd, int outputFd);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Puts the terminal in raw mode and installs the handlers; false when the terminal
  // refused its settings. Only one session can be active.
  bool begin();
  // Restores the terminal's modes and colours, leaving the screen and the cursor position
  // as they are. Called again, it does nothing.
  void end();

  // Whether the terminal is a Linux virtual console, which has its own bell pitch and does
  // not answer terminal queries.
  bool linuxConsole() const { return linuxConsole_; }
  TerminalSize size() const;

  // Writes all of `bytes`. The signals that write to the terminal themselves wait until
  // the bytes are out, so that no sequence is cut in two.
  void write(std::string_view bytes);
  // Reads whatever the terminal has sent, without waiting.
  std::string readAvailable();

  // Blocks until input can be read (when `watchInput`), a signal arrives, or `timeout`
  // passes (never, without one).
  Wake wait(std::optional<std::chrono::microseconds> timeout, bool watchInput = true);

  bool takeInterrupt();
  bool interruptPending() const;
  bool takeResize();

  // The terminal has gone away: ends the program as its hangup signal would.
  [[noreturn]] void exitAfterHangup();

 private:
  int inputFd_;
  int outputFd_;
  bool linuxConsole_;
  bool active_ = false;
};

}  // namespace labelwright
