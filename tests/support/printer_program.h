#pragma once

// The real program in tmux with a printer of the test's choosing, and the steps the printer
// tests share: typing the label, setting a value, and waiting for the quantity and for the
// printed bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "printer_namespace.h"
#include "program_in_tmux.h"
#include "tmux_harness.h"

namespace labelwright::e2e {

// One copy of the label that `enterLabel` types, with tab 5 and `height` printer lines.
inline std::string labelBytes(int height) {
  return labelCopy(kJaneDoeLines, height);
}

inline std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i)
    all += text;
  return all;
}

class PrinterProgramTest : public ::testing::Test {
 protected:
  // Without tmux, or where the program cannot be given a /dev of its own, the test is skipped.
  void SetUp() override {
    if (!TmuxHarness::available()) GTEST_SKIP() << TmuxHarness::missingReason();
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
    if (!tmux.waitFor([&](const TmuxHarness::Screen&) {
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

  ::testing::AssertionResult answer(const std::string& prompt, const std::string& text) {
    if (!tmux.waitForText(16, prompt)) {
      return ::testing::AssertionFailure() << "no prompt " << prompt << "\n" << tmux.dump();
    }
    tmux.typeText(text);
    tmux.sendKeys({"Enter"});
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult atCommandPrompt() {
    if (tmux.waitForText(16, "Enter Command:")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no command prompt\n" << tmux.dump();
  }

  // Types the label of `labelBytes` and reaches the command prompt.
  ::testing::AssertionResult enterLabel() { return typeLabel(tmux, kJaneDoeFields); }

  // A settings command: its key, a word of its question and the value typed.
  ::testing::AssertionResult set(const std::string& key, const std::string& word, int value) {
    tmux.typeText(key);
    if (auto typed = answer(word, std::to_string(value)); !typed) return typed;
    return atCommandPrompt();
  }

  // The quantity in the status bar (row 1 from column 32).
  static std::optional<int> quantityShown(const TmuxHarness::Screen& screen) {
    try {
      return std::stoi(screen[0].substr(31, 5));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  ::testing::AssertionResult showsQuantity(
      int quantity, std::chrono::milliseconds deadline = TmuxHarness::kDefaultDeadline) {
    if (tmux.waitFor(
            [&](const TmuxHarness::Screen& s) {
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
    if (tmux.waitFor([&](const TmuxHarness::Screen&) { return contentsOf(file) == bytes; },
                     deadline)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the sink holds " << contentsOf(file).size()
                                         << " bytes, not the " << bytes.size() << " expected";
  }

  TmuxHarness tmux;
};

}  // namespace labelwright::e2e
