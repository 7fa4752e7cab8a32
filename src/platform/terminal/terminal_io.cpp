#include "platform/terminal/terminal_io.h"

#include <poll.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace labelwright {

TerminalIo::TerminalIo(TerminalSession& session)
    : session_(session),
      renderer_(RendererOptions{session.linuxConsole(), false}),
      size_(session.size()) {}

bool TerminalIo::begin() {
  if (!session_.begin(renderer_.restoreSequence(), renderer_.restoreAfterSignalSequence())) {
    return false;
  }
  decoder_.setInterruptByte(session_.interruptKey());
  session_.write(renderer_.startSequence(size_.columns, size_.rows));
  return true;
}

void TerminalIo::ringBell() {
  session_.write(TerminalRenderer::bell());
}

void TerminalIo::show(const ScreenGrid& cells, const CursorState& cursor) {
  cells_ = cells;
  cursor_ = cursor;
  hasFrame_ = true;
  takeResize();
  if (!largeEnough()) {
    // Too small from the start, or the notice of a shrink has been painted over since.
    if (!noticeShown_) showNotice();
    wait(Until::LargeEnough, std::nullopt);
    return;  // growing back has painted the frame
  }
  paintFrame();
}

void TerminalIo::paintFrame() {
  session_.write(renderer_.render(cells_, cursor_));
  noticeShown_ = false;
}

std::optional<KeyText> TerminalIo::nextKey() {
  return decoder_.takeKey();
}

bool TerminalIo::takeInterrupt() {
  // The interrupt key read among the keys, and SIGINT from elsewhere: both are taken, once.
  const bool typed = decoder_.takeInterrupt();
  const bool signalled = session_.takeInterrupt();
  return typed || signalled;
}

void TerminalIo::waitForInput() {
  wait(Until::KeyOrInterrupt, std::nullopt);
}

Clock::Duration TerminalIo::now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void TerminalIo::sleepFor(Duration duration) {
  if (duration > Duration::zero()) wait(Until::Deadline, now() + duration);
}

int TerminalIo::waitFor(int fd, short events, std::chrono::milliseconds timeout) {
  std::optional<Duration> deadline;
  if (timeout >= std::chrono::milliseconds::zero()) deadline = now() + timeout;
  if (fd < 0) {
    wait(Until::Deadline, deadline);
    return 0;
  }
  pollfd device{fd, events, 0};
  return wait(Until::Deadline, deadline, &device) != 0 ? 1 : 0;
}

// One round of a wait: what ends it, the errand when it is due, then one wait in the terminal
// for the earliest of the times that matter and for the one descriptor watched, and what came
// in meanwhile taken in.
short TerminalIo::wait(Until until, std::optional<Duration> deadline, pollfd* device) {
  for (;;) {
    const Duration current = now();
    decoder_.expire(current);
    if (reached(until)) return 0;
    // A wait whose time is up still takes in what the terminal holds, with one look.
    const bool lastLook = deadline && current >= *deadline;
    if (std::optional<Duration> due = errandDue(); due && *due <= current) {
      runErrand();
      continue;
    }
    // The terminal watches one descriptor besides itself: the device waited for, or else the
    // one the errand waits on (see Errand).
    pollfd errandReady = errandWatch();
    pollfd* watched = device != nullptr ? device : errandReady.fd >= 0 ? &errandReady : nullptr;
    std::optional<Duration> timeout;
    if (std::optional<Duration> wakeAt = wakeTime(until, deadline)) {
      timeout = std::max(Duration::zero(), *wakeAt - current);
    }
    // With the key queue full the rest stays in the terminal, which then is not watched for
    // input (it would wake the wait at once, again and again), only for its hangup.
    const TerminalSession::Readiness ready =
        session_.wait(timeout, watched, decoder_.roomFor(TerminalSession::kReadSize));
    takeWhatCame(ready);
    if (watched == &errandReady) {
      if (ready.device != 0) runErrand();
      if (lastLook) return 0;
      continue;
    }
    if (ready.device != 0 || lastLook) return ready.device;
  }
}

bool TerminalIo::reached(Until until) const {
  switch (until) {
    case Until::Deadline:
      return false;
    case Until::KeyOrInterrupt:
      return decoder_.hasKey() || decoder_.interruptPending() || session_.interruptPending();
    case Until::LargeEnough:
      return largeEnough();
  }
  return false;
}

std::optional<Clock::Duration> TerminalIo::errandDue() const {
  // A wait inside the errand's run does not run it again.
  if (errand_ == nullptr || runningErrand_) return std::nullopt;
  return errand_->dueAt();
}

pollfd TerminalIo::errandWatch() const {
  if (errand_ == nullptr || runningErrand_) return pollfd{-1, 0, 0};
  return pollfd{errand_->readyFd(), errand_->readyEvents(), 0};
}

std::optional<Clock::Duration> TerminalIo::wakeTime(Until until,
                                                    std::optional<Duration> deadline) const {
  std::optional<Duration> wakeAt = deadline;
  auto wakeBy = [&wakeAt](Duration due) { wakeAt = wakeAt ? std::min(*wakeAt, due) : due; };
  if (std::optional<Duration> due = errandDue()) wakeBy(*due);
  // Waiting for a key, a lone ESC must become the ESC key when its time is up.
  if (std::optional<Duration> due = decoder_.deadline(); due && until == Until::KeyOrInterrupt) {
    wakeBy(*due);
  }
  return wakeAt;
}

void TerminalIo::takeWhatCame(const TerminalSession::Readiness& ready) {
  if (ready.hangup) session_.exitAfterHangup();
  if (ready.input) takeInput();
  takeResize();
}

void TerminalIo::runErrand() {
  ReentryGuard running(runningErrand_);
  errand_->run();
}

void TerminalIo::takeInput() {
  std::string bytes = session_.read();
  if (bytes.empty()) session_.exitAfterHangup();
  // A read may end inside a sequence while the terminal holds its rest, which came with it:
  // held, the rest joins it whenever it is read, not judged by the time between the reads.
  // The keys before it can be taken meanwhile, so the program goes on with a long paste as it
  // comes in; an interrupt key typed behind the paste then finds it busy with the paste
  // (beeping in a field, say) rather than about to take its first key. Only bytes left waiting
  // at the end of the read care whether more is held, so only then is the terminal asked: a
  // key typed alone costs no more than its read.
  decoder_.feed(bytes, now());
  if (decoder_.deadline() && session_.holdsInput()) decoder_.holdPending();
  while (std::optional<std::string> report = decoder_.takeReport())
    renderer_.takeReport(*report);
}

void TerminalIo::takeResize() {
  if (!session_.takeResize()) return;
  size_ = session_.size();
  // The terminal may have been cleared or overwritten (a resize, a continue after a stop):
  // the whole frame is painted again.
  renderer_.invalidate();
  if (!hasFrame_) return;
  if (largeEnough()) {
    paintFrame();
  } else {
    showNotice();
  }
}

bool TerminalIo::largeEnough() const {
  return size_.columns >= kScreenColumns && size_.rows >= kScreenRows;
}

void TerminalIo::showNotice() {
  const std::string needed = std::to_string(kScreenColumns) + " x " + std::to_string(kScreenRows);
  std::string notice = "Labelwright needs " + needed + ", this terminal is " +
                       std::to_string(size_.columns) + " x " + std::to_string(size_.rows) + ".";
  const auto columns = static_cast<std::size_t>(size_.columns);
  // What to do, where the line has room for it: the terminal has not grown on the request of
  // the start (or not yet), or has been made smaller since.
  constexpr std::string_view kHint = " Please enlarge the window.";
  if (notice.size() + kHint.size() <= columns) {
    notice += kHint;
  } else if (notice.size() > columns) {
    notice = "Needs " + needed;
    notice.resize(std::min(notice.size(), columns));
  }
  session_.write(renderer_.notice(notice));
  noticeShown_ = true;
}

}  // namespace labelwright
