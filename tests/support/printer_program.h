#pragma once

// The real program in tmux with a printer of the test's choosing, and what the printer tests
// share besides the steps of program_in_tmux.h: the bytes of the label printed, and waiting for
// the quantity and for the printed bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "cups_server.h"
#include "printer_namespace.h"
#include "program_in_tmux.h"
#include "tmux_harness.h"

namespace labelwright::e2e {

// One copy of kAcmeLabel, the label the tests type, with tab 5 and `height` printer lines.
inline std::string labelBytes(int height) {
  return labelCopy(kAcmeLines, height);
}

class PrinterProgramTest : public ProgramInTmuxTest {
 protected:
  // Without tmux, or where the program cannot be given a /dev of its own, the test is skipped.
  void SetUp() override {
    ProgramInTmuxTest::SetUp();
    if (IsSkipped()) return;
    if (auto refusal = printerNamespaceRefusal())
      GTEST_SKIP() << *refusal << "; printer tests skipped";
  }

  // Starts the program with `sink` at /dev/lp0, or no /dev/lp0 at all, and waits for the
  // first prompt. `environment` (words for env(1)) and `program` replace what the program is
  // started with.
  ::testing::AssertionResult startWith(std::optional<std::filesystem::path> sink,
                                       const std::string& environment = "",
                                       const std::string& program = LABELWRIGHT_EXECUTABLE) {
    std::string command = withPrinter(tmux, sink, program);
    if (!environment.empty()) command = "env " + environment + " " + command;
    if (!tmux.start(command)) return ::testing::AssertionFailure() << "tmux did not start";
    auto ready = [&] { return std::filesystem::exists(tmux.folder() / "namespace.ready"); };
    if (!tmux.waitFor([&](const TmuxHarness::PaneRows&) {
          return ready() || std::filesystem::exists(tmux.folder() / "namespace.failed");
        }) ||
        !ready()) {
      return ::testing::AssertionFailure()
             << "no namespace: " << contentsOf(tmux.folder() / "namespace.failed");
    }
    if (!tmux.waitForText(16, "RECIPIENT")) {
      return ::testing::AssertionFailure() << "no first prompt\n" << tmux.dump();
    }
    return ::testing::AssertionSuccess();
  }

  // The quantity in the status bar (row 1 from column 32).
  static std::optional<int> quantityShown(const TmuxHarness::PaneRows& screen) {
    try {
      return std::stoi(screen[0].substr(31, 5));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  ::testing::AssertionResult showsQuantity(
      int quantity, std::chrono::milliseconds deadline = TmuxHarness::kDefaultDeadline) {
    if (tmux.waitFor(
            [&](const TmuxHarness::PaneRows& s) {
              return quantityShown(s) == quantity &&
                     s[15].find("Enter Command:") != std::string::npos;
            },
            deadline)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "quantity " << quantity << " not shown\n"
                                         << tmux.dump();
  }

  // Waits until `file` holds exactly `bytes`.
  ::testing::AssertionResult fileHolds(
      const std::filesystem::path& file, const std::string& bytes,
      std::chrono::milliseconds deadline = TmuxHarness::kDefaultDeadline) {
    if (tmux.waitFor([&](const TmuxHarness::PaneRows&) { return contentsOf(file) == bytes; },
                     deadline)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the sink holds " << contentsOf(file).size()
                                         << " bytes, not the " << bytes.size() << " expected";
  }
};

// The printer tests of the spooler port: the program with no printer device, printing through
// a private CUPS server. Without the spooler port, or where no cupsd can run, the test is
// skipped.
class SpoolerProgramTest : public PrinterProgramTest {
 protected:
  void SetUp() override {
#if !LABELWRIGHT_SPOOLER
    GTEST_SKIP() << "built without the spooler port (cups/cups.h was not found)";
#endif
    PrinterProgramTest::SetUp();
    if (IsSkipped()) return;
    if (auto refusal = CupsServer::refusal()) GTEST_SKIP() << *refusal << "; spooler tests skipped";
  }

  CupsServer cups;
};

}  // namespace labelwright::e2e
