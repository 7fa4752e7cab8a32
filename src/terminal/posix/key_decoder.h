#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "terminal/key_source.h"

namespace labelwright {

// The families of terminals whose key sequences differ; the rest of their sequences are
// shared.
enum class TerminalFamily : std::uint8_t {
  Xterm = 1,   // xterm and the many terminals that follow it
  Vt220 = 2,   // DEC VT220 and its emulations
  Rxvt = 4,    // rxvt and urxvt
  Linux = 8,   // the Linux console
  Screen = 16  // screen and tmux
};

// The key a sequence stands for: a character code, or a PC scan code for a key without one.
struct KeyCode {
  std::uint8_t character = 0;  // the key's character code, or 0 for a key with a scan code only
  std::uint8_t scan = 0;
};

// One row of the key table: the bytes a key sends on the terminals of `families` (a set of
// TerminalFamily bits), and the key.
struct KeySequence {
  std::string_view bytes;
  std::uint8_t families;
  KeyCode key;
};

// The whole table, for checking. Where two rows hold the same bytes (rxvt's Shift-F1 and
// Shift-F2 are F11 and F12 elsewhere), the first row wins; both keys are ones the program
// ignores, and F1 to F10 are the same on every family.
std::span<const KeySequence> keySequences();

// The key the table gives `bytes`, by the first row that holds exactly those bytes.
std::optional<KeyCode> lookUpSequence(std::string_view bytes);

// Turns the bytes a terminal sends into key texts: 1 byte for a key with a character code, 2
// bytes (0 and the PC scan code) for the others. Escape sequences are looked up in the table,
// which holds the sequences of every terminal family at once, so the program needs to know
// nothing of the terminal it runs on; an unknown or broken sequence is dropped whole.
//
// Bytes are judged by when they arrived: an ESC with nothing after it within the escape time
// is the ESC key, even when the next bytes are read together with it much later.
class KeyDecoder {
 public:
  using Duration = std::chrono::microseconds;
  static constexpr Duration kEscapeTime{25000};
  // How long the rest of a longer sequence, or of a UTF-8 character, may take.
  static constexpr Duration kSequenceTime{100000};

  // Bytes that arrived from the terminal at time `now`. What was waiting for more and whose
  // time was up before `now` is settled first, as if it had been settled on time.
  void feed(std::string_view bytes, Duration now);
  // Settles a waiting ESC or unfinished sequence whose time is up at `now`.
  void expire(Duration now);
  // When the bytes waiting for more will be settled, if any wait.
  std::optional<Duration> deadline() const;

  bool hasKey() const { return !keys_.empty(); }
  std::optional<KeyText> takeKey();

  // Whether the terminal has answered that it supports synchronized updates.
  bool synchronizedUpdateReported() const { return synchronizedUpdate_; }

 private:
  // Decodes the bytes waiting; `final` when their time is up and nothing more will join.
  void decode(bool final);
  // Decodes what stands at the start of `pending_` and returns the bytes used, or 0 when
  // it must wait for more.
  std::size_t decodeOne(bool final);
  std::size_t decodeEscape(bool final);
  std::size_t decodeUtf8(bool final);
  void settleSequence(std::string_view sequence);

  std::string pending_;
  Duration pendingSince_{0};
  std::deque<KeyText> keys_;
  bool synchronizedUpdate_ = false;
};

}  // namespace labelwright
