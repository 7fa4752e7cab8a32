#include "platform/terminal/terminal_session.h"

#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/crash_signals.h"
#include "terminal/screen_cell.h"

namespace labelwright {
namespace {

// State shared with the signal handlers; only one session is active at a time.
std::atomic<bool> gInterrupt{false};
std::atomic<bool> gResize{false};
std::atomic<bool> gRestored{true};
int gTerminalFd = -1;
int gOutputFd = -1;
struct termios gSavedModes;
struct termios gRawModes;

// What puts the terminal's looks back: written on the way out, and after a signal or a crash.
char gRestoreBytes[96];
std::size_t gRestoreLength = 0;
char gSignalRestoreBytes[128];
std::size_t gSignalRestoreLength = 0;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kNoticeSignals[] = {SIGINT, SIGWINCH, SIGCONT};

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; nothing more can be shown
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Async-signal-safe: only write, tcflush and tcsetattr.
void restoreFromSignal() {
  if (gRestored.exchange(true)) return;
  writeAll(gOutputFd, gSignalRestoreBytes, gSignalRestoreLength);
  tcflush(gTerminalFd, TCIFLUSH);
  tcsetattr(gTerminalFd, TCSANOW, &gSavedModes);
}

void onNotice(int signo) {
  if (signo == SIGINT) {
    gInterrupt = true;
  } else if (signo == SIGCONT) {
    // Back from a stop: the modes may have been changed and the screen overwritten.
    if (!gRestored) tcsetattr(gTerminalFd, TCSANOW, &gRawModes);
    gResize = true;
  } else {
    gResize = true;
  }
}

void onTermination(int signo) {
  restoreFromSignal();
  _exit(128 + signo);
}

// Runs on whichever thread crashed, the libcups thread's too: it touches nothing but the
// terminal and the atomic flag. raise() sends the signal to the calling thread, and the
// handler was reset on entry and does not hold the signal back (SA_NODEFER), so the signal
// takes its normal course there and then, and ends the whole process.
void onCrash(int signo) {
  restoreFromSignal();
  raise(signo);
}

// The signals the session handles, which it holds back everywhere but in its wait.
sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kTerminationSignals)
    sigaddset(&set, signo);
  for (int signo : kNoticeSignals)
    sigaddset(&set, signo);
  return set;
}

void install(int signo, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_mask = handledSignals();
  action.sa_flags = flags;
  sigaction(signo, &action, nullptr);
}

void copyInto(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text) {
  length = std::min(capacity, text.size());
  std::memcpy(buffer, text.data(), length);
}

// Raw input: no echo, no line editing, no flow control, no special Ctrl-V, Ctrl-O, Ctrl-Z or
// Ctrl-\. The interrupt key, our Ctrl-Break, comes in as a byte among the others rather than
// as SIGINT: a signal does not tell where it stood among the keys read in the same wake-up,
// and a Ctrl-Break must go before every key still waiting, those typed just before it too.
// A break on a serial line still raises SIGINT (BRKINT), and NOFLSH keeps the keys typed
// before it.
struct termios rawModesFrom(struct termios modes) {
  modes.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  modes.c_iflag |= BRKINT;
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  modes.c_lflag |= ISIG | NOFLSH;
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VINTR] = _POSIX_VDISABLE;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  return modes;
}

// Only a virtual console answers the console's keyboard-mode request.
bool isVirtualConsole(int fd) {
  int mode = 0;
  return ioctl(fd, KDGETMODE, &mode) == 0;
}

}  // namespace

TerminalSession::TerminalSession(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd), linuxConsole_(isVirtualConsole(outputFd)) {}

TerminalSession::~TerminalSession() {
  end();
}

bool TerminalSession::begin(std::string_view restore, std::string_view restoreAfterSignal) {
  if (active_) return true;
  struct termios modes;
  if (tcgetattr(inputFd_, &modes) != 0) return false;
  gTerminalFd = inputFd_;
  gOutputFd = outputFd_;
  gSavedModes = modes;
  gRawModes = rawModesFrom(modes);
  keepRestoreBytes(restore, restoreAfterSignal);
  installHandlers();
  gRestored = false;
  active_ = true;
  if (tcsetattr(inputFd_, TCSANOW, &gRawModes) != 0) {
    end();
    return false;
  }
  return true;
}

void TerminalSession::keepRestoreBytes(std::string_view restore,
                                       std::string_view restoreAfterSignal) {
  // Kept where the handlers can reach them without allocating.
  copyInto(gRestoreBytes, sizeof gRestoreBytes, gRestoreLength, restore);
  copyInto(gSignalRestoreBytes, sizeof gSignalRestoreBytes, gSignalRestoreLength,
           restoreAfterSignal);
}

void TerminalSession::installHandlers() {
  for (int signo : kNoticeSignals)
    install(signo, onNotice, SA_RESTART);
  for (int signo : kTerminationSignals)
    install(signo, onTermination, 0);
  for (int signo : kCrashSignals)
    install(signo, onCrash, SA_RESETHAND | SA_NODEFER);
  // The handled signals are let in only inside `wait`, through ppoll's mask: no handler ever
  // cuts into a frame being written, and no write needs a mask of its own.
  sigset_t handled = handledSignals();
  sigprocmask(SIG_BLOCK, &handled, &savedMask_);
  waitMask_ = savedMask_;
  for (int signo : kTerminationSignals)
    sigdelset(&waitMask_, signo);
  for (int signo : kNoticeSignals)
    sigdelset(&waitMask_, signo);
}

void TerminalSession::end() {
  if (!active_) return;
  active_ = false;
  if (!gRestored.exchange(true)) {
    writeAll(outputFd_, gRestoreBytes, gRestoreLength);
    // The keys typed to the program and never read go with it: TCSAFLUSH discards them.
    tcsetattr(inputFd_, TCSAFLUSH, &gSavedModes);
  }
  // A notice still held back means nothing now: ignoring it drops it. A termination still
  // held back takes its course once the signals are let in again.
  for (int signo : kNoticeSignals)
    signal(signo, SIG_IGN);
  for (int signo : kNoticeSignals)
    signal(signo, SIG_DFL);
  for (int signo : kTerminationSignals)
    signal(signo, SIG_DFL);
  for (int signo : kCrashSignals)
    signal(signo, SIG_DFL);
  sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
}

std::optional<char> TerminalSession::interruptKey() const {
  if (!active_ || gSavedModes.c_cc[VINTR] == _POSIX_VDISABLE) return std::nullopt;
  return static_cast<char>(gSavedModes.c_cc[VINTR]);
}

TerminalSize TerminalSession::size() const {
  struct winsize window;
  if (ioctl(outputFd_, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) {
    // A terminal that cannot tell is taken to fit.
    return TerminalSize{kScreenColumns, kScreenRows};
  }
  return TerminalSize{window.ws_col, window.ws_row};
}

void TerminalSession::write(std::string_view bytes) {
  writeAll(outputFd_, bytes.data(), bytes.size());
}

std::string TerminalSession::read() {
  char buffer[kReadSize];
  for (;;) {
    ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got > 0) return std::string(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno == EINTR) continue;
    // With no byte waiting a raw terminal reads as empty; after a wait that found input,
    // that is the end of the terminal's input.
    return {};
  }
}

bool TerminalSession::holdsInput() {
  // A terminal's poll waits for the input being handed on, where a read would not. No
  // handled signal can cut it short: they come in only inside `wait`.
  pollfd input{inputFd_, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

TerminalSession::Readiness TerminalSession::wait(std::optional<std::chrono::microseconds> timeout,
                                                 pollfd* device, bool watchInput) {
  // Not watched for input, the terminal still reports its hangup.
  pollfd fds[2] = {{inputFd_, static_cast<short>(watchInput ? POLLIN : 0), 0}, {-1, 0, 0}};
  nfds_t count = 1;
  if (device != nullptr) {
    fds[1] = *device;
    fds[1].revents = 0;
    count = 2;
  }
  timespec limit{};
  if (timeout) {
    auto micros = std::max<std::int64_t>(0, timeout->count());
    limit.tv_sec = static_cast<time_t>(micros / 1'000'000);
    limit.tv_nsec = static_cast<long>(micros % 1'000'000 * 1000);
  }
  Readiness readiness;
  // A signal held back since the last wait comes in here at once, and ends the wait.
  if (ppoll(fds, count, timeout ? &limit : nullptr, active_ ? &waitMask_ : nullptr) < 0) {
    return readiness;
  }
  readiness.input = (fds[0].revents & POLLIN) != 0;
  readiness.hangup = !readiness.input && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (device != nullptr) {
    device->revents = fds[1].revents;
    readiness.device = fds[1].revents;
  }
  return readiness;
}

bool TerminalSession::takeInterrupt() {
  return gInterrupt.exchange(false);
}

bool TerminalSession::interruptPending() const {
  return gInterrupt.load();
}

bool TerminalSession::takeResize() {
  return gResize.exchange(false);
}

void TerminalSession::exitAfterHangup() {
  end();
  _exit(128 + SIGHUP);
}

}  // namespace labelwright
