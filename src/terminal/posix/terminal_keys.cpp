#include "terminal/posix/terminal_keys.h"

#include <chrono>

namespace labelwright {
namespace {

KeyDecoder::Duration now() {
  return std::chrono::duration_cast<KeyDecoder::Duration>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

TerminalKeys::TerminalKeys(TerminalSession& session, TerminalDisplay& display)
    : session_(session), display_(display), decoder_() {}

std::size_t TerminalKeys::readInput() {
  std::string bytes = session_.readAvailable();
  decoder_.feed(bytes, now());
  decoder_.expire(now());
  if (!synchronizedUpdate_ && decoder_.synchronizedUpdateReported()) {
    synchronizedUpdate_ = true;
    display_.enableSynchronizedUpdate();
  }
  return bytes.size();
}

std::optional<KeyText> TerminalKeys::nextKey() {
  if (!decoder_.hasKey()) readInput();
  return decoder_.takeKey();
}

bool TerminalKeys::takeInterrupt() {
  return session_.takeInterrupt();
}

void TerminalKeys::waitForInput() {
  for (;;) {
    readInput();
    if (decoder_.hasKey() || session_.interruptPending()) return;
    // A lone ESC waits only until its time is up; then it is the ESC key.
    std::optional<KeyDecoder::Duration> timeout;
    if (std::optional<KeyDecoder::Duration> deadline = decoder_.deadline()) {
      timeout = *deadline - now();
    }
    TerminalSession::Wake wake = session_.wait(timeout);
    // Readable with nothing to read is the end of the terminal's input.
    if (wake == TerminalSession::Wake::Hangup ||
        (wake == TerminalSession::Wake::Input && readInput() == 0)) {
      session_.exitAfterHangup();
    }
    display_.checkResize();
  }
}

}  // namespace labelwright
