// Pastes into the real program: many reads' worth of function keys during a print run, control
// strings at the command prompt, and a paste larger than the key queue. What was pasted comes
// out exactly as sent, and nothing else happens.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "printer_program.h"
#include "program_in_tmux.h"
#include "terminal/posix/key_decoder.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;

class PastedTextTest : public PrinterProgramTest {
 protected:
  void SetUp() override {
    if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
    if (auto refusal = printerNamespaceRefusal())
      GTEST_SKIP() << *refusal << "; printer tests skipped";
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
  ASSERT_TRUE(enterLabel());
  ASSERT_TRUE(set("H", "top of next label", 66));
  ASSERT_TRUE(set("Q", "QUANTITY", 99));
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
  ASSERT_TRUE(enterLabel());
  for (const char* string : {"\x1bPq7\rp\x1b\\", "\x1b_q7\rp\x1b\\", "\x1b^q7\rp\x1b\\",
                             "\x1bXq7\rp\x1b\\", "\x1b]q7\rp\a"}) {
    tmux.paste(string);
  }
  EXPECT_TRUE(commandPromptReadsOn());
  EXPECT_EQ(contentsOf(sink), "");
}

// The peak resident memory of the process `pid`, in KiB.
std::optional<long> peakMemory(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

// Four times what the key queue holds: the rest waits in the terminal, so the program's
// memory stays small however large the paste.
TEST(PastedTextMemoryTest, APasteLargerThanTheKeyQueueKeepsMemorySmall) {
  if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  constexpr long kMemoryBound = 16 * 1024;  // KiB
  TmuxHarness tmux;
  ASSERT_TRUE(tmux.start("cd " + shellQuote(tmux.folder().string()) + " && echo $$ > pid && exec " +
                         shellQuote(kProgram)));
  ASSERT_TRUE(commandPrompt(tmux));
  std::optional<std::string> pid = tmux.waitForFile("pid");
  ASSERT_TRUE(pid);
  pid->pop_back();
  tmux.paste(std::string(4 * KeyDecoder::kMaxKeys, 'x'));
  tmux.typeText("Q5");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(shows(tmux, 1, "QTY= 5", 120s));
  std::optional<long> peak = peakMemory(*pid);
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, kMemoryBound);
}

}  // namespace
}  // namespace labelwright::e2e
