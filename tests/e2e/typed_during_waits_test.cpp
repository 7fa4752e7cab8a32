// Keys typed while the real program is busy: in a message's pause, in the beeps of an
// over-long field, while a stalled printer, a frozen spooler or the lookup of the spooler's
// name is waited for, and in the sign-off. They come out exactly as typed, an ESC typed 0.3 s
// before a letter included (read together after the wait, the two would be Alt with the letter),
// and what is typed during the sign-off never reaches the shell: the wrapper takes whatever input
// the program left in the terminal, as the shell would read it next.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cups_server.h"
#include "name_lookup.h"
#include "printer_namespace.h"
#include "program_in_tmux.h"
#include "tmux_harness.h"

namespace labelwright::e2e {
namespace {

using namespace std::chrono_literals;

// ESC then y, typed in the wait, answer the terminate question once the program reads keys
// again: the sign-off follows and the program ends normally.
::testing::AssertionResult escapeAndYesEndTheProgram(TmuxHarness& tmux) {
  if (auto signOff = shows(tmux, 1, "** Program compliments of **", 30s); !signOff) return signOff;
  std::optional<std::string> status = tmux.waitForFile("status", 20s);
  if (status == "0\n") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "status " << status.value_or("none");
}

// The printer failure that ends the wait, and then the keys typed in it.
::testing::AssertionResult failureThenEscapeAndYes(TmuxHarness& tmux) {
  if (auto failed = shows(tmux, 16, "Printer unavailable ...", 30s); !failed) return failed;
  return escapeAndYesEndTheProgram(tmux);
}

// Checked just after the keys of a wait for the printer: it had not failed yet.
::testing::AssertionResult noFailureYet(TmuxHarness& tmux) {
  if (tmux.row(16).find("Printer unavailable") == std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the wait ended before the keys were typed\n"
                                       << tmux.dump();
}

// What a wait needs of the machine besides tmux: a spooler port in the program and a private
// namespace for it, and for `Spooler` a print server too.
enum class Needs { Nothing, PrinterNamespace, SpoolerPort, Spooler };

// What the waits are set up with.
struct Machine {
  TmuxHarness tmux;
  std::optional<StalledFifo> fifo;
  CupsServer cups;  // started only for the spooler
  SilentNameServer names;
};

using Check = std::function<::testing::AssertionResult(TmuxHarness&)>;

struct WaitCase {
  const char* name;
  Needs needs;
  // Starts the program and brings it into the wait.
  std::function<::testing::AssertionResult(Machine&)> reach;
  std::chrono::milliseconds gap;  // between the ESC and the letter
  // Checked just after the keys: the wait had not ended before they were typed. May be empty.
  Check stillWaiting;
  // What the two keys did once the program read them.
  Check outcome;
};

void PrintTo(const WaitCase& c, std::ostream* out) {
  *out << c.name;
}

const WaitCase kWaits[] = {
    {"InAMessagePause", Needs::Nothing,
     [](Machine& m) {
       if (!m.tmux.startRecorded(shellQuote(kProgram), {.readLeftover = true})) {
         return ::testing::AssertionFailure() << "tmux did not start";
       }
       if (auto prompt = escapeToCommandPrompt(m.tmux); !prompt) return prompt;
       m.tmux.typeText("P");  // no street address: a message and a 1.5 s pause
       return shows(m.tmux, 16, "Need address ...");
     },
     kEscapeGap,
     [](TmuxHarness& tmux) -> ::testing::AssertionResult {
       if (tmux.row(16).find("Need address ...") != std::string::npos) {
         return ::testing::AssertionSuccess();
       }
       return ::testing::AssertionFailure() << "the pause ended before the keys were typed\n"
                                            << tmux.dump();
     },
     escapeAndYesEndTheProgram},
    // Each character beyond the field's width beeps, and each beep waits for the one before to
    // end: six of them keep the program busy for over a second. A Backspace frees one place,
    // the ESC is ignored in a field already typed into, and the letter fills the place.
    {"InTheBeepsOfAnOverlongField", Needs::Nothing,
     [](Machine& m) {
       if (!m.tmux.startRecorded(shellQuote(kProgram), {.readLeftover = true})) {
         return ::testing::AssertionFailure() << "tmux did not start";
       }
       if (auto prompt = firstPrompt(m.tmux); !prompt) return prompt;
       m.tmux.typeText(std::string(32, 'n') + "xxxxxx");
       m.tmux.sendKeys({"BSpace"});
       return ::testing::AssertionSuccess();
     },
     kEscapeGap, nullptr,
     [](TmuxHarness& tmux) { return shows(tmux, 16, "RECIPIENT: " + std::string(31, 'n') + "y"); }},
    // The printer takes one page and then nothing: the program waits 10 s for it before the
    // failure. The keys typed meanwhile answer the prompt that follows the failure.
    {"WhileAStalledPrinterIsWaitedFor", Needs::PrinterNamespace,
     [](Machine& m) {
       m.fifo.emplace(m.tmux.folder());
       if (!m.fifo->ready()) return ::testing::AssertionFailure() << "no FIFO";
       if (!m.tmux.startRecorded(withPrinter(m.tmux, m.fifo->path()), {.readLeftover = true})) {
         return ::testing::AssertionFailure() << "tmux did not start";
       }
       return printIntoStalledFifo(m.tmux, *m.fifo);
     },
     kEscapeGap, nullptr, failureThenEscapeAndYes},
    // The spooler's server stops answering: P's first byte waits 10 s for it, libcups handing
    // back to the program every 100 ms with no time left to wait, and the program takes in
    // keys each time, so an ESC typed half a second before a letter stays the ESC key.
    {"WhileAFrozenSpoolerIsWaitedFor", Needs::Spooler,
     [](Machine& m) {
       if (!m.tmux.startRecorded(
               "env " + m.cups.environment() + " " + withPrinter(m.tmux, std::nullopt),
               {.readLeftover = true})) {
         return ::testing::AssertionFailure() << "tmux did not start";
       }
       if (auto entered = typeLabel(m.tmux, kAcmeLabel); !entered) return entered;
       m.cups.freeze();
       m.tmux.typeText("P");
       // The countdown is drawn before the first byte, which waits for the server.
       return shows(m.tmux, 1, "QTY= 0");
     },
     500ms, noFailureYet, failureThenEscapeAndYes},
    // The spooler's server has a name that the name server never answers for: P's first byte
    // waits 10 s for the lookup, which libcups makes on a thread of its own while the program
    // goes on taking in keys.
    {"WhileTheSpoolersNameIsLookedUp", Needs::SpoolerPort,
     [](Machine& m) {
       if (!m.names.ready()) return ::testing::AssertionFailure() << "no name server";
       const std::string program = withEtcFiles(m.tmux.folder(), m.names.etcFiles());
       if (!m.tmux.startRecorded("env " + m.cups.environment("CUPS_SERVER=printhost.invalid") +
                                     " " + withPrinter(m.tmux, std::nullopt, program),
                                 {.readLeftover = true})) {
         return ::testing::AssertionFailure() << "tmux did not start";
       }
       if (auto entered = typeLabel(m.tmux, kAcmeLabel); !entered) return entered;
       m.tmux.typeText("P");
       if (m.tmux.waitFor([&](const TmuxHarness::PaneRows&) { return m.names.asked(); })) {
         return ::testing::AssertionSuccess();
       }
       return ::testing::AssertionFailure() << "the name was not looked up\n" << m.tmux.dump();
     },
     500ms, noFailureYet, failureThenEscapeAndYes},
};

// The ESC and the letter must reach the program apart, so these run alone, as every suite named
// "...Alone" does (tests/CMakeLists.txt).
class TypedDuringWaitsAlone : public TmuxTest, public ::testing::WithParamInterface<WaitCase> {
 protected:
  Machine machine;
};

TEST_P(TypedDuringWaitsAlone, EscapeAndALetterAreTwoKeys) {
  const WaitCase& c = GetParam();
  if (c.needs == Needs::Spooler || c.needs == Needs::SpoolerPort) {
#if !LABELWRIGHT_SPOOLER
    GTEST_SKIP() << "built without the spooler port (cups/cups.h was not found)";
#endif
  }
  if (c.needs == Needs::Spooler) {
    if (auto refusal = CupsServer::refusal()) GTEST_SKIP() << *refusal;
  }
  if (c.needs != Needs::Nothing) {
    if (auto refusal = printerNamespaceRefusal()) GTEST_SKIP() << *refusal;
  }
  if (c.needs == Needs::Spooler) {
    if (auto started = machine.cups.start({{.isDefault = true}}); !started) {
      GTEST_SKIP() << "cupsd cannot run here: " << started.message();
    }
  }
  TmuxHarness& tmux = machine.tmux;
  ASSERT_TRUE(c.reach(machine));
  escapeThen(tmux, "y", c.gap);
  if (c.stillWaiting) {
    ASSERT_TRUE(c.stillWaiting(tmux));
  }
  EXPECT_TRUE(c.outcome(tmux));
}

INSTANTIATE_TEST_SUITE_P(Waits, TypedDuringWaitsAlone, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<WaitCase>& caseInfo) {
                           return caseInfo.param.name;
                         });

// Keys typed in the sign-off's pause were typed to the program: they go with it.
class TypedDuringWaitsTest : public ProgramInTmuxTest {};

TEST_F(TypedDuringWaitsTest, KeysTypedInTheSignOffNeverReachTheShell) {
  ASSERT_TRUE(startProgram({.readLeftover = true}));
  ASSERT_TRUE(escapeToCommandPrompt(tmux));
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
