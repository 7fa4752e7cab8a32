#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace labelwright {

// A key as the keyboard queue holds it: one byte for a key with a character code, or two
// bytes (0 and the PC scan code) for a key without one.
using KeyText = std::string;

// The function keys F1 to F10, and the PC scan codes they give as keys: 59 to 68. With Shift,
// Ctrl and Alt they give the codes from kShiftF1Scan, kCtrlF1Scan and kAltF1Scan on, in the
// same order.
inline constexpr int kFunctionKeyCount = 10;
inline constexpr std::uint8_t kF1Scan = 59;
inline constexpr std::uint8_t kShiftF1Scan = 84;
inline constexpr std::uint8_t kCtrlF1Scan = 94;
inline constexpr std::uint8_t kAltF1Scan = 104;
// The scan code of F`number`, F1 to F10.
constexpr std::uint8_t functionKeyScan(int number) {
  return static_cast<std::uint8_t>(kF1Scan + number - 1);
}

// The PC scan codes of the other keys without a character code. Shift gives the cursor and
// editing keys no code of their own; Alt gives the keypad's centre key none.
inline constexpr std::uint8_t kF11Scan = 133;
inline constexpr std::uint8_t kF12Scan = 134;
inline constexpr std::uint8_t kShiftF11Scan = 135;
inline constexpr std::uint8_t kShiftF12Scan = 136;
inline constexpr std::uint8_t kCtrlF11Scan = 137;
inline constexpr std::uint8_t kCtrlF12Scan = 138;
inline constexpr std::uint8_t kAltF11Scan = 139;
inline constexpr std::uint8_t kAltF12Scan = 140;

inline constexpr std::uint8_t kUpScan = 72;
inline constexpr std::uint8_t kDownScan = 80;
inline constexpr std::uint8_t kLeftScan = 75;
inline constexpr std::uint8_t kRightScan = 77;
inline constexpr std::uint8_t kHomeScan = 71;
inline constexpr std::uint8_t kEndScan = 79;
inline constexpr std::uint8_t kPageUpScan = 73;
inline constexpr std::uint8_t kPageDownScan = 81;
inline constexpr std::uint8_t kInsertScan = 82;
inline constexpr std::uint8_t kDeleteScan = 83;
inline constexpr std::uint8_t kCentreScan = 76;  // the keypad's 5 without Num Lock

inline constexpr std::uint8_t kCtrlUpScan = 141;
inline constexpr std::uint8_t kCtrlDownScan = 145;
inline constexpr std::uint8_t kCtrlLeftScan = 115;
inline constexpr std::uint8_t kCtrlRightScan = 116;
inline constexpr std::uint8_t kCtrlHomeScan = 119;
inline constexpr std::uint8_t kCtrlEndScan = 117;
inline constexpr std::uint8_t kCtrlPageUpScan = 132;
inline constexpr std::uint8_t kCtrlPageDownScan = 118;
inline constexpr std::uint8_t kCtrlInsertScan = 146;
inline constexpr std::uint8_t kCtrlDeleteScan = 147;
inline constexpr std::uint8_t kCtrlCentreScan = 143;

inline constexpr std::uint8_t kAltUpScan = 152;
inline constexpr std::uint8_t kAltDownScan = 160;
inline constexpr std::uint8_t kAltLeftScan = 155;
inline constexpr std::uint8_t kAltRightScan = 157;
inline constexpr std::uint8_t kAltHomeScan = 151;
inline constexpr std::uint8_t kAltEndScan = 159;
inline constexpr std::uint8_t kAltPageUpScan = 153;
inline constexpr std::uint8_t kAltPageDownScan = 161;
inline constexpr std::uint8_t kAltInsertScan = 162;
inline constexpr std::uint8_t kAltDeleteScan = 163;

inline constexpr std::uint8_t kShiftTabScan = 15;
inline constexpr std::uint8_t kCtrlAtScan = 3;  // Ctrl-@, the NUL character

// Alt with a letter or a digit gives the code of the key, by its place on the keyboard: the
// codes of the rows Q to P, A to L and Z to M follow those of their first keys, and so do
// those of Alt with 1 to 0, - and =.
inline constexpr std::uint8_t kAltQScan = 16;
inline constexpr std::uint8_t kAltAScan = 30;
inline constexpr std::uint8_t kAltZScan = 44;
inline constexpr std::uint8_t kAlt1Scan = 120;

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
