// Pastes into the real program: many reads' worth of function keys during a print run, control
// strings at the command prompt, and a paste larger than the key queue. What was pasted comes
// out exactly as sent, and nothing else happens.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/terminal/key_decoder.h"
#include "printer_program.h"
#include "program_in_tmux.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;

class PastedTextTest : public PrinterProgramTest {
 protected:
  void SetUp() override {
    PrinterProgramTest::SetUp();
    if (IsSkipped()) return;
    std::ofstream(sink).close();
  }

  // Sets the quantity to 5 with keys typed after a paste: the program reads keys as keys
  // again, at the command prompt.
  ::testing::AssertionResult commandPromptReadsOn(std::chrono::milliseconds deadline = 10s) {
    tmux.typeText("Q5");
    tmux.sendKeys({"Enter"});
    return showsQuantity(5, deadline);
  }

  const std::filesystem::path sink = tmux.folder() / "printed";
};

// F1 is three bytes, and 3000 of them take three reads, each of which may end inside one: an
// F1 cut in two would be ESC (the terminate question) or Alt-O and P (a 100th copy).
TEST_F(PastedTextTest, FunctionKeysPastedDuringAPrintRunAreIgnoredAsTyped) {
  ASSERT_TRUE(startWith(sink));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  ASSERT_TRUE(set(tmux, "H", "top of next label", 66));
  ASSERT_TRUE(set(tmux, "Q", "QUANTITY", 99));
  std::string keys;
  for (int key = 0; key < 3000; ++key)
    keys += "\x1bOP";
  tmux.typeText("P");
  tmux.paste(keys);
  EXPECT_TRUE(commandPromptReadsOn());
  EXPECT_TRUE(fileHolds(sink, repeated(labelBytes(66), 99)));
}

// A device control string, and the strings like it, are not keys: the QTY 7 and the P inside
// them neither set the quantity nor print.
TEST_F(PastedTextTest, ControlStringsPastedAtTheCommandPromptChangeNothing) {
  ASSERT_TRUE(startWith(sink));
  ASSERT_TRUE(typeLabel(tmux, kAcmeLabel));
  for (const char* string : {"\x1bPq7\rp\x1b\\", "\x1b_q7\rp\x1b\\", "\x1b^q7\rp\x1b\\",
                             "\x1bXq7\rp\x1b\\", "\x1b]q7\rp\a"}) {
    tmux.paste(string);
  }
  EXPECT_TRUE(commandPromptReadsOn());
  EXPECT_EQ(contentsOf(sink), "");
}

// A number from /proc/PID/`file`: the value of the line that begins with `name`.
std::optional<long> procValue(const std::string& pid, const std::string& file,
                              const std::string& name) {
  std::ifstream in("/proc/" + pid + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(name)) return std::stol(line.substr(name.size()));
  }
  return std::nullopt;
}

// Four times what the key queue holds, pasted into a field, where each character past the
// field's width beeps for 0.22 s: the keys are taken far more slowly than they come. The rest
// waits in the terminal, so the program's memory stays small however large the paste.
class PastedTextMemoryTest : public ProgramInTmuxTest {};

TEST_F(PastedTextMemoryTest, APasteLargerThanTheKeyQueueKeepsMemorySmall) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
  constexpr long kMemoryBound = 16 * 1024;  // KiB
  const std::size_t pasted = 4 * KeyDecoder::kMaxKeys;
  ASSERT_TRUE(tmux.start("cd " + shellQuote(tmux.folder().string()) + " && echo $$ > pid && exec " +
                         shellQuote(kProgram)));
  ASSERT_TRUE(firstPrompt(tmux));
  std::optional<std::string> pid = tmux.waitForFile("pid");
  ASSERT_TRUE(pid);
  pid->pop_back();
  tmux.paste(std::string(pasted, 'x'));
  // Until the program has read all of the paste, or has stopped reading it for a while.
  std::optional<long> read;
  int unchanged = 0;
  ASSERT_TRUE(tmux.waitFor(
      [&](const TmuxHarness::PaneRows&) {
        std::optional<long> now = procValue(*pid, "io", "rchar: ");
        unchanged = now == read ? unchanged + 1 : 0;
        read = now;
        return now && (*now >= static_cast<long>(pasted) || unchanged == 10);
      },
      60s));
  EXPECT_GE(*read, static_cast<long>(KeyDecoder::kMaxKeys));
  std::optional<long> peak = procValue(*pid, "status", "VmHWM:");
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, kMemoryBound) << "KiB at the peak, with " << *read << " bytes read";
}

}  // namespace
}  // namespace labelwright::e2e
