#pragma once

#include "platform/terminal/terminal_session.h"
#include "terminal/tone.h"

namespace labelwright {

// The terminal's bell. The Linux console can be told the bell's pitch and length, so there
// it sounds the 800 Hz tone of 0.22 s; elsewhere it is whatever bell the terminal has.
class TerminalTone : public Tone {
 public:
  explicit TerminalTone(TerminalSession& session);

  void start() override;
  // A bell once rung cannot be called back; it is short enough to end by itself.
  void stop() override {}

 private:
  TerminalSession& session_;
};

}  // namespace labelwright
