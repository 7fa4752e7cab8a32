#include "platform/terminal/terminal_session.h"

#include <fcntl.h>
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

namespace labelwright {
namespace {

// State shared with the signal handlers; only one session is active at a time.
std::atomic<bool> gInterrupt{false};
std::atomic<bool> gResize{false};
std::atomic<bool> gRestored{true};
int gWakeRead = -1;
int gWakeWrite = -1;
int gTerminalFd = -1;
int gOutputFd = -1;
struct termios gSavedModes;
struct termios gRawModes;

// What puts the terminal's looks back: written on the way out.
char gRestoreBytes[64];
std::size_t gRestoreLength = 0;
// The same after a signal or a crash: CAN first ends any sequence cut off in the middle,
// and the cursor goes below our 25 rows so the shell's prompt does not land inside them.
char gSignalRestoreBytes[96];
std::size_t gSignalRestoreLength = 0;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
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

void wakeWaiter() {
  int saved = errno;
  if (gWakeWrite >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(gWakeWrite, &byte, 1);
  }
  errno = saved;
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
  wakeWaiter();
}

void onTermination(int signo) {
  restoreFromSignal();
  _exit(128 + signo);
}

void onCrash(int signo) {
  restoreFromSignal();
  // The handler was reset on entry; the signal now takes its normal course.
  raise(signo);
}

void install(int signo, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int other : kTerminationSignals)
    sigaddset(&action.sa_mask, other);
  for (int other : kNoticeSignals)
    sigaddset(&action.sa_mask, other);
  action.sa_flags = flags;
  sigaction(signo, &action, nullptr);
}

void restoreDefault(int signo) {
  signal(signo, SIG_DFL);
}

sigset_t heldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kTerminationSignals)
    sigaddset(&set, signo);
  for (int signo : kNoticeSignals)
    sigaddset(&set, signo);
  return set;
}

void copyInto(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text) {
  length = std::min(capacity, text.size());
  std::memcpy(buffer, text.data(), length);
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

bool TerminalSession::begin() {
  if (active_) return true;
  struct termios modes;
  if (tcgetattr(inputFd_, &modes) != 0) return false;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  for (int fd : pipeFds) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  gWakeRead = pipeFds[0];
  gWakeWrite = pipeFds[1];
  gTerminalFd = inputFd_;
  gOutputFd = outputFd_;
  gSavedModes = modes;

  std::string restore = "\x1b[m\x1b[?25h";
  if (linuxConsole()) {
    restore += "\x1b[10]\x1b[11]";  // the bell's own pitch and length again
  } else {
    restore += "\x1b[?2026l";
  }
  copyInto(gRestoreBytes, sizeof gRestoreBytes, gRestoreLength, restore);
  copyInto(gSignalRestoreBytes, sizeof gSignalRestoreBytes, gSignalRestoreLength,
           "\x18" + restore + "\x1b[25H\r\n");

  // Raw input: no echo, no line editing, no flow control, no special Ctrl-V, Ctrl-O, Ctrl-Z
  // or Ctrl-\. The interrupt key stays and raises SIGINT, our Ctrl-Break; NOFLSH keeps the
  // keys typed before it. A break on a serial line counts as an interrupt as well.
  struct termios raw = modes;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_iflag |= BRKINT;
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  gRawModes = raw;

  for (int signo : kNoticeSignals)
    install(signo, onNotice, SA_RESTART);
  for (int signo : kTerminationSignals)
    install(signo, onTermination, 0);
  for (int signo : kCrashSignals)
    install(signo, onCrash, SA_RESETHAND | SA_NODEFER);
  gRestored = false;
  active_ = true;
  if (tcsetattr(inputFd_, TCSANOW, &raw) != 0) {
    end();
    return false;
  }
  // Ask whether the terminal groups a frame's bytes into one update; the answer comes in
  // with the keys. The Linux console would print the question, so it is not asked.
  if (!linuxConsole()) write("\x1b[?2026$p");
  return true;
}

void TerminalSession::end() {
  if (!active_) return;
  active_ = false;
  sigset_t held = heldSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &held, &previous);
  if (!gRestored.exchange(true)) {
    writeAll(outputFd_, gRestoreBytes, gRestoreLength);
    // The keys typed to the program and never read go with it: TCSAFLUSH discards them.
    tcsetattr(inputFd_, TCSAFLUSH, &gSavedModes);
  }
  for (int signo : kNoticeSignals)
    restoreDefault(signo);
  for (int signo : kTerminationSignals)
    restoreDefault(signo);
  for (int signo : kCrashSignals)
    restoreDefault(signo);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(gWakeRead);
  close(gWakeWrite);
  gWakeRead = gWakeWrite = -1;
}

TerminalSize TerminalSession::size() const {
  struct winsize window;
  if (ioctl(outputFd_, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) {
    return TerminalSize{80, 25};  // a terminal that cannot tell is taken to fit
  }
  return TerminalSize{window.ws_col, window.ws_row};
}

void TerminalSession::write(std::string_view bytes) {
  if (bytes.empty()) return;
  sigset_t held = heldSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &held, &previous);
  writeAll(outputFd_, bytes.data(), bytes.size());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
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
  // A terminal's poll waits for the input being handed on, where a read would not.
  pollfd input{inputFd_, POLLIN, 0};
  while (poll(&input, 1, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return (input.revents & POLLIN) != 0;
}

TerminalSession::Readiness TerminalSession::wait(std::optional<std::chrono::microseconds> timeout,
                                                 pollfd* device, bool watchInput) {
  // Not watched for input, the terminal still reports its hangup.
  pollfd fds[3] = {{gWakeRead, POLLIN, 0},
                   {inputFd_, static_cast<short>(watchInput ? POLLIN : 0), 0},
                   {-1, 0, 0}};
  nfds_t count = 2;
  if (device != nullptr) {
    fds[2] = *device;
    fds[2].revents = 0;
    count = 3;
  }
  timespec limit{};
  if (timeout) {
    auto micros = std::max<std::int64_t>(0, timeout->count());
    limit.tv_sec = static_cast<time_t>(micros / 1'000'000);
    limit.tv_nsec = static_cast<long>(micros % 1'000'000 * 1000);
  }
  Readiness readiness;
  if (ppoll(fds, count, timeout ? &limit : nullptr, nullptr) < 0) return readiness;
  if (fds[0].revents != 0) {
    char drain[64];
    while (::read(gWakeRead, drain, sizeof drain) > 0) {
    }
  }
  readiness.input = (fds[1].revents & POLLIN) != 0;
  readiness.hangup = !readiness.input && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (device != nullptr) {
    device->revents = fds[2].revents;
    readiness.device = fds[2].revents;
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
