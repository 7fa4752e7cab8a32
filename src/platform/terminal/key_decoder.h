#pragma once

// Turns the bytes a terminal sends into key texts: 1 byte for a key with a character code, 2
// bytes (0 and the PC scan code) for the others. Escape sequences are looked up in the table,
// which holds the sequences of every terminal family at once, so the program needs to know
// nothing of the terminal it runs on; an unknown or broken sequence is dropped whole, and so is
// a control string (OSC, DCS, SOS, PM, APC: a terminal's report, or what a pasted file holds),
// up to its end. A report the terminal sends in answer to a question (a CSI sequence with
// private parameters) is no key: it is handed out as it came, for whoever asked.
//
// Bytes are judged by when they arrived: an ESC with nothing after it within the escape time
// is the ESC key, even when the next bytes are read together with it much later. Bytes that
// the terminal already held when others were read arrived together with them, however late
// they are read: after `holdPending`, what waits at the end of a read waits for them.
//
// The interrupt key's byte, once set, is no key: wherever it stands, inside a sequence too, it
// is taken out of the bytes and counts as an interrupt from the moment it is fed, ahead of
// every key still queued, as the terminal's own interrupt character would have been.
//
// The queue of keys holds at most kMaxKeys, two bytes each; the reader feeds only what
// `roomFor` allows and leaves the rest in the terminal.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/key_source.h"

namespace labelwright {

// The families of terminals whose key sequences differ; the rest of their sequences are
// shared.
enum class TerminalFamily : std::uint8_t {
  Xterm = 1,        // xterm and the many terminals that follow it
  Vt220 = 2,        // DEC VT220 and its emulations
  Rxvt = 4,         // rxvt and urxvt
  Linux = 8,        // the Linux console
  Multiplexer = 16  // GNU screen and tmux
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

// The whole table, for checking. Where two rows hold the same bytes, the first row wins, and
// the two are of different families. The table's only such rows are rxvt's Shift-F1 to
// Shift-F10, which come after the others: its Shift-F1 and Shift-F2 send what the other
// families send for F11 and F12, and its Shift-F3 to Shift-F10 what the Linux console and the
// VT220 send for Shift-F1 to Shift-F8, so on rxvt they are read as those keys. The program
// ignores all of them, and F1 to F10 are the same on every family.
std::span<const KeySequence> keySequences();

// The key the table gives `bytes`, by the first row that holds exactly those bytes.
std::optional<KeyCode> lookUpSequence(std::string_view bytes);

class KeyDecoder {
 public:
  using Duration = std::chrono::microseconds;
  static constexpr Duration kEscapeTime{25000};
  // How long the rest of a longer sequence, of a control string or of a UTF-8 character may
  // take.
  static constexpr Duration kSequenceTime{100000};
  // A megabyte of pasted text fits, in 2 MiB.
  static constexpr std::size_t kMaxKeys = std::size_t{1} << 20;
  // A control string still unfinished after this many bytes is taken to be broken: it is
  // dropped, and what follows is read as keys again. No terminal report is nearly as long.
  static constexpr std::size_t kMaxStringLength = 65536;

  // Bytes that arrived from the terminal at time `now`. What was waiting for more and whose
  // time was up before `now` is settled first, as if it had been settled on time, unless the
  // terminal held more when the last bytes were fed (`holdPending`). Needs
  // `roomFor(bytes.size())`.
  void feed(std::string_view bytes, Duration now);
  // Settles a waiting ESC, unfinished sequence or control string whose time is up at `now`.
  void expire(Duration now);
  // When the bytes waiting for more will be settled, if any wait and no more are held.
  std::optional<Duration> deadline() const;
  // Whether `bytes` more bytes can be fed without passing kMaxKeys; a byte gives at most one
  // key.
  bool roomFor(std::size_t bytes) const;

  bool hasKey() const { return !keys_.empty(); }
  std::optional<KeyText> takeKey();

  // The byte the interrupt key sends; none, and that byte is an ordinary key.
  void setInterruptByte(std::optional<char> byte) { interruptByte_ = byte; }
  // Whether the interrupt key's byte has been fed since the last `takeInterrupt`.
  bool interruptPending() const { return interrupted_; }
  bool takeInterrupt() { return std::exchange(interrupted_, false); }

  // The terminal held more after the bytes fed last: what waits at their end waits for the
  // rest, with no deadline, until the next bytes are fed.
  void holdPending() { moreHeld_ = true; }

  // A report the terminal sent (a CSI sequence with private parameters, such as an answer to
  // a question about its modes), in the order they came; never a key.
  std::optional<std::string> takeReport();

 private:
  // Decodes the bytes waiting; `final` when their time is up and nothing more will join.
  void decode(bool final);
  // Decodes what stands at the start of `bytes` and returns the bytes used, or 0 when it
  // must wait for more.
  std::size_t decodeOne(std::string_view bytes, bool final);
  std::size_t decodeEscape(std::string_view bytes, bool final);
  // What is not yet a whole sequence waits for more, and once its time is up is settled as it
  // stands: ESC alone is the ESC key, ESC and a character the Alt key with it, more is dropped.
  std::size_t settleUnfinished(std::string_view bytes, bool final);
  std::size_t decodeUtf8(std::string_view bytes, bool final);
  // Drops the bytes of the control string begun, up to its end.
  std::size_t skipString(std::string_view bytes, bool final);
  void addKey(std::optional<KeyCode> key);
  void addReport(std::string_view report);

  std::optional<char> interruptByte_;
  bool interrupted_ = false;
  std::string pending_;
  Duration lastArrival_{0};
  bool moreHeld_ = false;
  // The introducer of the control string being dropped, or 0; and how many of its bytes have
  // been dropped.
  char stringIntroducer_ = 0;
  std::size_t stringLength_ = 0;
  std::deque<KeyCode> keys_;
  std::deque<std::string> reports_;
};

}  // namespace labelwright
