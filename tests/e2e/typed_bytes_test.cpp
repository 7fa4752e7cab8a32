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

#include "program_in_tmux.h"
#include "test_terminal.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

class TypedBytesTest : public ProgramInTmuxTest {};

TEST_F(TypedBytesTest, EveryTypableByteShowsExactlyAsTheModelDrawsIt) {
  // The program starts only once its output is being recorded.
  ASSERT_TRUE(tmux.startRecorded("while [ ! -e go ]; do sleep 0.05; done; " + shellQuote(kProgram),
                                 {.printAfterText = true}));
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
    ASSERT_TRUE(showsModelAfter(tmux, keys));
  }

  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForText(16, "Terminate program? ")) << tmux.dump();
  tmux.typeText("y");
  ASSERT_EQ(tmux.waitForFile("status", std::chrono::seconds(30)), "0\n") << tmux.dump();
  expectTerminalRestored(tmux);

  std::ifstream in(outputFile, std::ios::binary);
  std::string output((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(output.empty());
  // Every byte written is one a terminal reads as a move, a colour, the bell or a glyph.
  support::TestTerminal terminal;
  terminal.apply(output);
}

}  // namespace
}  // namespace labelwright::e2e
