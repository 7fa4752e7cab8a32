#pragma once

namespace labelwright {

// The speaker: `start` begins the 800 Hz tone and returns at once; the tone ends by itself
// after about 0.22 s. `stop` silences a tone that is still sounding.
class Tone {
 public:
  virtual ~Tone() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};

}  // namespace labelwright
