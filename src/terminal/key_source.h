#pragma once

#include <optional>
#include <string>

namespace labelwright {

// A key as the keyboard queue holds it: one byte for a key with a character code, or two
// bytes (0 and the PC scan code) for a key without one. F1 to F10 are 0 and 59 to 68.
using KeyText = std::string;

// The raw key events of the platform, in the order they were pressed.
class KeySource {
 public:
  virtual ~KeySource() = default;

  // The next key pressed and not yet taken, or nothing; never waits.
  virtual std::optional<KeyText> nextKey() = 0;

  // True once for each press of the interrupt key (Ctrl-Break) since the last call.
  virtual bool takeInterrupt() = 0;

  // Blocks, without using the processor, until a key or an interrupt may be waiting.
  virtual void waitForInput() = 0;
};

}  // namespace labelwright
