#pragma once

#include "terminal/key_source.h"
#include "terminal/posix/key_decoder.h"
#include "terminal/posix/terminal_display.h"
#include "terminal/posix/terminal_session.h"

namespace labelwright {

// The keys typed on the terminal, decoded as they are read; the interrupt key is the
// Ctrl-Break.
class TerminalKeys : public KeySource {
 public:
  TerminalKeys(TerminalSession& session, TerminalDisplay& display);

  std::optional<KeyText> nextKey() override;
  bool takeInterrupt() override;
  void waitForInput() override;

 private:
  // Feeds what the terminal has sent to the decoder; returns the number of bytes.
  std::size_t readInput();

  TerminalSession& session_;
  TerminalDisplay& display_;
  KeyDecoder decoder_;
  bool synchronizedUpdate_ = false;
};

}  // namespace labelwright
