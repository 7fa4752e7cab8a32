#pragma once

#include "platform/terminal/terminal_io.h"
#include "terminal/tone.h"

namespace labelwright {

// The terminal's bell. The Linux console has been given the tone's pitch and length, so there
// it sounds the 800 Hz tone of 0.22 s; elsewhere it is whatever bell the terminal has.
class TerminalTone : public Tone {
 public:
  explicit TerminalTone(TerminalIo& terminal) : terminal_(terminal) {}

  void start() override { terminal_.ringBell(); }
  // A bell once rung cannot be called back; it is short enough to end by itself.
  void stop() override {}

 private:
  TerminalIo& terminal_;
};

}  // namespace labelwright
