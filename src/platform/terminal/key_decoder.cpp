#include "platform/terminal/key_decoder.h"

#include <array>
#include <cassert>
#include <charconv>
#include <vector>

#include "platform/terminal/cp437.h"

namespace labelwright {
namespace {

using Key = KeyCode;

// A CSI sequence with private parameters is a terminal's report, never a key.
constexpr std::string_view kReportStart = "\x1b[?";
constexpr std::size_t kMaxReports = 16;

constexpr Key scan(std::uint8_t code) {
  return Key{0, code};
}
constexpr Key character(char code) {
  return Key{static_cast<std::uint8_t>(code), 0};
}

// The PC's scan codes of F1 with Shift, with Ctrl and with Alt; those of F2 to F10 follow in
// order, as the plain ones follow kF1Scan.
constexpr std::uint8_t kShiftF1Scan = 84;
constexpr std::uint8_t kCtrlF1Scan = 94;
constexpr std::uint8_t kAltF1Scan = 104;

constexpr std::uint8_t nthScan(std::uint8_t first, int number) {
  return static_cast<std::uint8_t>(first + number - 1);
}
// F`number`, 1 to 10, alone, with Shift and with Ctrl.
constexpr Key functionKey(int number) {
  return scan(functionKeyScan(number));
}
constexpr Key shiftedFunctionKey(int number) {
  return scan(nthScan(kShiftF1Scan, number));
}
constexpr Key ctrlFunctionKey(int number) {
  return scan(nthScan(kCtrlF1Scan, number));
}

constexpr std::uint8_t X = static_cast<std::uint8_t>(TerminalFamily::Xterm);
constexpr std::uint8_t V = static_cast<std::uint8_t>(TerminalFamily::Vt220);
constexpr std::uint8_t R = static_cast<std::uint8_t>(TerminalFamily::Rxvt);
constexpr std::uint8_t L = static_cast<std::uint8_t>(TerminalFamily::Linux);
constexpr std::uint8_t S = static_cast<std::uint8_t>(TerminalFamily::Screen);
constexpr std::uint8_t kAll = X | V | R | L | S;
constexpr std::uint8_t kNotRxvt = X | V | L | S;

// The sequences the terminal families send for the keys without a character code, one row
// a key. Modified keys in the xterm form (CSI 1;5A, CSI 15;2~) are not listed: they are
// their unmodified row plus a modifier (see kModifiedScans).
constexpr KeySequence kKeySequences[] = {
    // F1 to F4: SS3 P to S from xterm, screen, the VT220's PF keys
    {"\x1bOP", kAll, functionKey(1)},
    {"\x1bOQ", kAll, functionKey(2)},
    {"\x1bOR", kAll, functionKey(3)},
    {"\x1bOS", kAll, functionKey(4)},
    // F1 to F5 as rxvt and the older xterm send them
    {"\x1b[11~", kAll, functionKey(1)},
    {"\x1b[12~", kAll, functionKey(2)},
    {"\x1b[13~", kAll, functionKey(3)},
    {"\x1b[14~", kAll, functionKey(4)},
    {"\x1b[15~", kAll, functionKey(5)},
    // F1 to F5 on the Linux console
    {"\x1b[[A", L, functionKey(1)},
    {"\x1b[[B", L, functionKey(2)},
    {"\x1b[[C", L, functionKey(3)},
    {"\x1b[[D", L, functionKey(4)},
    {"\x1b[[E", L, functionKey(5)},
    // F6 to F10 everywhere
    {"\x1b[17~", kAll, functionKey(6)},
    {"\x1b[18~", kAll, functionKey(7)},
    {"\x1b[19~", kAll, functionKey(8)},
    {"\x1b[20~", kAll, functionKey(9)},
    {"\x1b[21~", kAll, functionKey(10)},
    // F11 and F12; rxvt sends these for Shift-F1 and Shift-F2
    {"\x1b[23~", kNotRxvt, scan(133)},
    {"\x1b[24~", kNotRxvt, scan(134)},
    // F13 to F20, which the Linux console and the VT220 send for Shift-F1 to Shift-F8
    {"\x1b[25~", kNotRxvt, shiftedFunctionKey(1)},
    {"\x1b[26~", kNotRxvt, shiftedFunctionKey(2)},
    {"\x1b[28~", kNotRxvt, shiftedFunctionKey(3)},
    {"\x1b[29~", kNotRxvt, shiftedFunctionKey(4)},
    {"\x1b[31~", kNotRxvt, shiftedFunctionKey(5)},
    {"\x1b[32~", kNotRxvt, shiftedFunctionKey(6)},
    {"\x1b[33~", kNotRxvt, shiftedFunctionKey(7)},
    {"\x1b[34~", kNotRxvt, shiftedFunctionKey(8)},
    // rxvt: Shift-F1 to Shift-F10
    {"\x1b[23~", R, shiftedFunctionKey(1)},
    {"\x1b[24~", R, shiftedFunctionKey(2)},
    {"\x1b[25~", R, shiftedFunctionKey(3)},
    {"\x1b[26~", R, shiftedFunctionKey(4)},
    {"\x1b[28~", R, shiftedFunctionKey(5)},
    {"\x1b[29~", R, shiftedFunctionKey(6)},
    {"\x1b[31~", R, shiftedFunctionKey(7)},
    {"\x1b[32~", R, shiftedFunctionKey(8)},
    {"\x1b[33~", R, shiftedFunctionKey(9)},
    {"\x1b[34~", R, shiftedFunctionKey(10)},
    // rxvt: Ctrl-F1 to Ctrl-F10 (with Shift as well they end in @)
    {"\x1b[11^", R, ctrlFunctionKey(1)},
    {"\x1b[12^", R, ctrlFunctionKey(2)},
    {"\x1b[13^", R, ctrlFunctionKey(3)},
    {"\x1b[14^", R, ctrlFunctionKey(4)},
    {"\x1b[15^", R, ctrlFunctionKey(5)},
    {"\x1b[17^", R, ctrlFunctionKey(6)},
    {"\x1b[18^", R, ctrlFunctionKey(7)},
    {"\x1b[19^", R, ctrlFunctionKey(8)},
    {"\x1b[20^", R, ctrlFunctionKey(9)},
    {"\x1b[21^", R, ctrlFunctionKey(10)},
    {"\x1b[11@", R, ctrlFunctionKey(1)},
    {"\x1b[12@", R, ctrlFunctionKey(2)},
    {"\x1b[13@", R, ctrlFunctionKey(3)},
    {"\x1b[14@", R, ctrlFunctionKey(4)},
    {"\x1b[15@", R, ctrlFunctionKey(5)},
    {"\x1b[17@", R, ctrlFunctionKey(6)},
    {"\x1b[18@", R, ctrlFunctionKey(7)},
    {"\x1b[19@", R, ctrlFunctionKey(8)},
    {"\x1b[20@", R, ctrlFunctionKey(9)},
    {"\x1b[21@", R, ctrlFunctionKey(10)},
    // Cursor keys, in normal and in application cursor mode
    {"\x1b[A", kAll, scan(72)},
    {"\x1b[B", kAll, scan(80)},
    {"\x1b[C", kAll, scan(77)},
    {"\x1b[D", kAll, scan(75)},
    {"\x1bOA", kAll, scan(72)},
    {"\x1bOB", kAll, scan(80)},
    {"\x1bOC", kAll, scan(77)},
    {"\x1bOD", kAll, scan(75)},
    // rxvt: Shift (no scan code of its own) and Ctrl with the cursor keys
    {"\x1b[a", R, scan(72)},
    {"\x1b[b", R, scan(80)},
    {"\x1b[c", R, scan(77)},
    {"\x1b[d", R, scan(75)},
    {"\x1bOa", R, scan(141)},
    {"\x1bOb", R, scan(145)},
    {"\x1bOc", R, scan(116)},
    {"\x1bOd", R, scan(115)},
    // Home and End: xterm's two modes, then Find and Select of the VT220 keypad, which the
    // Linux console and screen send, then rxvt's
    {"\x1b[H", kAll, scan(71)},
    {"\x1b[F", kAll, scan(79)},
    {"\x1bOH", kAll, scan(71)},
    {"\x1bOF", kAll, scan(79)},
    {"\x1b[1~", kAll, scan(71)},
    {"\x1b[4~", kAll, scan(79)},
    {"\x1b[7~", kAll, scan(71)},
    {"\x1b[8~", kAll, scan(79)},
    // Insert, Delete, Page Up, Page Down
    {"\x1b[2~", kAll, scan(82)},
    {"\x1b[3~", kAll, scan(83)},
    {"\x1b[5~", kAll, scan(73)},
    {"\x1b[6~", kAll, scan(81)},
    // rxvt: the same six keys with Ctrl (^) and with Shift ($)
    {"\x1b[2^", R, scan(146)},
    {"\x1b[3^", R, scan(147)},
    {"\x1b[5^", R, scan(132)},
    {"\x1b[6^", R, scan(118)},
    {"\x1b[7^", R, scan(119)},
    {"\x1b[8^", R, scan(117)},
    {"\x1b[2$", R, scan(82)},
    {"\x1b[3$", R, scan(83)},
    {"\x1b[5$", R, scan(73)},
    {"\x1b[6$", R, scan(81)},
    {"\x1b[7$", R, scan(71)},
    {"\x1b[8$", R, scan(79)},
    // The keypad's centre key without Num Lock
    {"\x1b[E", kAll, scan(76)},
    {"\x1bOE", kAll, scan(76)},
    {"\x1b[G", L, scan(76)},
    // Shift-Tab
    {"\x1b[Z", kAll, scan(15)},
    // The keypad in application keypad mode types what its keys show
    {"\x1bOM", kAll, character('\r')},
    {"\x1bOX", kAll, character('=')},
    {"\x1bOj", kAll, character('*')},
    {"\x1bOk", kAll, character('+')},
    {"\x1bOl", kAll, character(',')},
    {"\x1bOm", kAll, character('-')},
    {"\x1bOn", kAll, character('.')},
    {"\x1bOo", kAll, character('/')},
    {"\x1bOp", kAll, character('0')},
    {"\x1bOq", kAll, character('1')},
    {"\x1bOr", kAll, character('2')},
    {"\x1bOs", kAll, character('3')},
    {"\x1bOt", kAll, character('4')},
    {"\x1bOu", kAll, character('5')},
    {"\x1bOv", kAll, character('6')},
    {"\x1bOw", kAll, character('7')},
    {"\x1bOx", kAll, character('8')},
    {"\x1bOy", kAll, character('9')},
};

// The PC scan codes of a key alone and with Shift, Ctrl or Alt.
struct ModifiedScans {
  std::uint8_t plain, shift, ctrl, alt;
};

// F`number` alone and with each modifier.
constexpr ModifiedScans functionKeyScans(int number) {
  return {functionKeyScan(number), nthScan(kShiftF1Scan, number), nthScan(kCtrlF1Scan, number),
          nthScan(kAltF1Scan, number)};
}

constexpr ModifiedScans kModifiedScans[] = {
    functionKeyScans(1), functionKeyScans(2),  functionKeyScans(3),  functionKeyScans(4),
    functionKeyScans(5), functionKeyScans(6),  functionKeyScans(7),  functionKeyScans(8),
    functionKeyScans(9), functionKeyScans(10), {133, 135, 137, 139}, {134, 136, 138, 140},
    {72, 72, 141, 152},  {80, 80, 145, 160},   {75, 75, 115, 155},   {77, 77, 116, 157},
    {71, 71, 119, 151},  {79, 79, 117, 159},   {73, 73, 132, 153},   {81, 81, 118, 161},
    {82, 82, 146, 162},  {83, 83, 147, 163},   {76, 76, 143, 76},
};

// Alt with a letter or digit arrives as ESC and the character; the PC gives the scan code of
// the key, by its place on the keyboard.
struct KeyboardRow {
  std::string_view keys;
  std::uint8_t firstScan;
};

constexpr KeyboardRow kKeyboardRows[] = {
    {"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}, {"1234567890-=", 120}};

std::optional<std::uint8_t> altScan(char key) {
  if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
  for (const KeyboardRow& row : kKeyboardRows) {
    if (std::size_t at = row.keys.find(key); at != std::string_view::npos) {
      return static_cast<std::uint8_t>(row.firstScan + at);
    }
  }
  return std::nullopt;
}

constexpr char kEsc = '\x1b';
constexpr char kBel = '\a';
constexpr char kCan = '\x18';
constexpr char kSub = '\x1a';

// The control strings: ESC, the introducer, then any bytes up to the string terminator ESC
// backslash. CAN and SUB cancel a string, and an ESC that is not the terminator begins the
// next sequence, which ends the string as well.
struct ControlString {
  char introducer;
  bool endsAtBel;
};

constexpr ControlString kControlStrings[] = {
    {']', true},   // OSC, operating system command; BEL ends it too, as xterm has it
    {'P', false},  // DCS, device control string
    {'X', false},  // SOS, start of string
    {'^', false},  // PM, privacy message
    {'_', false},  // APC, application program command
};

const ControlString* controlString(char introducer) {
  for (const ControlString& string : kControlStrings) {
    if (string.introducer == introducer) return &string;
  }
  return nullptr;
}

// ESC and a control string's introducer with nothing after them yet: the Alt key with that
// character, unless the string's body follows within the escape time.
bool stringIntroducerAlone(std::string_view bytes) {
  return bytes.size() == 2 && bytes[0] == kEsc && controlString(bytes[1]) != nullptr;
}

KeyText keyText(Key key) {
  if (key.character != 0) return KeyText(1, static_cast<char>(key.character));
  return KeyText{'\0', static_cast<char>(key.scan)};
}

bool inRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// The shape of an escape sequence at the start of the bytes, by the ECMA-48 grammar.
struct Shape {
  enum Kind { Incomplete, Complete, Broken } kind;
  std::size_t length;  // Complete: the sequence; Broken: the bytes to drop
};

Shape shapeOf(std::string_view p) {
  auto run = [&p](std::size_t i, unsigned char low, unsigned char high) {
    while (i < p.size() && inRange(static_cast<unsigned char>(p[i]), low, high))
      ++i;
    return i;
  };
  auto finish = [&p](std::size_t i, unsigned char low, unsigned char high) {
    if (i == p.size()) return Shape{Shape::Incomplete, 0};
    if (inRange(static_cast<unsigned char>(p[i]), low, high)) return Shape{Shape::Complete, i + 1};
    return Shape{Shape::Broken, i};
  };
  if (p.size() < 2) return Shape{Shape::Incomplete, 0};
  unsigned char introducer = static_cast<unsigned char>(p[1]);
  if (introducer == '[') {
    // The Linux console's F1 to F5 put a second [ where the grammar has the final byte.
    if (p.size() >= 3 && p[2] == '[') return finish(3, 0x40, 0x7E);
    return finish(run(run(2, 0x30, 0x3F), 0x20, 0x2F), 0x40, 0x7E);
  }
  if (introducer == 'O') return finish(run(2, 0x30, 0x3F), 0x40, 0x7E);
  if (inRange(introducer, 0x20, 0x2F)) return finish(run(2, 0x20, 0x2F), 0x30, 0x7E);
  return Shape{Shape::Complete, 2};
}

// The numbers between the introducer and the final byte of a sequence.
std::vector<int> parametersOf(std::string_view body) {
  std::vector<int> numbers;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find(';', start);
    if (end == std::string_view::npos) end = body.size();
    int value = 0;
    std::string_view part = body.substr(start, end - start);
    auto [rest, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || rest != part.data() + part.size()) return {};
    numbers.push_back(value);
    start = end + 1;
  }
  return numbers;
}

}  // namespace

std::span<const KeySequence> keySequences() {
  return kKeySequences;
}

std::optional<KeyCode> lookUpSequence(std::string_view bytes) {
  for (const KeySequence& row : kKeySequences) {
    if (row.bytes == bytes) return row.key;
  }
  return std::nullopt;
}

void KeyDecoder::feed(std::string_view bytes, Duration now) {
  if (bytes.empty()) return;
  assert(roomFor(bytes.size()));
  expire(now);  // nothing, when these bytes were held with the last ones
  // The interrupt key's byte is no key, but it came when the bytes around it came: what waits
  // is timed from its arrival as from any other byte's.
  if (interruptByte_ && bytes.find(*interruptByte_) != std::string_view::npos) {
    interrupted_ = true;
    for (char byte : bytes) {
      if (byte != *interruptByte_) pending_.push_back(byte);
    }
  } else {
    pending_ += bytes;
  }
  lastArrival_ = now;
  moreHeld_ = false;
  decode(false);
}

std::optional<KeyDecoder::Duration> KeyDecoder::deadline() const {
  if (moreHeld_ || (pending_.empty() && stringIntroducer_ == 0)) return std::nullopt;
  bool escapeAlone =
      stringIntroducer_ == 0 && (pending_ == "\x1b" || stringIntroducerAlone(pending_));
  return lastArrival_ + (escapeAlone ? kEscapeTime : kSequenceTime);
}

void KeyDecoder::expire(Duration now) {
  if (std::optional<Duration> due = deadline(); due && now >= *due) decode(true);
}

bool KeyDecoder::roomFor(std::size_t bytes) const {
  return keys_.size() + pending_.size() + bytes <= kMaxKeys;
}

std::optional<std::string> KeyDecoder::takeReport() {
  if (reports_.empty()) return std::nullopt;
  std::string report = std::move(reports_.front());
  reports_.pop_front();
  return report;
}

std::optional<KeyText> KeyDecoder::takeKey() {
  if (keys_.empty()) return std::nullopt;
  KeyText key = keyText(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::decode(bool final) {
  std::string_view rest = pending_;
  while (!rest.empty()) {
    std::size_t used = decodeOne(rest, final);
    if (used == 0) break;
    rest.remove_prefix(used);
  }
  // A control string whose bytes stopped coming is over.
  if (final) stringIntroducer_ = 0;
  pending_.erase(0, pending_.size() - rest.size());
}

std::size_t KeyDecoder::decodeOne(std::string_view bytes, bool final) {
  if (stringIntroducer_ != 0) {
    std::size_t used = skipString(bytes, final);
    if (used > 0 || stringIntroducer_ != 0) return used;
    // The string ended at an ESC that begins the next sequence.
  }
  auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte == 0x1B) return decodeEscape(bytes, final);
  if (byte >= 0x80) return decodeUtf8(bytes, final);
  if (byte == 0x7F || byte == 0x08) {
    keys_.push_back(character('\b'));
  } else if (byte == 0) {
    keys_.push_back(scan(3));  // Ctrl-@, as the PC gives it
  } else {
    keys_.push_back(character(static_cast<char>(byte)));
  }
  return 1;
}

std::size_t KeyDecoder::decodeEscape(std::string_view pending, bool final) {
  // The table first: it knows sequences the grammar would read differently (rxvt's $). No
  // row begins another, so the first row that begins the waiting bytes is the one that
  // `lookUpSequence` finds for them.
  bool couldGrow = false;
  for (const KeySequence& row : kKeySequences) {
    if (pending.starts_with(row.bytes)) {
      keys_.push_back(row.key);
      return row.bytes.size();
    }
    couldGrow = couldGrow || row.bytes.starts_with(pending);
  }
  if (pending.size() >= 2) {
    auto next = static_cast<unsigned char>(pending[1]);
    // ESC before another ESC, a control character or non-ASCII text stands alone.
    if (next < 0x20 || next >= 0x7F) {
      keys_.push_back(character(kEsc));
      return 1;
    }
    if (controlString(pending[1]) != nullptr) {
      if (pending.size() > 2) {
        // The string's body came with its introducer: a string, not the Alt key.
        stringIntroducer_ = pending[1];
        stringLength_ = 0;
        return 2;
      }
      if (!final) return 0;
      settleSequence(pending);
      return 2;
    }
  }
  Shape shape = shapeOf(pending);
  if (shape.kind == Shape::Incomplete || (couldGrow && !final)) {
    if (!final) return 0;
    // Time is up for the bytes that are here.
    if (pending == "\x1b") {
      keys_.push_back(character(kEsc));
      return 1;
    }
    if (pending.size() == 2) settleSequence(pending);
    return pending.size();
  }
  if (shape.kind == Shape::Broken) return shape.length;
  settleSequence(pending.substr(0, shape.length));
  return shape.length;
}

std::size_t KeyDecoder::skipString(std::string_view bytes, bool final) {
  const bool endsAtBel = controlString(stringIntroducer_)->endsAtBel;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == kEsc) {
      if (i + 1 == bytes.size()) {
        if (!final) return i;  // the terminator or the next sequence: wait for its next byte
        stringIntroducer_ = 0;
        return bytes.size();
      }
      stringIntroducer_ = 0;
      return bytes[i + 1] == '\\' ? i + 2 : i;
    }
    if (byte == kCan || byte == kSub || (byte == kBel && endsAtBel)) {
      stringIntroducer_ = 0;
      return i + 1;
    }
    if (++stringLength_ == kMaxStringLength) {
      stringIntroducer_ = 0;
      return i + 1;
    }
  }
  return bytes.size();
}

void KeyDecoder::settleSequence(std::string_view sequence) {
  if (sequence.size() == 2) {
    if (std::optional<std::uint8_t> code = altScan(sequence[1])) keys_.push_back(scan(*code));
    return;
  }
  if (sequence.starts_with(kReportStart)) {
    // Only what was asked for comes back; a terminal that sends more is not kept up with.
    if (reports_.size() < kMaxReports) reports_.emplace_back(sequence);
    return;
  }
  // The xterm form of a modified key: CSI 1;m X, CSI n;m ~, or SS3 m X, with m - 1 the
  // sum of Shift 1, Alt 2 and Ctrl 4.
  char final = sequence.back();
  bool ss3 = sequence[1] == 'O';
  std::vector<int> numbers = parametersOf(sequence.substr(2, sequence.size() - 3));
  int modifier = 0;
  std::string base;
  if (ss3 && numbers.size() == 1) {
    modifier = numbers[0];
    base = std::string("\x1bO") + final;
  } else if (!ss3 && numbers.size() == 2) {
    modifier = numbers[1];
    if (final == '~') {
      base = "\x1b[" + std::to_string(numbers[0]) + "~";
    } else if (numbers[0] == 1) {
      base = std::string(final >= 'P' && final <= 'S' ? "\x1bO" : "\x1b[") + final;
    }
  }
  if (modifier < 2 || modifier > 16 || base.empty()) return;
  std::optional<KeyCode> plain = lookUpSequence(base);
  if (!plain || plain->character != 0) return;
  for (const ModifiedScans& scans : kModifiedScans) {
    if (scans.plain != plain->scan) continue;
    int bits = modifier - 1;
    std::uint8_t code = (bits & 4) ? scans.ctrl : (bits & 2) ? scans.alt : scans.shift;
    keys_.push_back(scan(code));
    return;
  }
}

std::size_t KeyDecoder::decodeUtf8(std::string_view bytes, bool final) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                                                      : 0;
  if (length == 0) return 1;
  char32_t code = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return final ? bytes.size() : 0;
    auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return i;  // broken: drop what came before this byte
    code = (code << 6) | (next & 0x3F);
  }
  constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  bool valid = code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  if (valid) {
    if (std::optional<std::uint8_t> byte = cp437FromUnicode(code)) {
      keys_.push_back(character(static_cast<char>(*byte)));
    }
  }
  return length;
}

}  // namespace labelwright
