#pragma once

#include <chrono>

namespace labelwright {

// The tone of every beep: 800 Hz for 0.2197 s.
inline constexpr int kToneFrequency = 800;  // Hz
inline constexpr std::chrono::microseconds kToneLength{219700};

// The speaker: `start` begins the tone and returns at once; the tone ends by itself after
// kToneLength. `stop` silences a tone that is still sounding.
class Tone {
 public:
  virtual ~Tone() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};

}  // namespace labelwright
