#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace labelwright {

// A key as the keyboard queue holds it: one byte for a key with a character code, or two
// bytes (0 and the PC scan code) for a key without one.
using KeyText = std::string;

// The function keys F1 to F10, and the PC scan codes they give as keys: 59 to 68.
inline constexpr int kFunctionKeyCount = 10;
inline constexpr std::uint8_t kF1Scan = 59;
// The scan code of F`number`, F1 to F10.
constexpr std::uint8_t functionKeyScan(int number) {
  return static_cast<std::uint8_t>(kF1Scan + number - 1);
}

// Where the interrupt key (Ctrl-Break) is noticed.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;

  // True once for each press of the interrupt key since the last call.
  virtual bool takeInterrupt() = 0;
};

// The raw key events of the platform, in the order they were pressed.
class KeySource : public InterruptSource {
 public:
  // The next key pressed and not yet taken, or nothing; never waits.
  virtual std::optional<KeyText> nextKey() = 0;

  // Blocks, without using the processor, until a key or an interrupt may be waiting.
  virtual void waitForInput() = 0;
};

}  // namespace labelwright
