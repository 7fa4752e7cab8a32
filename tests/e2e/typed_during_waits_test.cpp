// Keys typed while the real program is busy: in a message's pause, in the beeps of an
// over-long field, while a stalled printer or a frozen spooler is waited for, and in the
// sign-off. They come out exactly as typed, an ESC typed 0.3 s before a letter included (read
// together after the wait, the two would be Alt with the letter), and what is typed during the
// sign-off never reaches the shell.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "cups_server.h"
#include "printer_namespace.h"
#include "program_in_tmux.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;

// Far longer than the escape time (25 ms), far shorter than any of the waits.
constexpr auto kGap = 300ms;

// ESC, then after the gap the letter.
void escapeThen(TmuxHarness& tmux, const std::string& letter,
                std::chrono::milliseconds gap = kGap) {
  tmux.sendKeys({"Escape"});
  std::this_thread::sleep_for(gap);
  tmux.typeText(letter);
}

// The wrapper also takes whatever input the program left in the terminal, as the shell
// would read it next, and keeps it in "leftover".
bool startReadingAfter(TmuxHarness& tmux, const std::string& command) {
  return tmux.start("cd " + shellQuote(tmux.folder().string()) + " && ulimit -c 0; " + command +
                    "; echo $? > status.tmp; stty -icanon min 0 time 5; cat > leftover;"
                    " stty icanon; mv status.tmp status; exec sleep 86400");
}

// ESC then y, typed in the wait, answer the terminate question once the program reads keys
// again: the sign-off follows and the program ends normally.
::testing::AssertionResult escapeAndYesEndTheProgram(TmuxHarness& tmux) {
  if (auto signOff = shows(tmux, 1, "** Program compliments of **", 30s); !signOff) return signOff;
  std::optional<std::string> status = tmux.waitForFile("status", 20s);
  if (status == "0\n") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "status " << status.value_or("none");
}

TEST(TypedDuringWaitsTest, EscapeAndALetterInAMessagePauseAreTwoKeys) {
  if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  TmuxHarness tmux;
  ASSERT_TRUE(startReadingAfter(tmux, shellQuote(kProgram)));
  ASSERT_TRUE(commandPrompt(tmux));
  tmux.typeText("P");  // no street address: a message and a 1.5 s pause
  ASSERT_TRUE(shows(tmux, 16, "Need address ..."));
  escapeThen(tmux, "y");
  ASSERT_NE(tmux.row(16).find("Need address ..."), std::string::npos)
      << "the pause ended before the keys were typed\n"
      << tmux.dump();
  EXPECT_TRUE(escapeAndYesEndTheProgram(tmux));
}

// Each character beyond the field's width beeps, and each beep waits for the one before to
// end: six of them keep the program busy for over a second. A Backspace frees one place, the
// ESC is ignored in a field already typed into, and the letter fills the place.
TEST(TypedDuringWaitsTest, EscapeAndALetterInTheBeepsOfAnOverlongFieldAreTwoKeys) {
  if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  TmuxHarness tmux;
  ASSERT_TRUE(startReadingAfter(tmux, shellQuote(kProgram)));
  ASSERT_TRUE(firstPrompt(tmux));
  const std::string full(32, 'n');
  tmux.typeText(full + "xxxxxx");
  tmux.sendKeys({"BSpace"});
  escapeThen(tmux, "y");
  EXPECT_TRUE(shows(tmux, 16, "RECIPIENT: " + full.substr(1) + "y")) << tmux.dump();
}

// The printer takes one page and then nothing: the program waits 10 s for it before the
// failure. The keys typed meanwhile answer the prompt that follows the failure.
TEST(TypedDuringWaitsTest, EscapeAndALetterWhileAStalledPrinterIsWaitedForAreTwoKeys) {
  if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  if (auto refusal = printerNamespaceRefusal()) GTEST_SKIP() << *refusal;
  TmuxHarness tmux;
  StalledSpooler spooler(tmux.folder());
  ASSERT_TRUE(spooler.ready());
  ASSERT_TRUE(startReadingAfter(tmux, withPrinter(tmux, spooler.path())));
  ASSERT_TRUE(typeLabel(tmux, kJaneDoeFields));
  ASSERT_TRUE(setting(tmux, "Q99", "QTY= 99"));
  tmux.typeText("P");
  ASSERT_TRUE(tmux.waitFor([&](const TmuxHarness::Screen&) { return spooler.full(); }));
  escapeThen(tmux, "y");
  ASSERT_TRUE(shows(tmux, 16, "Printer unavailable ...", 30s));
  EXPECT_TRUE(escapeAndYesEndTheProgram(tmux));
}

// The spooler's server stops answering: P's first byte waits 10 s for it, libcups handing
// back to the program every 100 ms with no time left to wait, and the program takes in keys
// each time, so an ESC typed half a second before a letter stays the ESC key.
TEST(TypedDuringWaitsTest, EscapeAndALetterWhileAFrozenSpoolerIsWaitedForAreTwoKeys) {
#if !LABELWRIGHT_SPOOLER
  GTEST_SKIP() << "built without the spooler port (cups/cups.h was not found)";
#endif
  if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  if (auto refusal = CupsServer::refusal()) GTEST_SKIP() << *refusal;
  if (auto refusal = printerNamespaceRefusal()) GTEST_SKIP() << *refusal;
  TmuxHarness tmux;
  CupsServer cups;
  if (auto started = cups.start({{.isDefault = true}}); !started) {
    GTEST_SKIP() << "cupsd cannot run here: " << started.message();
  }
  ASSERT_TRUE(
      startReadingAfter(tmux, "env " + cups.environment() + " " + withPrinter(tmux, std::nullopt)));
  ASSERT_TRUE(typeLabel(tmux, kJaneDoeFields));
  cups.freeze();
  tmux.typeText("P");
  // The countdown is drawn before the first byte, which waits for the server.
  ASSERT_TRUE(shows(tmux, 1, "QTY= 0"));
  escapeThen(tmux, "y", 500ms);
  ASSERT_EQ(tmux.row(16).find("Printer unavailable"), std::string::npos)
      << "the wait ended before the keys were typed\n"
      << tmux.dump();
  ASSERT_TRUE(shows(tmux, 16, "Printer unavailable ...", 30s));
  EXPECT_TRUE(escapeAndYesEndTheProgram(tmux));
}

// Keys typed in the sign-off's pause were typed to the program: they go with it.
TEST(TypedDuringWaitsTest, KeysTypedInTheSignOffNeverReachTheShell) {
  if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
  TmuxHarness tmux;
  ASSERT_TRUE(startReadingAfter(tmux, shellQuote(kProgram)));
  ASSERT_TRUE(commandPrompt(tmux));
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(shows(tmux, 16, "Terminate program? "));
  tmux.typeText("y");
  ASSERT_TRUE(shows(tmux, 1, "** Program compliments of **"));
  escapeThen(tmux, "echo typed-to-the-program");
  tmux.sendKeys({"Enter"});
  ASSERT_FALSE(std::filesystem::exists(tmux.folder() / "status"))
      << "the sign-off ended before the keys were typed";
  EXPECT_EQ(tmux.waitForFile("status", 20s), "0\n");
  EXPECT_EQ(contentsOf(tmux.folder() / "leftover"), "");
}

}  // namespace
}  // namespace labelwright::e2e
