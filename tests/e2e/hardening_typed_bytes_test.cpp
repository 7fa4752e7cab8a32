// Every byte a user can type into a field, typed into the real program in a real terminal:
// the terminal must show exactly the cells that the screen model shows for the same keys
// (code 12 clears the screen, 10 ends a line, 9 is a tab, 7 beeps, 28 and 29 move the
// cursor, every other code is a glyph), no typed byte may reach the terminal as a control
// byte, and the terminal's modes are intact afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../workflow_fixture.h"
#include "hardening_terminal.h"
#include "terminal/posix/cp437.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using scenario::Keys;

// One thing the user does, as the terminal receives it and as the model's keyboard does.
struct Typing {
  enum Kind { Text, Bytes, Glyphs, Key } kind;
  std::string text;        // Text: typed literally; Key: a tmux key name
  std::vector<int> codes;  // Bytes: sent as they are; Glyphs: code page 437 characters
};

Typing text(std::string typed) {
  return {Typing::Text, std::move(typed), {}};
}
Typing bytes(std::vector<int> codes) {
  return {Typing::Bytes, "", std::move(codes)};
}
Typing glyphs(int from, int to) {
  std::vector<int> codes;
  for (int code = from; code <= to; ++code)
    codes.push_back(code);
  return {Typing::Glyphs, "", codes};
}
Typing key(std::string name) {
  return {Typing::Key, std::move(name), {}};
}

// The keys the program's keyboard delivers for `typing`.
Keys keysOf(const Typing& typing) {
  Keys keys;
  switch (typing.kind) {
    case Typing::Text:
      return scenario::typed(typing.text);
    case Typing::Key:
      return Keys{typing.text == "Enter" ? scenario::kEnter : scenario::kEscape};
    case Typing::Bytes:
      for (int code : typing.codes) {
        // DEL is the Backspace key; NUL is Ctrl-@, an extended key.
        if (code == 0x7F) {
          keys.push_back(scenario::kBackspace);
        } else if (code == 0) {
          keys.push_back(KeyText{'\0', '\x03'});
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

void send(TmuxHarness& tmux, const Typing& typing) {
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
  TmuxHarness::Screen rows;
  TmuxHarness::Cursor cursor;
};

ModelScreen modelAfter(const Keys& keys) {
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

std::string dumpOf(const TmuxHarness::Screen& rows) {
  std::string text;
  for (const std::string& row : rows)
    text += "|" + row + "|\n";
  return text;
}

// The first byte of the program's output that is a control byte outside an escape
// sequence, other than the bell and the cursor moves the renderer uses (8, 10, 13), or that
// is not UTF-8 of a printable character; or nothing.
std::optional<std::size_t> strayControlByte(const std::string& output) {
  for (std::size_t i = 0; i < output.size();) {
    auto byte = static_cast<unsigned char>(output[i]);
    if (byte == 0x1b && i + 1 < output.size()) {
      if (output[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < output.size() && (static_cast<unsigned char>(output[end]) < 0x40 ||
                                       static_cast<unsigned char>(output[end]) > 0x7e))
          ++end;
        i = end + 1;
      } else {
        i += 2;
      }
      continue;
    }
    if (byte == 7 || byte == 8 || byte == 10 || byte == 13) {
      ++i;
      continue;
    }
    if (byte < 0x20 || byte == 0x7f) return i;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
    if (length == 0 || i + length > output.size()) return i;
    char32_t code = byte & (0x3f >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(output[i + k]);
      if ((next & 0xc0) != 0x80) return i;
      code = (code << 6) | (next & 0x3f);
    }
    if (code >= 0x80 && code < 0xa0) return i;  // a C1 control character
    i += length;
  }
  return std::nullopt;
}

TEST(TypedBytesTest, EveryTypableByteShowsExactlyAsTheModelDrawsIt) {
  if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  TmuxHarness tmux;
  // The program starts only once its output is being recorded.
  ASSERT_TRUE(
      startWatched(tmux, "while [ ! -e go ]; do sleep 0.05; done; " + shellQuote(kProgram)));
  const std::string outputFile = (tmux.folder() / "output").string();
  ASSERT_EQ(tmux.tmux({"pipe-pane", "-t", "e2e", "-o", "cat > " + shellQuote(outputFile)}).status,
            0);
  std::ofstream(tmux.folder() / "go").close();
  ASSERT_TRUE(tmux.waitForText(16, "RECIPIENT: ")) << tmux.dump();

  // Each group goes into the street address through edit mode, 32 bytes at most (the
  // width), and is checked before and after its Enter. ESC is left out: typed alone it is
  // ignored in a field, and it would join the next byte into an Alt key. Backspace (8 and
  // DEL) and Enter (13) are the editor's own keys.
  const std::vector<std::vector<Typing>> steps = {
      {text("Ann"), key("Enter"), text("Acme"), key("Enter"), text("1 Elm"), key("Enter"),
       text("Town"), key("Enter"), text("IL"), key("Enter"), text("6270"), key("Enter")},
      {text("E")},
      {text("A"), bytes({1, 2, 4, 5, 6, 7, 11, 14, 15, 16, 17, 18, 19, 20})},
      {key("Enter")},
      {text("A"), bytes({21, 22, 23, 24, 25, 26, 28, 28, 29, 30, 31, 'x', 29, 29, 29, 'y'})},
      {key("Enter")},
      {text("A"), bytes({'a', 9, 'b', 9, 9, 'c', 10, 'd', 10, 10, 'e'})},
      {key("Enter")},
      {text("A"), bytes({'f', 12, 'g', 'h'})},
      {key("Enter")},
      {text("A"), glyphs(128, 159)},
      {key("Enter")},
      {text("A"), glyphs(160, 191)},
      {key("Enter")},
      {text("A"), glyphs(192, 223)},
      {key("Enter")},
      {text("A"), glyphs(224, 255)},
      {key("Enter")},
      // Ctrl-C is the interrupt key, which the keyboard delivers as code 3; NUL is an
      // extended key, which a field drops; DEL takes back the last character.
      {text("A"), text("pq")},
      {bytes({3})},
      {bytes({0, 'r', 's', 0x7f, 't'})},
      {key("Enter")},
      {key("Escape")},
  };

  Keys keys;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    for (const Typing& typing : steps[step]) {
      send(tmux, typing);
      Keys more = keysOf(typing);
      keys.insert(keys.end(), more.begin(), more.end());
    }
    ModelScreen model = modelAfter(keys);
    bool same = tmux.waitFor([&](const TmuxHarness::Screen& shown) { return shown == model.rows; });
    ASSERT_TRUE(same) << "terminal:\n" << tmux.dump() << "model:\n" << dumpOf(model.rows);
    TmuxHarness::Cursor cursor = tmux.cursor();
    EXPECT_EQ(cursor.row, model.cursor.row);
    EXPECT_EQ(cursor.column, model.cursor.column);
    EXPECT_EQ(cursor.visible, model.cursor.visible);
  }

  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForText(16, "Terminate program? ")) << tmux.dump();
  tmux.typeText("y");
  ASSERT_EQ(tmux.waitForFile("status", std::chrono::seconds(30)), "0\n") << tmux.dump();
  expectTerminalRestored(tmux);

  std::ifstream in(outputFile, std::ios::binary);
  std::string output((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(output.empty());
  std::optional<std::size_t> stray = strayControlByte(output);
  EXPECT_FALSE(stray) << "byte " << static_cast<int>(static_cast<unsigned char>(output[*stray]))
                      << " at " << *stray << " of " << output.size();
}

}  // namespace
}  // namespace labelwright::e2e
