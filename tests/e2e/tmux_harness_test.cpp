/*
 * Runs short shell commands through the tmux wrapper to check pane size, typed input and what a
 * recorded run leaves behind.
 */
#include "tmux_harness.h"

#include <gtest/gtest.h>

namespace labelwright::e2e {
namespace {

TEST(TmuxHarness, RunsInAnEightyByTwentyFivePane) {
  if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  TmuxHarness tmux;
  ASSERT_TRUE(tmux.start("stty size; read line; echo \"got $line\"; exec sleep 86400"));
  ASSERT_TRUE(tmux.waitForText(1, "25 80")) << tmux.dump();
  tmux.typeText("abc");
  tmux.sendKeys({"Enter"});
  // Row 1 holds the size and row 2 the terminal's echo of abc, so the reply lands on row 3.
  EXPECT_TRUE(tmux.waitForText(3, "got abc")) << tmux.dump();
}

TEST(TmuxHarness, RecordedRunKeepsTheLastScreenAndTheTerminalSettings) {
  if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  TmuxHarness tmux;
  ASSERT_TRUE(tmux.startRecorded("sh -c " + shellQuote("printf 'last screen'; exit 4")));
  // Exit code 4 tells the command's own status from a plain success.
  ASSERT_EQ(tmux.waitForFile("status"), "4\n");
  EXPECT_EQ(tmux.row(1).substr(0, 11), "last screen") << tmux.dump();
  EXPECT_EQ(tmux.waitForFile("stty.before"), tmux.waitForFile("stty.after"));
}

}  // namespace
}  // namespace labelwright::e2e
