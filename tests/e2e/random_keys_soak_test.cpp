// The real program in tmux fed random keys for a minute, at the pace it reads them: it must
// take every batch in, stay alive, and at the end still print a label byte for byte and give
// the terminal back as it found it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "program_in_tmux.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kSoakTime = 60s;
// What a batch of keys may take to be read and drawn, however odd the keys.
constexpr auto kResponseTime = 10s;

// Random keys a person might hit: any letter but Y (which would end the run at the
// terminate question), digits, Enter, ESC, Backspace, the function and cursor keys, Alt
// keys, control characters and glyphs 128 to 255 typed as UTF-8. Not Ctrl-C: the interrupt
// key just before a beep stops the program with "*Break" by design. Not code 7: each bell
// in a field rings on every redraw, and the tones are waited out.
class RandomTyping {
 public:
  explicit RandomTyping(std::uint32_t seed) : random_(seed) {}

  void typeOne(TmuxHarness& tmux) {
    static const std::vector<std::string> kNames = {
        "Enter", "Enter", "Enter", "Escape", "BSpace", "F1",    "F2",   "F3",   "F4",   "F5",
        "F6",    "F7",    "F8",    "F9",     "F10",    "F11",   "Up",   "Down", "Left", "Right",
        "Home",  "End",   "IC",    "DC",     "PPage",  "NPage", "BTab", "M-a",  "M-1"};
    static const std::string kLetters =
        "HWTQPLFENRBACSZhwtqplfenrbacsz0123456789 .,-#abcdefgiklmoux";
    std::uint32_t pick = random_() % 100;
    if (pick < 45) {
      tmux.typeText(std::string(1, kLetters[random_() % kLetters.size()]));
    } else if (pick < 80) {
      tmux.sendKeys({kNames[random_() % kNames.size()]});
    } else if (pick < 90) {
      int code = 0;
      while (code == 0 || code == 3 || code == 7)
        code = static_cast<int>(random_() % 32);
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", code);
      tmux.tmux({"send-keys", "-t", "e2e", "-H", hex});
    } else {
      int code = 128 + static_cast<int>(random_() % 127);
      tmux.typeText(std::string(cp437Glyph(static_cast<std::uint8_t>(code))));
    }
  }

 private:
  std::mt19937 random_;
};

class RandomKeysSoak : public ProgramInTmuxTest {};

TEST_F(RandomKeysSoak, AMinuteOfRandomKeysThenAnExactLabel) {
  if (auto refusal = printerNamespaceRefusal()) GTEST_SKIP() << *refusal;
  const std::filesystem::path sink = tmux.folder() / "printed";
  std::ofstream(sink).close();
  ASSERT_TRUE(tmux.startRecorded(withPrinter(tmux, sink), {.printAfterText = true}));
  ASSERT_TRUE(tmux.waitForText(16, "RECIPIENT: ")) << tmux.dump();
  std::optional<pid_t> program = tmux.programPid(kProgram);
  ASSERT_TRUE(program);
  // Polled without reading the pane, so that the keys come as fast as the program takes them.
  auto takesItIn = [&] {
    for (auto until = std::chrono::steady_clock::now() + kResponseTime;
         std::chrono::steady_clock::now() < until;) {
      if (waitsForKeys(*program)) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };

  RandomTyping random(20261222);
  int batches = 0;
  for (auto until = std::chrono::steady_clock::now() + kSoakTime;
       std::chrono::steady_clock::now() < until; ++batches) {
    random.typeOne(tmux);
    ASSERT_TRUE(takesItIn()) << "after " << batches << " keys\n" << tmux.dump();
    ASSERT_FALSE(std::filesystem::exists(tmux.folder() / "status"))
        << "ended after " << batches << " keys\n"
        << tmux.dump();
  }
  std::printf("soak: %d random keys in %lld s\n", batches,
              static_cast<long long>(kSoakTime.count()));

  // Back to the command prompt from wherever the keys left it.
  for (int tries = 0;; ++tries) {
    ASSERT_LT(tries, 200) << tmux.dump();
    TmuxHarness::PaneRows screen = tmux.capture();
    const std::string& prompt = screen[15];
    if (prompt.find("Enter Command: ") != std::string::npos) break;
    if (prompt.find("Select item to EDIT: ") != std::string::npos) {
      // A city too long on its own would bring edit mode straight back: empty it first.
      tmux.typeText("C");
      tmux.sendKeys({"Enter"});
      ASSERT_TRUE(takesItIn());
      tmux.sendKeys({"Escape"});
    } else if (prompt.find("Terminate program? ") != std::string::npos) {
      tmux.typeText("N");
    } else {
      tmux.sendKeys({"Enter"});  // ends a field; the entry goes on to the next
    }
    ASSERT_TRUE(tmux.waitFor([&](const TmuxHarness::PaneRows& now) {
      return now != screen && waitsForKeys(*program);
    })) << tmux.dump();
  }

  // A fresh label at known settings, two copies.
  auto answer = [&](const std::string& text, int row, const std::string& shows) {
    tmux.typeText(text);
    tmux.sendKeys({"Enter"});
    return tmux.waitForText(row, shows);
  };
  tmux.typeText("N");
  ASSERT_TRUE(tmux.waitForText(16, "RECIPIENT: ")) << tmux.dump();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForText(16, "Enter Command: ")) << tmux.dump();
  tmux.typeText("W");
  ASSERT_TRUE(answer("32", 1, "WTH= 32")) << tmux.dump();
  tmux.typeText("T");
  ASSERT_TRUE(answer("5", 1, "TAB= 5 ")) << tmux.dump();
  tmux.typeText("H");
  ASSERT_TRUE(answer("6", 1, "HGT= 6 ")) << tmux.dump();
  tmux.typeText("Q");
  ASSERT_TRUE(answer("2", 1, "QTY= 2 ")) << tmux.dump();
  const std::uintmax_t printedBefore = std::filesystem::file_size(sink);
  tmux.typeText("N");
  ASSERT_TRUE(tmux.waitForText(16, "RECIPIENT: ")) << tmux.dump();
  const std::vector<std::string> fields = kAcmeLabel.fields();
  for (std::size_t field = 0; field + 1 < fields.size(); ++field) {
    tmux.typeText(fields[field]);
    tmux.sendKeys({"Enter"});
  }
  ASSERT_TRUE(answer(fields.back(), 16, "Enter Command: ")) << tmux.dump();
  tmux.typeText("P");
  const std::string copy = labelCopy(kAcmeLines, 6);
  EXPECT_TRUE(tmux.waitFor([&](const TmuxHarness::PaneRows& screen) {
    return contentsOf(sink).substr(printedBefore) == copy + copy &&
           screen[0].find("QTY= 1 ") != std::string::npos;
  })) << contentsOf(sink).substr(printedBefore);

  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForText(16, "Terminate program? ")) << tmux.dump();
  tmux.typeText("y");
  EXPECT_EQ(tmux.waitForFile("status", 30s), "0\n");
  expectTerminalRestored(tmux);
}

}  // namespace
}  // namespace labelwright::e2e
