#pragma once

// What the end-to-end tests of the real program share: their fixtures, the steps that bring it
// to a prompt, type the label and set a value, keys typed a gap apart, a check of what the shell
// finds after it, what the program is doing (waiting for keys, having read them), and the same
// keys typed on the terminal and on the screen model.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal/cp437.h"
#include "printer_namespace.h"
#include "scenario.h"
#include "terminal_model.h"
#include "tmux_harness.h"

namespace labelwright::e2e {

using scenario::kAcmeLabel;
using scenario::kAcmeLines;
using scenario::Keys;

inline const std::string kProgram = LABELWRIGHT_EXECUTABLE;

// The fixture of a test that needs tmux: skipped without it. A test whose cases each need a
// server of their own makes a TmuxHarness for each.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  }
};

// The fixture of a test of the program in one private tmux server, `tmux`.
class ProgramInTmuxTest : public TmuxTest {
 protected:
  // Starts the program under the wrapper that records how it ends (TmuxHarness::startRecorded).
  bool startProgram(Afterwards afterwards = {}) {
    return tmux.startRecorded(shellQuote(kProgram), afterwards);
  }

  TmuxHarness tmux;
};

// Whether the first kAfterText on the pane (see `Afterwards`) is written in the terminal's
// default colours with no attribute (bold, underline, blink, reverse) left switched on.
inline ::testing::AssertionResult afterTextPlain(TmuxHarness& tmux) {
  for (const std::string& line : tmux.captureWithAttributes()) {
    support::CapturedRow row = support::readCapturedRow(line);
    int column = row.find(kAfterText);
    if (column == 0) continue;
    const support::Pen& pen = row.pens[static_cast<std::size_t>(column - 1)];
    if (pen.plain()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the shell's text is in " << support::describe(pen) << ": " << line;
  }
  return ::testing::AssertionFailure() << "the shell's text is not on the pane\n" << tmux.dump();
}

inline ::testing::AssertionResult shows(
    TmuxHarness& tmux, int row, const std::string& text,
    std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  if (tmux.waitForText(row, text, deadline)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << row << " never showed \"" << text << "\"\n"
                                       << tmux.dump();
}

// Whether the pane shows "*Break" at the start of a row, as the program leaves it when a
// Ctrl-Break pending at a beep has stopped it.
inline ::testing::AssertionResult showsBreak(TmuxHarness& tmux) {
  if (tmux.waitFor([](const TmuxHarness::PaneRows& rows) {
        for (const std::string& row : rows) {
          if (row.rfind("*Break", 0) == 0) return true;
        }
        return false;
      })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no \"*Break\" on the pane\n" << tmux.dump();
}

inline ::testing::AssertionResult firstPrompt(TmuxHarness& tmux) {
  return shows(tmux, 16, "RECIPIENT: ");
}

inline ::testing::AssertionResult atCommandPrompt(TmuxHarness& tmux) {
  return shows(tmux, 16, "Enter Command: ");
}

// From the first prompt straight to the command prompt.
inline ::testing::AssertionResult escapeToCommandPrompt(TmuxHarness& tmux) {
  if (auto started = firstPrompt(tmux); !started) return started;
  tmux.sendKeys({"Escape"});
  return atCommandPrompt(tmux);
}

// Types the six fields of `label` at the first prompt and waits for the command prompt.
inline ::testing::AssertionResult typeLabel(TmuxHarness& tmux, const scenario::TypedLabel& label) {
  if (auto started = firstPrompt(tmux); !started) return started;
  for (const std::string& field : label.fields()) {
    tmux.typeText(field);
    tmux.sendKeys({"Enter"});
  }
  return atCommandPrompt(tmux);
}

// A settings command at the command prompt: its key, a word of its question and the value
// typed; done when the command prompt is back.
inline ::testing::AssertionResult set(TmuxHarness& tmux, const std::string& key,
                                      const std::string& word, int value) {
  tmux.typeText(key);
  if (auto asked = shows(tmux, 16, word); !asked) return asked;
  tmux.typeText(std::to_string(value));
  tmux.sendKeys({"Enter"});
  return atCommandPrompt(tmux);
}

// Far longer than the program's escape time (25 ms), far shorter than any of its waits.
inline constexpr std::chrono::milliseconds kEscapeGap{300};

// ESC, then after `gap` `text`: read apart, the ESC stays the ESC key; read together they
// would be Alt with the first letter.
inline void escapeThen(TmuxHarness& tmux, const std::string& text,
                       std::chrono::milliseconds gap = kEscapeGap) {
  tmux.sendKeys({"Escape"});
  std::this_thread::sleep_for(gap);
  tmux.typeText(text);
}

// Types the label, asks for 99 copies and prints them into `fifo` until its pipe is full:
// the program then waits for the printer, and gives up on it after its time-out.
inline ::testing::AssertionResult printIntoStalledFifo(TmuxHarness& tmux, const StalledFifo& fifo) {
  if (auto label = typeLabel(tmux, kAcmeLabel); !label) return label;
  if (auto quantity = set(tmux, "Q", "QUANTITY", 99); !quantity) return quantity;
  if (auto shown = shows(tmux, 1, "QTY= 99"); !shown) return shown;
  tmux.typeText("P");
  if (tmux.waitFor([&](const TmuxHarness::PaneRows&) { return fifo.full(); })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the FIFO never filled\n" << tmux.dump();
}

// The terminal as the program found it: the same settings, the cursor shown, plain colours.
inline void expectTerminalRestored(TmuxHarness& tmux) {
  EXPECT_EQ(tmux.waitForFile("stty.after"), tmux.waitForFile("stty.before"));
  EXPECT_TRUE(tmux.cursor().visible);
  EXPECT_TRUE(afterTextPlain(tmux));
}

// What the real program is doing, read from /proc.

// The bytes the program has read so far; it reads nothing but its terminal.
inline long long bytesRead(pid_t program) {
  std::ifstream io("/proc/" + std::to_string(program) + "/io");
  std::string name;
  long long value = -1;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return -1;
}

// Whether the program has read every byte typed: its terminal holds nothing unread.
inline bool readEverything(pid_t program) {
  int terminal = open(("/proc/" + std::to_string(program) + "/fd/0").c_str(),
                      O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) return false;
  int waiting = -1;
  bool drained = ioctl(terminal, FIONREAD, &waiting) == 0 && waiting == 0;
  close(terminal);
  return drained;
}

// Whether the program waits for keys with nothing left to do: in ppoll without a time-out,
// everything typed read. (It reads the terminal during every wait, a beep's or a pause's too,
// but those waits have a time-out, and so has a wait with a lone ESC in it.)
inline bool waitsForKeys(pid_t program) {
  std::ifstream syscall("/proc/" + std::to_string(program) + "/syscall");
  long number = -1;
  std::string fds, count, timeout;
  if (!(syscall >> number >> fds >> count >> timeout) || number != SYS_ppoll ||
      std::stoul(timeout, nullptr, 16) != 0) {
    return false;
  }
  return readEverything(program);
}

// Typing on the real terminal, and the same keys on the screen model.

// One thing the user does, as the terminal receives it and as the model's keyboard does.
struct Typing {
  enum Kind { Text, Bytes, Glyphs, Key } kind;
  std::string text;        // Text: typed literally; Key: "Enter" or "Escape"
  std::vector<int> codes;  // Bytes: sent as they are; Glyphs: code page 437 characters
};

inline Typing text(std::string typed) {
  return {Typing::Text, std::move(typed), {}};
}
inline Typing bytes(std::vector<int> codes) {
  return {Typing::Bytes, "", std::move(codes)};
}
inline Typing glyphs(int from, int to) {
  std::vector<int> codes;
  for (int code = from; code <= to; ++code)
    codes.push_back(code);
  return {Typing::Glyphs, "", codes};
}
inline Typing key(std::string name) {
  return {Typing::Key, std::move(name), {}};
}

// The keys the program's keyboard delivers for `typing`.
inline Keys keysOf(const Typing& typing) {
  Keys keys;
  switch (typing.kind) {
    case Typing::Text:
      return typed(typing.text);
    case Typing::Key:
      return Keys{typing.text == "Enter" ? kEnter : kEscape};
    case Typing::Bytes:
      for (int code : typing.codes) {
        // DEL is the Backspace key; NUL is Ctrl-@, an extended key.
        if (code == 0x7F) {
          keys.push_back(kBackspace);
        } else if (code == 0) {
          keys.push_back(scanKey(3));
        } else {
          keys.push_back(KeyText(1, static_cast<char>(code)));
        }
      }
      return keys;
    case Typing::Glyphs:
      for (int code : typing.codes)
        keys.push_back(KeyText(1, static_cast<char>(code)));
      return keys;
  }
  return keys;
}

inline void send(TmuxHarness& tmux, const Typing& typing) {
  switch (typing.kind) {
    case Typing::Text:
      tmux.typeText(typing.text);
      return;
    case Typing::Key:
      tmux.sendKeys({typing.text});
      return;
    case Typing::Bytes: {
      std::vector<std::string> argv = {"send-keys", "-t", "e2e", "-H"};
      for (int code : typing.codes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", code);
        argv.push_back(hex);
      }
      tmux.tmux(argv);
      return;
    }
    case Typing::Glyphs: {
      // A terminal sends what its user types as UTF-8; code 255 is the no-break space.
      std::string utf8;
      for (int code : typing.codes) {
        utf8 += code == 255 ? std::string("\u00a0")
                            : std::string(cp437Glyph(static_cast<std::uint8_t>(code)));
      }
      tmux.typeText(utf8);
      return;
    }
  }
}

// What the screen model shows after `keys`, as the terminal should show it.
struct ModelScreen {
  TmuxHarness::PaneRows rows;
  TmuxHarness::Cursor cursor;
};

inline ModelScreen modelAfter(const Keys& keys) {
  scenario::Session session;
  session.display.recording = false;
  session.then(keys);
  session.run();
  ModelScreen model;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line;
    for (int column = 1; column <= kScreenColumns; ++column)
      line += cp437Glyph(session.cells().at(row, column).character);
    model.rows.push_back(line);
  }
  model.cursor = {session.screen.cursorRow(), session.screen.cursorColumn(),
                  session.screen.cursorVisible()};
  return model;
}

// Waits until the pane shows exactly what the screen model shows after `keys`, the cursor
// included.
inline ::testing::AssertionResult showsModelAfter(TmuxHarness& tmux, const Keys& keys) {
  ModelScreen model = modelAfter(keys);
  if (!tmux.waitFor([&](const TmuxHarness::PaneRows& shown) { return shown == model.rows; })) {
    return ::testing::AssertionFailure() << "terminal:\n"
                                         << tmux.dump() << "model:\n"
                                         << TmuxHarness::dump(model.rows);
  }
  TmuxHarness::Cursor cursor = tmux.cursor();
  if (cursor.row != model.cursor.row || cursor.column != model.cursor.column ||
      cursor.visible != model.cursor.visible) {
    return ::testing::AssertionFailure()
           << "cursor at " << cursor.row << "," << cursor.column
           << (cursor.visible ? "" : " hidden") << "; the model's at " << model.cursor.row << ","
           << model.cursor.column << (model.cursor.visible ? "" : " hidden");
  }
  return ::testing::AssertionSuccess();
}

inline std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i)
    all += text;
  return all;
}

// One copy of a label at tab 5, `height` printer lines long.
inline std::string labelCopy(const std::vector<std::string>& lines, int height) {
  std::string bytes;
  for (const std::string& line : lines)
    bytes += "    " + line + "\r\n";
  for (int line = 4; line < height; ++line)
    bytes += "\r\n";
  return bytes;
}

}  // namespace labelwright::e2e
