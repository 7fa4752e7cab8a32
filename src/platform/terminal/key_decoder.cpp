#include "platform/terminal/key_decoder.h"

#include <array>
#include <cassert>
#include <charconv>

#include "platform/terminal/cp437.h"

namespace labelwright {
namespace {

constexpr std::size_t kMaxReports = 16;

constexpr KeyCode scan(std::uint8_t code) {
  return KeyCode{0, code};
}
constexpr KeyCode character(char code) {
  return KeyCode{static_cast<std::uint8_t>(code), 0};
}

constexpr std::uint8_t nthScan(std::uint8_t first, int number) {
  return static_cast<std::uint8_t>(first + number - 1);
}
// F`number`, 1 to 10, alone, with Shift and with Ctrl.
constexpr KeyCode functionKey(int number) {
  return scan(functionKeyScan(number));
}
constexpr KeyCode shiftedFunctionKey(int number) {
  return scan(nthScan(kShiftF1Scan, number));
}
constexpr KeyCode ctrlFunctionKey(int number) {
  return scan(nthScan(kCtrlF1Scan, number));
}

constexpr std::uint8_t X = static_cast<std::uint8_t>(TerminalFamily::Xterm);
constexpr std::uint8_t V = static_cast<std::uint8_t>(TerminalFamily::Vt220);
constexpr std::uint8_t R = static_cast<std::uint8_t>(TerminalFamily::Rxvt);
constexpr std::uint8_t L = static_cast<std::uint8_t>(TerminalFamily::Linux);
constexpr std::uint8_t S = static_cast<std::uint8_t>(TerminalFamily::Multiplexer);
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
    {"\x1b[23~", kNotRxvt, scan(kF11Scan)},
    {"\x1b[24~", kNotRxvt, scan(kF12Scan)},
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
    {"\x1b[A", kAll, scan(kUpScan)},
    {"\x1b[B", kAll, scan(kDownScan)},
    {"\x1b[C", kAll, scan(kRightScan)},
    {"\x1b[D", kAll, scan(kLeftScan)},
    {"\x1bOA", kAll, scan(kUpScan)},
    {"\x1bOB", kAll, scan(kDownScan)},
    {"\x1bOC", kAll, scan(kRightScan)},
    {"\x1bOD", kAll, scan(kLeftScan)},
    // rxvt: Shift (no scan code of its own) and Ctrl with the cursor keys
    {"\x1b[a", R, scan(kUpScan)},
    {"\x1b[b", R, scan(kDownScan)},
    {"\x1b[c", R, scan(kRightScan)},
    {"\x1b[d", R, scan(kLeftScan)},
    {"\x1bOa", R, scan(kCtrlUpScan)},
    {"\x1bOb", R, scan(kCtrlDownScan)},
    {"\x1bOc", R, scan(kCtrlRightScan)},
    {"\x1bOd", R, scan(kCtrlLeftScan)},
    // Home and End: xterm's two modes, then Find and Select of the VT220 keypad, which the
    // Linux console and screen send, then rxvt's
    {"\x1b[H", kAll, scan(kHomeScan)},
    {"\x1b[F", kAll, scan(kEndScan)},
    {"\x1bOH", kAll, scan(kHomeScan)},
    {"\x1bOF", kAll, scan(kEndScan)},
    {"\x1b[1~", kAll, scan(kHomeScan)},
    {"\x1b[4~", kAll, scan(kEndScan)},
    {"\x1b[7~", kAll, scan(kHomeScan)},
    {"\x1b[8~", kAll, scan(kEndScan)},
    // Insert, Delete, Page Up, Page Down
    {"\x1b[2~", kAll, scan(kInsertScan)},
    {"\x1b[3~", kAll, scan(kDeleteScan)},
    {"\x1b[5~", kAll, scan(kPageUpScan)},
    {"\x1b[6~", kAll, scan(kPageDownScan)},
    // rxvt: the same six keys with Ctrl (^) and with Shift ($)
    {"\x1b[2^", R, scan(kCtrlInsertScan)},
    {"\x1b[3^", R, scan(kCtrlDeleteScan)},
    {"\x1b[5^", R, scan(kCtrlPageUpScan)},
    {"\x1b[6^", R, scan(kCtrlPageDownScan)},
    {"\x1b[7^", R, scan(kCtrlHomeScan)},
    {"\x1b[8^", R, scan(kCtrlEndScan)},
    {"\x1b[2$", R, scan(kInsertScan)},
    {"\x1b[3$", R, scan(kDeleteScan)},
    {"\x1b[5$", R, scan(kPageUpScan)},
    {"\x1b[6$", R, scan(kPageDownScan)},
    {"\x1b[7$", R, scan(kHomeScan)},
    {"\x1b[8$", R, scan(kEndScan)},
    // The keypad's centre key without Num Lock
    {"\x1b[E", kAll, scan(kCentreScan)},
    {"\x1bOE", kAll, scan(kCentreScan)},
    {"\x1b[G", L, scan(kCentreScan)},
    // Shift-Tab
    {"\x1b[Z", kAll, scan(kShiftTabScan)},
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
    functionKeyScans(1),
    functionKeyScans(2),
    functionKeyScans(3),
    functionKeyScans(4),
    functionKeyScans(5),
    functionKeyScans(6),
    functionKeyScans(7),
    functionKeyScans(8),
    functionKeyScans(9),
    functionKeyScans(10),
    {kF11Scan, kShiftF11Scan, kCtrlF11Scan, kAltF11Scan},
    {kF12Scan, kShiftF12Scan, kCtrlF12Scan, kAltF12Scan},
    {kUpScan, kUpScan, kCtrlUpScan, kAltUpScan},
    {kDownScan, kDownScan, kCtrlDownScan, kAltDownScan},
    {kLeftScan, kLeftScan, kCtrlLeftScan, kAltLeftScan},
    {kRightScan, kRightScan, kCtrlRightScan, kAltRightScan},
    {kHomeScan, kHomeScan, kCtrlHomeScan, kAltHomeScan},
    {kEndScan, kEndScan, kCtrlEndScan, kAltEndScan},
    {kPageUpScan, kPageUpScan, kCtrlPageUpScan, kAltPageUpScan},
    {kPageDownScan, kPageDownScan, kCtrlPageDownScan, kAltPageDownScan},
    {kInsertScan, kInsertScan, kCtrlInsertScan, kAltInsertScan},
    {kDeleteScan, kDeleteScan, kCtrlDeleteScan, kAltDeleteScan},
    {kCentreScan, kCentreScan, kCtrlCentreScan, kCentreScan},
};

// The modifier of a key in the xterm form is 1 and the sum of these. The PC has no Meta key:
// it changes nothing.
constexpr int kShiftBit = 1;
constexpr int kAltBit = 2;
constexpr int kCtrlBit = 4;
constexpr int kMetaBit = 8;
constexpr int kHighestModifier = 1 + (kShiftBit | kAltBit | kCtrlBit | kMetaBit);

// The scan code of the key `plain` with the modifiers of `modifier`; Ctrl outweighs Alt,
// and Alt Shift.
std::optional<std::uint8_t> modifiedScan(std::uint8_t plain, int modifier) {
  const int bits = modifier - 1;
  for (const ModifiedScans& scans : kModifiedScans) {
    if (scans.plain != plain) continue;
    return (bits & kCtrlBit) ? scans.ctrl : (bits & kAltBit) ? scans.alt : scans.shift;
  }
  return std::nullopt;
}

// Alt with a letter or digit arrives as ESC and the character; the PC gives the scan code of
// the key, by its place on the keyboard.
struct KeyboardRow {
  std::string_view keys;
  std::uint8_t firstScan;
};

constexpr KeyboardRow kKeyboardRows[] = {
    {"qwertyuiop", kAltQScan},
    {"asdfghjkl", kAltAScan},
    {"zxcvbnm", kAltZScan},
    {"1234567890-=", kAlt1Scan},
};

std::optional<KeyCode> altKey(char key) {
  if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
  for (const KeyboardRow& row : kKeyboardRows) {
    if (std::size_t at = row.keys.find(key); at != std::string_view::npos) {
      return scan(static_cast<std::uint8_t>(row.firstScan + at));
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

KeyText keyText(KeyCode key) {
  if (key.character != 0) return KeyText(1, static_cast<char>(key.character));
  return KeyText{'\0', static_cast<char>(key.scan)};
}

constexpr std::string_view kCsiIntroducer = "[";
constexpr std::string_view kSs3Introducer = "O";
// The Linux console's F1 to F5 put a second [ where the grammar has the final byte.
constexpr std::string_view kLinuxIntroducer = "[[";

// An escape sequence at the start of the bytes, parsed once by the ECMA-48 grammar: ESC, the
// introducer, the parameter bytes, the intermediate bytes and the final byte.
struct Escape {
  enum Status : std::uint8_t { Incomplete, Complete, Broken };
  Status status = Incomplete;
  std::size_t length = 0;  // Complete: the sequence; Broken: the bytes to drop
  // "[" (CSI), "O" (SS3) or "[[" (the Linux console's F1 to F5); none for ESC and one
  // character, which is then the final byte, and for ESC, intermediates and a final byte.
  std::string_view introducer;
  std::string_view parameters;     // bytes 0x30 to 0x3F, after CSI and SS3
  std::string_view intermediates;  // bytes 0x20 to 0x2F, after CSI's parameters
  char final = 0;
};

bool inRange(char c, unsigned char low, unsigned char high) {
  return static_cast<unsigned char>(c) >= low && static_cast<unsigned char>(c) <= high;
}

Escape parseEscape(std::string_view bytes) {
  Escape escape;
  if (bytes.size() < 2) return escape;
  std::size_t at = 1;
  auto run = [&](unsigned char low, unsigned char high) {
    const std::size_t from = at;
    while (at < bytes.size() && inRange(bytes[at], low, high))
      ++at;
    return bytes.substr(from, at - from);
  };
  auto finish = [&](unsigned char low, unsigned char high) {
    if (at == bytes.size()) return escape;
    if (inRange(bytes[at], low, high)) {
      escape.status = Escape::Complete;
      escape.final = bytes[at];
      escape.length = at + 1;
    } else {
      escape.status = Escape::Broken;
      escape.length = at;
    }
    return escape;
  };
  if (bytes.substr(1).starts_with(kLinuxIntroducer)) {
    escape.introducer = kLinuxIntroducer;
    at = 3;
    return finish(0x40, 0x7E);
  }
  if (const std::string_view first = bytes.substr(1, 1);
      first == kCsiIntroducer || first == kSs3Introducer) {
    escape.introducer = first;
    ++at;
    escape.parameters = run(0x30, 0x3F);
    if (escape.introducer == kCsiIntroducer) escape.intermediates = run(0x20, 0x2F);
    return finish(0x40, 0x7E);
  }
  if (inRange(bytes[1], 0x20, 0x2F)) {
    escape.intermediates = run(0x20, 0x2F);
    return finish(0x30, 0x7E);
  }
  escape.status = Escape::Complete;
  escape.final = bytes[1];
  escape.length = 2;
  return escape;
}

// A CSI sequence with private parameters is a terminal's report, never a key.
bool isReport(const Escape& escape) {
  return escape.introducer == kCsiIntroducer && escape.parameters.starts_with('?');
}

// The row of the table at the start of `bytes`, or whether `bytes` are the start of one. No
// row begins another, so the row found is the first with its bytes, the one `lookUpSequence`
// finds for them.
struct TableMatch {
  const KeySequence* row = nullptr;
  bool begun = false;
};

TableMatch matchTable(std::string_view bytes) {
  TableMatch match;
  for (const KeySequence& row : kKeySequences) {
    if (bytes.starts_with(row.bytes)) return TableMatch{&row, false};
    match.begun = match.begun || row.bytes.starts_with(bytes);
  }
  return match;
}

// The number of `digits`, when they are a decimal number.
std::optional<int> decimal(std::string_view digits) {
  int value = 0;
  const char* end = digits.data() + digits.size();
  auto [rest, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc() || rest != end) return std::nullopt;
  return value;
}

// The parameters of a key with a modifier: one or two decimal numbers and a semicolon
// between them.
struct Numbers {
  std::size_t count = 0;  // 0 when the parameters are anything else
  std::array<int, 2> values{};
};

Numbers numbersOf(std::string_view parameters) {
  Numbers numbers;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(parameters.find(';', start), parameters.size());
    const std::optional<int> value = decimal(parameters.substr(start, end - start));
    if (!value || numbers.count == numbers.values.size()) return Numbers{};
    numbers.values[numbers.count++] = *value;
    if (end == parameters.size()) return numbers;
    start = end + 1;
  }
}

// A key's sequence without a modifier, by its parts.
struct PlainSequence {
  std::string_view introducer;
  std::optional<int> number;
  char final;
};

// Whether `bytes` are ESC, the introducer, the number if there is one, and the final byte.
bool spells(std::string_view bytes, const PlainSequence& plain) {
  if (bytes.size() < 2 + plain.introducer.size() || bytes[0] != kEsc ||
      bytes.back() != plain.final || !bytes.substr(1).starts_with(plain.introducer)) {
    return false;
  }
  const std::string_view number =
      bytes.substr(1 + plain.introducer.size(), bytes.size() - 2 - plain.introducer.size());
  return plain.number ? decimal(number) == plain.number : number.empty();
}

// The key of the first row of the table with those parts.
std::optional<KeyCode> lookUpPlain(const PlainSequence& plain) {
  for (const KeySequence& row : kKeySequences) {
    if (spells(row.bytes, plain)) return row.key;
  }
  return std::nullopt;
}

// The xterm form of a modified key: CSI 1 ; m X, CSI n ; m ~, or SS3 m X, with m the
// modifier. Its key is that of the same sequence without the modifier: CSI X (SS3 X for F1
// to F4, which send that), CSI n ~, or SS3 X.
std::optional<KeyCode> modifiedKey(const Escape& escape) {
  if (!escape.intermediates.empty()) return std::nullopt;
  const Numbers numbers = numbersOf(escape.parameters);
  PlainSequence plain{escape.introducer, std::nullopt, escape.final};
  int modifier = 0;
  if (escape.introducer == kSs3Introducer && numbers.count == 1) {
    modifier = numbers.values[0];
  } else if (escape.introducer == kCsiIntroducer && numbers.count == 2) {
    modifier = numbers.values[1];
    if (escape.final == '~') {
      plain.number = numbers.values[0];
    } else if (numbers.values[0] != 1) {
      return std::nullopt;
    } else if (escape.final >= 'P' && escape.final <= 'S') {
      plain.introducer = kSs3Introducer;
    }
  }
  if (modifier < 2 || modifier > kHighestModifier) return std::nullopt;
  const std::optional<KeyCode> key = lookUpPlain(plain);
  if (!key || key->character != 0) return std::nullopt;
  const std::optional<std::uint8_t> code = modifiedScan(key->scan, modifier);
  if (!code) return std::nullopt;
  return scan(*code);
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
  if (byte == kEsc) return decodeEscape(bytes, final);
  if (byte >= 0x80) return decodeUtf8(bytes, final);
  if (byte == 0x7F || byte == 0x08) {
    keys_.push_back(character('\b'));
  } else if (byte == 0) {
    keys_.push_back(scan(kCtrlAtScan));  // Ctrl-@, as the PC gives it
  } else {
    keys_.push_back(character(static_cast<char>(byte)));
  }
  return 1;
}

// What begins with ESC is read in this order: a row of the table, or the beginning of one,
// which waits for the rest; ESC before a byte that begins no sequence, which is the ESC key;
// a control string, dropped to its end; and then by the grammar, which finds the sequence
// unfinished (it waits), broken (it is dropped) or whole: the Alt key with a character, a
// report, or a key with modifiers.
std::size_t KeyDecoder::decodeEscape(std::string_view pending, bool final) {
  // The table first: it knows sequences the grammar would read differently (rxvt's $).
  const TableMatch match = matchTable(pending);
  if (match.row != nullptr) {
    keys_.push_back(match.row->key);
    return match.row->bytes.size();
  }
  if (match.begun) return settleUnfinished(pending, final);
  if (pending.size() >= 2) {
    auto next = static_cast<unsigned char>(pending[1]);
    // ESC before another ESC, a control character or non-ASCII text stands alone.
    if (next < 0x20 || next >= 0x7F) {
      keys_.push_back(character(kEsc));
      return 1;
    }
    if (controlString(pending[1]) != nullptr) {
      // ESC and the introducer alone may yet be the Alt key.
      if (pending.size() == 2) return settleUnfinished(pending, final);
      // The string's body came with its introducer: a string, not the Alt key.
      stringIntroducer_ = pending[1];
      stringLength_ = 0;
      return 2;
    }
  }
  const Escape escape = parseEscape(pending);
  switch (escape.status) {
    case Escape::Incomplete:
      return settleUnfinished(pending, final);
    case Escape::Broken:
      return escape.length;
    case Escape::Complete:
      break;
  }
  if (escape.length == 2) {
    addKey(altKey(escape.final));
  } else if (isReport(escape)) {
    addReport(pending.substr(0, escape.length));
  } else {
    addKey(modifiedKey(escape));
  }
  return escape.length;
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

std::size_t KeyDecoder::settleUnfinished(std::string_view pending, bool final) {
  if (!final) return 0;
  if (pending.size() == 1) {
    keys_.push_back(character(kEsc));
    return 1;
  }
  if (pending.size() == 2) addKey(altKey(pending[1]));
  return pending.size();
}

void KeyDecoder::addKey(std::optional<KeyCode> key) {
  if (key) keys_.push_back(*key);
}

void KeyDecoder::addReport(std::string_view report) {
  // Only what was asked for comes back; a terminal that sends more is not kept up with.
  if (reports_.size() < kMaxReports) reports_.emplace_back(report);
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
