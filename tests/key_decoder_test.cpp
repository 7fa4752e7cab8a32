#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace labelwright {
namespace {

using std::chrono::milliseconds;
using Duration = KeyDecoder::Duration;

// The terminal families that send a sequence, for the reader; the program reads all of
// them with one decoder.
constexpr TerminalFamily kXterm = TerminalFamily::Xterm;
constexpr TerminalFamily kVt220 = TerminalFamily::Vt220;
constexpr TerminalFamily kRxvt = TerminalFamily::Rxvt;
constexpr TerminalFamily kLinux = TerminalFamily::Linux;
constexpr TerminalFamily kMultiplexer = TerminalFamily::Multiplexer;

KeyText scan(int code) {
  return KeyText{'\0', static_cast<char>(code)};
}
KeyText ch(char code) {
  return KeyText(1, code);
}

std::vector<KeyText> takeAll(KeyDecoder& decoder) {
  std::vector<KeyText> keys;
  while (std::optional<KeyText> key = decoder.takeKey())
    keys.push_back(*key);
  return keys;
}

// Everything `bytes`, arriving in one read, decodes to once the escape time has passed.
std::vector<KeyText> decodeAll(const std::string& bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes, Duration{0});
  decoder.expire(milliseconds(1000));
  return takeAll(decoder);
}

struct SequenceCase {
  TerminalFamily family;
  std::string bytes;
  KeyText key;
};

TEST(KeyDecoder, DecodesEachFamilysSequencesToPcKeys) {
  const SequenceCase cases[] = {
      // Keys with a character code
      {kXterm, "a", ch('a')},
      {kXterm, "\r", ch(13)},
      {kXterm, "\x7f", ch(8)},
      {kXterm, "\b", ch(8)},
      {kXterm, "\t", ch(9)},
      {kXterm, "\x13", ch(19)},  // Ctrl-S is an ordinary key
      {kXterm, std::string(1, '\0'), scan(3)},
      // xterm: function keys plain and with Shift, Ctrl and Alt
      {kXterm, "\x1bOP", scan(59)},
      {kXterm, "\x1bOS", scan(62)},
      {kXterm, "\x1b[15~", scan(63)},
      {kXterm, "\x1b[21~", scan(68)},
      {kXterm, "\x1b[1;2P", scan(84)},
      {kXterm, "\x1b[21;2~", scan(93)},
      {kXterm, "\x1b[1;5Q", scan(95)},
      {kXterm, "\x1b[21;5~", scan(103)},
      {kXterm, "\x1b[1;3R", scan(106)},
      {kXterm, "\x1b[17;3~", scan(109)},
      {kXterm, "\x1bO5P", scan(94)},
      {kXterm, "\x1b[23~", scan(133)},
      // xterm: cursor keys in normal and application mode, and the editing keys
      {kXterm, "\x1b[A", scan(72)},
      {kXterm, "\x1bOB", scan(80)},
      {kXterm, "\x1b[D", scan(75)},
      {kXterm, "\x1bOC", scan(77)},
      {kXterm, "\x1b[1;5D", scan(115)},
      {kXterm, "\x1b[1;5C", scan(116)},
      {kXterm, "\x1b[1;3A", scan(152)},
      {kXterm, "\x1b[H", scan(71)},
      {kXterm, "\x1bOF", scan(79)},
      {kXterm, "\x1b[1;5H", scan(119)},
      {kXterm, "\x1b[5~", scan(73)},
      {kXterm, "\x1b[6;5~", scan(118)},
      {kXterm, "\x1b[2~", scan(82)},
      {kXterm, "\x1b[3~", scan(83)},
      {kXterm, "\x1b[Z", scan(15)},
      // xterm: the other keys with Ctrl and with Alt, each of its own code on the PC
      {kXterm, "\x1b[1;5B", scan(145)},
      {kXterm, "\x1b[1;5F", scan(117)},
      {kXterm, "\x1b[1;5E", scan(143)},
      {kXterm, "\x1b[2;5~", scan(146)},
      {kXterm, "\x1b[3;5~", scan(147)},
      {kXterm, "\x1b[5;5~", scan(132)},
      {kXterm, "\x1b[1;3B", scan(160)},
      {kXterm, "\x1b[1;3D", scan(155)},
      {kXterm, "\x1b[1;3C", scan(157)},
      {kXterm, "\x1b[1;3H", scan(151)},
      {kXterm, "\x1b[1;3F", scan(159)},
      {kXterm, "\x1b[5;3~", scan(153)},
      {kXterm, "\x1b[6;3~", scan(161)},
      {kXterm, "\x1b[2;3~", scan(162)},
      {kXterm, "\x1b[3;3~", scan(163)},
      {kXterm, "\x1b[1;3E", scan(76)},  // Alt gives the centre key no code of its own
      {kXterm, "\x1b[6~", scan(81)},
      {kXterm, "\x1b[24~", scan(134)},
      {kXterm, "\x1b[24;2~", scan(136)},
      {kXterm, "\x1b[23;5~", scan(137)},
      {kXterm, "\x1b[24;5~", scan(138)},
      {kXterm, "\x1b[23;3~", scan(139)},
      {kXterm, "\x1b[24;3~", scan(140)},
      // The keypad in application keypad mode
      {kXterm, "\x1bOM", ch(13)},
      {kXterm, "\x1bOq", ch('1')},
      {kXterm, "\x1bOk", ch('+')},
      // Alt with a letter or a digit
      {kXterm, "\x1bx", scan(45)},
      {kXterm,
       "\x1b"
       "A",
       scan(30)},
      {kXterm,
       "\x1b"
       "1",
       scan(120)},
      // VT220
      {kVt220, "\x1bOP", scan(59)},
      {kVt220, "\x1b[17~", scan(64)},
      {kVt220, "\x1b[1~", scan(71)},
      {kVt220, "\x1b[4~", scan(79)},
      // rxvt; its Shift-F1 and Shift-F2 read as the F11 and F12 of the others, and Shift-F3
      // to Shift-F10 as Shift-F1 to Shift-F8 of the Linux console: keys the program ignores
      {kRxvt, "\x1b[11~", scan(59)},
      {kRxvt, "\x1b[15~", scan(63)},
      {kRxvt, "\x1b[23~", scan(133)},
      {kRxvt, "\x1b[23;2~", scan(135)},
      {kRxvt, "\x1b[34~", scan(91)},
      {kRxvt, "\x1b[11^", scan(94)},
      {kRxvt, "\x1b[21@", scan(103)},
      {kRxvt, "\x1b[7~", scan(71)},
      {kRxvt, "\x1b[8^", scan(117)},
      {kRxvt, "\x1b[7$", scan(71)},
      {kRxvt, "\x1bOa", scan(141)},
      {kRxvt, "\x1b[d", scan(75)},
      // Linux console
      {kLinux, "\x1b[[A", scan(59)},
      {kLinux, "\x1b[[E", scan(63)},
      {kLinux, "\x1b[17~", scan(64)},
      {kLinux, "\x1b[25~", scan(84)},
      {kLinux, "\x1b[1~", scan(71)},
      {kLinux, "\x1b[4~", scan(79)},
      {kLinux, "\x1b[G", scan(76)},
      // screen and tmux
      {kMultiplexer, "\x1bOP", scan(59)},
      {kMultiplexer, "\x1b[1~", scan(71)},
      {kMultiplexer, "\x1b[4~", scan(79)},
      {kMultiplexer, "\x1b[1;5A", scan(141)},
      {kMultiplexer, "\x1b[24~", scan(134)},
  };
  for (const SequenceCase& c : cases) {
    EXPECT_EQ(decodeAll(c.bytes), std::vector<KeyText>{c.key})
        << "family " << static_cast<int>(c.family) << ", bytes \\e" << c.bytes.substr(1);
  }
}

KeyText keyTextOf(KeyCode key) {
  return key.character != 0 ? ch(static_cast<char>(key.character)) : scan(key.scan);
}

bool isFunctionKey(KeyCode key) {
  return key.character == 0 && key.scan >= 59 && key.scan <= 68;
}

// Every row decodes to its own key, or, where an earlier row holds the same bytes, to that
// row's key; such a clash is between families, never within one, and never touches F1 to F10
// or a key with a character code.
TEST(KeyDecoder, EveryRowDecodesToTheKeyOfTheFirstRowWithItsBytes) {
  const std::span<const KeySequence> rows = keySequences();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const KeySequence& row = rows[i];
    SCOPED_TRACE("row \\e" + std::string(row.bytes.substr(1)));
    const KeySequence* first = &row;
    for (std::size_t j = 0; j < rows.size(); ++j) {
      const KeySequence& other = rows[j];
      if (other.bytes == row.bytes) {
        if (j != i) {
          EXPECT_EQ(other.families & row.families, 0) << "a family sends both";
        }
        if (j < i && first == &row) first = &other;
        continue;
      }
      EXPECT_FALSE(other.bytes.starts_with(row.bytes)) << "begins \\e" << other.bytes.substr(1);
    }
    if (first != &row) {
      EXPECT_EQ(row.key.character, 0);
      EXPECT_FALSE(isFunctionKey(row.key) || isFunctionKey(first->key));
    }
    EXPECT_EQ(lookUpSequence(row.bytes)->scan, first->key.scan);
    EXPECT_EQ(decodeAll(std::string(row.bytes)), std::vector<KeyText>{keyTextOf(first->key)});
  }
}

TEST(KeyDecoder, EscAloneBecomesTheEscKeyOnlyAfterTheEscapeTime) {
  KeyDecoder decoder;
  decoder.feed("\x1b", Duration{0});
  EXPECT_FALSE(decoder.hasKey());
  EXPECT_EQ(decoder.deadline(), KeyDecoder::kEscapeTime);
  decoder.expire(KeyDecoder::kEscapeTime - Duration{1});
  EXPECT_FALSE(decoder.hasKey());
  decoder.expire(KeyDecoder::kEscapeTime);
  EXPECT_EQ(decoder.takeKey(), ch(27));
  EXPECT_FALSE(decoder.deadline());

  // An ESC whose sequence follows in time starts that sequence.
  decoder.feed("\x1b", Duration{0});
  decoder.feed("[B", milliseconds(10));
  EXPECT_EQ(decoder.takeKey(), scan(80));
  EXPECT_FALSE(decoder.hasKey());
}

// Bytes are judged by when they arrived, not by when they were read: the program reads
// what came during a pause only after it, all at once.
TEST(KeyDecoder, BytesThatArrivedApartStayApartHoweverLateTheyAreTaken) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Duration>> arrivals;
    std::vector<KeyText> keys;
  } cases[] = {
      {"ESC, then a letter 0.3 s later",
       {{"\x1b", Duration{0}}, {"y", milliseconds(300)}},
       {ch(27), ch('y')}},
      {"ESC and a letter within the escape time: Alt with the letter",
       {{"\x1b", Duration{0}}, {"y", milliseconds(10)}},
       {scan(21)}},
      {"a sequence whose end came too late",
       {{"\x1b[", Duration{0}}, {"A", milliseconds(500)}},
       {ch('A')}},
      {"a UTF-8 character cut off", {{"\xc3", Duration{0}}, {"e", milliseconds(500)}}, {ch('e')}},
      // ESC P begins a device control string, and is Alt-Shift-P as well
      {"ESC P, then typing 0.3 s later: Alt-P and the keys",
       {{"\x1bP", Duration{0}}, {"q7", milliseconds(300)}},
       {scan(25), ch('q'), ch('7')}},
      {"ESC P, then a letter after the escape time: Alt-P and the letter",
       {{"\x1bP", Duration{0}}, {"q", milliseconds(30)}},
       {scan(25), ch('q')}},
      {"ESC P and its body within the escape time: a string, dropped to its end",
       {{"\x1bP", Duration{0}}, {"q7\rp", milliseconds(10)}, {"\x1b\\z", milliseconds(20)}},
       {ch('z')}},
      {"a string whose bytes stop coming ends there",
       {{"\x1bPq7", Duration{0}}, {"p", milliseconds(300)}},
       {ch('p')}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    for (const auto& [bytes, at] : c.arrivals)
      decoder.feed(bytes, at);
    decoder.expire(milliseconds(2000));
    EXPECT_EQ(takeAll(decoder), c.keys) << c.what;
  }
}

// The interrupt key's byte is taken out wherever it stands, inside a sequence or a character
// too, as the terminal's own interrupt character is: the keys are those of the bytes without
// it, and the interrupt is known as soon as the byte is fed.
TEST(KeyDecoder, TheInterruptByteIsNoKeyWhereverItStands) {
  for (std::string bytes :
       {std::string("ab\r"), std::string("\x1bOPx"), std::string("\x1b[21;5~"),
        std::string("\xe2\x99\xa5"), std::string("\x1b\x1b"), std::string("\x1b]0;t\x07q")}) {
    const std::vector<KeyText> plain = decodeAll(bytes);
    for (std::size_t at = 0; at <= bytes.size(); ++at) {
      SCOPED_TRACE(testing::Message() << "at " << at << " of " << testing::PrintToString(bytes));
      KeyDecoder decoder;
      decoder.setInterruptByte('\x03');
      std::string withBreak = bytes;
      withBreak.insert(at, 1, '\x03');
      decoder.feed(withBreak, Duration{0});
      EXPECT_TRUE(decoder.interruptPending());
      decoder.expire(milliseconds(1000));
      EXPECT_EQ(takeAll(decoder), plain);
      EXPECT_TRUE(decoder.takeInterrupt());
      EXPECT_FALSE(decoder.takeInterrupt());
    }
  }
  // Without an interrupt key, Ctrl-C is the character 3.
  EXPECT_EQ(decodeAll("\x03"), std::vector<KeyText>{ch(3)});
}

TEST(KeyDecoder, EscBeforeAnotherEscOrAControlKeyStandsAlone) {
  EXPECT_EQ(decodeAll("\x1b\x1b"), (std::vector<KeyText>{ch(27), ch(27)}));
  EXPECT_EQ(decodeAll("\x1b\x1b[A"), (std::vector<KeyText>{ch(27), scan(72)}));
  EXPECT_EQ(decodeAll("\x1b\r"), (std::vector<KeyText>{ch(27), ch(13)}));
}

TEST(KeyDecoder, SequencesSplitAcrossReadsAreJoined) {
  KeyDecoder decoder;
  for (std::string part : {"\x1b", "[", "1", ";5", "A"}) {
    EXPECT_FALSE(decoder.hasKey());
    decoder.feed(part, milliseconds(5));
  }
  EXPECT_EQ(decoder.takeKey(), scan(141));

  decoder.feed("\xc3", milliseconds(10));
  EXPECT_FALSE(decoder.hasKey());
  decoder.feed("\xa9", milliseconds(20));
  EXPECT_EQ(decoder.takeKey(), ch(static_cast<char>(130)));
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreDroppedWhole) {
  struct Case {
    std::string bytes;
    std::vector<KeyText> keys;
  } cases[] = {
      {"\x1b[99~x", {ch('x')}},                 // unknown, well formed
      {"\x1b[1\x1b[B", {scan(80)}},             // cut off by the next sequence
      {"\x1b[12", {}},                          // never finished
      {"\x1b[", {}},                            // never finished
      {"\x1b]0;title\x07y", {ch('y')}},         // not a key at all; BEL ends it
      {"\x1b]11;rgb:0/0/0\x1b\\z", {ch('z')}},  // and so does ESC backslash
      {"\x1b[?2026;2$y", {}},                   // the terminal's answer to our question
      {"\x1b!", {}},                            // Alt with punctuation has no PC key
      {"\x1bO", {scan(24)}},                    // ESC O alone is Alt-O
      // Device control strings and the other control strings run to ST, and CAN or SUB
      // cancels them; BEL ends only an OSC.
      {"\x1bPq7\rp\x1b\\z", {ch('z')}},
      {"\x1bP1$r0m\x1b\\z", {ch('z')}},  // a terminal's report
      {"\x1bXsos\x1b\\z", {ch('z')}},
      {"\x1b^pm\x1b\\z", {ch('z')}},
      {"\x1b_apc\x1b\\z", {ch('z')}},
      {"\x1bPq7\x18z", {ch('z')}},
      {"\x1b_q7\x1az", {ch('z')}},
      {"\x1bPa\ab\x1b\\z", {ch('z')}},
      {"\x1bPq7\x1b[Az", {scan(72), ch('z')}},  // cut off by the next sequence
      {"\x1bP", {scan(25)}},                    // ESC P alone is Alt-Shift-P
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeAll(c.bytes), c.keys) << "bytes \\e" << c.bytes.substr(1);
  }
}

// A control string longer than the cap is taken to be broken: what follows it is read again.
TEST(KeyDecoder, AControlStringEndsAtItsTerminatorOrAtTheCap) {
  const std::string body(KeyDecoder::kMaxStringLength - 1, 'q');
  EXPECT_EQ(decodeAll("\x1bP" + body + "\x1b\\z"), std::vector<KeyText>{ch('z')});
  EXPECT_EQ(decodeAll("\x1bP" + body + "qyz"), (std::vector<KeyText>{ch('y'), ch('z')}));
}

// A read that filled its buffer while the terminal held more cuts the bytes anywhere, and the
// rest may be read long after: what was cut is joined, whatever the offset.
TEST(KeyDecoder, BytesHeldWithAReadJoinItHoweverLateTheyAreRead) {
  const std::pair<std::string, KeyText> keys[] = {
      {"\x1bOP", scan(59)},     {"\x1b[15~", scan(63)}, {"\x1b[1;5A", scan(141)},
      {"\xc3\xa9", ch('\x82')}, {"\x1bx", scan(45)},    {"\x1bPq7\x1b\\", KeyText()},
  };
  for (const auto& [bytes, key] : keys) {
    std::vector<KeyText> expected{ch('a')};
    if (!key.empty()) expected.push_back(key);
    expected.push_back(ch('b'));
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      SCOPED_TRACE("\\e" + bytes.substr(1) + " cut after " + std::to_string(cut));
      KeyDecoder decoder;
      decoder.feed("a" + bytes.substr(0, cut), Duration{0});
      decoder.holdPending();
      EXPECT_FALSE(decoder.deadline());
      decoder.expire(milliseconds(1000));
      decoder.feed(bytes.substr(cut) + "b", milliseconds(1000));
      decoder.expire(milliseconds(2000));
      EXPECT_EQ(takeAll(decoder), expected);
    }
  }
}

TEST(KeyDecoder, TerminalReportsComeOutAsReportsNotKeys) {
  KeyDecoder decoder;
  decoder.feed("\x1b[?2026;2$ya\x1b[?1;2c", Duration{0});
  EXPECT_EQ(decoder.takeReport(), "\x1b[?2026;2$y");
  EXPECT_EQ(decoder.takeReport(), "\x1b[?1;2c");
  EXPECT_EQ(decoder.takeReport(), std::nullopt);
  EXPECT_EQ(decoder.takeKey(), ch('a'));
  EXPECT_EQ(decoder.takeKey(), std::nullopt);
}

TEST(KeyDecoder, TypedTextBecomesCodePage437OrIsDropped) {
  EXPECT_EQ(decodeAll("\xc3\xa9\xc3\xbc\xc3\x87"),  // é ü Ç
            (std::vector<KeyText>{ch('\x82'), ch('\x81'), ch('\x80')}));
  EXPECT_EQ(decodeAll("\xc2\xbd"), std::vector<KeyText>{ch('\xab')});  // ½
  EXPECT_EQ(decodeAll("\xe2\x82\xac"), std::vector<KeyText>{});        // € has none
  EXPECT_EQ(decodeAll("\xe2\x98\xba"), std::vector<KeyText>{});        // ☺ is no key
  EXPECT_EQ(decodeAll("\xff"
                      "a"),
            std::vector<KeyText>{ch('a')});
  EXPECT_EQ(decodeAll("\xc3(b"), (std::vector<KeyText>{ch('('), ch('b')}));
  EXPECT_EQ(decodeAll("\xc0\xaf"), std::vector<KeyText>{});  // overlong form of '/'
}

}  // namespace
}  // namespace labelwright
