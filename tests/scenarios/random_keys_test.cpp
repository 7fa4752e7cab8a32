// A million random keys through one session of the workflow on the in-memory services: the
// rules of fuzz/workflow_watch.h hold at every wait, the heap does not grow, and at the end
// the program still prints a label exactly.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

#include "workflow_watch.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LABELWRIGHT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LABELWRIGHT_ASAN 1
#endif
#ifdef LABELWRIGHT_ASAN
// From the sanitizer runtime (sanitizer/allocator_interface.h, which not every compiler
// ships): the bytes the program has allocated and not freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace labelwright {
namespace {

using watch::WatchedRun;

// Bytes the program holds on the heap now.
std::size_t heapInUse() {
#ifdef LABELWRIGHT_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A line of /proc/self/status in kB, such as VmRSS or VmHWM (the peak).
long statusKilobytes(std::string_view name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() &&
        line[name.size()] == ':') {
      return std::stol(line.substr(name.size() + 1));
    }
  }
  return -1;
}

// Keys a person hammering the keyboard might type, weighted towards the ones that do
// something: commands and item letters, digits, Enter, ESC, Backspace, the function keys,
// and now and then any control character, byte 128 to 255, other extended keys, the
// interrupt key and a printer that fails. Y is left out at the terminate question, so the
// session runs to the end.
class RandomKeys {
 public:
  explicit RandomKeys(std::uint32_t seed) : random_(seed) {}

  void feed(WatchedRun& run) {
    std::uint32_t pick = random_() % 100;
    auto any = [this](std::string_view from) { return from[random_() % from.size()]; };
    if (pick < 30) {
      type(run, any("HWTQPLFENRBACSZhwtqplfenrbacsyY"));
    } else if (pick < 45) {
      run.keys.type(std::string(1, any("0123456789")));
    } else if (pick < 57) {
      run.keys.type("\r");
    } else if (pick < 62) {
      run.keys.type("\x1b");
    } else if (pick < 67) {
      run.keys.type("\b");
    } else if (pick < 79) {
      type(run, any("abcdefghijklmnopqrstuvwxyz .,-#"));
    } else if (pick < 86) {
      run.keys.pressFunctionKey(1 + static_cast<int>(random_() % 10));
    } else if (pick < 88) {
      run.keys.press(scanKey(71 + static_cast<int>(random_() % 13)));
    } else if (pick < 92) {
      run.keys.type(std::string(1, static_cast<char>(1 + random_() % 31)));
    } else if (pick < 96) {
      run.keys.type(std::string(1, static_cast<char>(128 + random_() % 128)));
    } else if (pick < 98) {
      run.keys.raiseInterrupt();
    } else {
      run.port.failOnAttempt(run.port.attempts() + random_() % 16,
                             PrinterStatus{(random_() & 1) != 0, true, (random_() & 1) != 0});
      run.keys.type("P");
    }
  }

 private:
  static void type(WatchedRun& run, char key) {
    bool quitting = run.flow.dispatchMode == DispatchMode::ConfirmQuit;
    if (quitting && (key == 'y' || key == 'Y')) key = 'N';
    run.keys.type(std::string(1, key));
  }

  std::mt19937 random_;
};

std::string rowText(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text.push_back(static_cast<char>(screen.cell(row, column).character));
  return text;
}

std::string screenText(const Screen& screen) {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row)
    text += "|" + rowText(screen, row) + "|\n";
  return text;
}

// From wherever the random keys left the program, back to the command prompt.
void steerToCommandPrompt(WatchedRun& run) {
  std::string prompt = rowText(run.screen, kPromptRow);
  if (prompt.find("Select item to EDIT") != std::string::npos) {
    // A city too long on its own would bring edit mode straight back: empty it first.
    run.keys.type("C\r\x1b");
  } else if (prompt.find("Terminate program?") != std::string::npos) {
    run.keys.type("N");
  } else {
    run.keys.type("\r");  // ends any field; the entry then goes on to the next
  }
}

constexpr std::size_t kRandomKeys = 1'000'000;
constexpr std::size_t kHeapCheckEvery = 100'000;
// What the heap may vary by between checks: the printer's scheduled failures and the like.
constexpr std::size_t kHeapSlack = 64 * 1024;

TEST(RandomKeysTest, AMillionRandomKeysKeepTheRulesAndTheHeapAndStillPrint) {
  WatchedRun run;
  RandomKeys random(20261222);
  std::size_t fed = 0;
  std::size_t heapAfterWarmUp = 0;
  std::size_t heapHighest = 0;
  const long rssBefore = statusKilobytes("VmRSS");
  const long peakBefore = statusKilobytes("VmHWM");

  // The same label, printed twice at tab 5 and height 6, from a clean printer line: twenty
  // line feeds first use up any printer failure still scheduled.
  const std::string label = "Ann Smith\rAcme Tools\r12 Elm Street\rSpringfield\rIL\r62704\r";
  std::deque<char> finale;
  bool steering = false;
  bool forgotBeforePrint = false;

  const auto result = [&] {
    try {
      return run.run([&](WatchedRun& watched) {
        if (fed < kRandomKeys) {
          random.feed(watched);
          if (++fed % 10'000 == 0) watched.forgetPrintedBytes();
          if (fed % kHeapCheckEvery == 0) {
            std::size_t heap = heapInUse();
            if (fed == kHeapCheckEvery) heapAfterWarmUp = heap;
            heapHighest = std::max(heapHighest, heap);
          }
          if (fed == kRandomKeys) steering = true;
          return true;
        }
        if (steering) {
          bool atPrompt = watch::isCommandPrompt(watched.screen.cells());
          if (!atPrompt) {
            steerToCommandPrompt(watched);
            return true;
          }
          steering = false;
          std::string script = "N\x1bW32\rT5\rH6\r" + std::string(20, 'L') + "?";
          finale.assign(script.begin(), script.end());
        }
        if (finale.empty()) return false;
        char key = finale.front();
        finale.pop_front();
        if (key == '?') {
          // The printer's line is clean now: from here on only the label's bytes count.
          watched.forgetPrintedBytes();
          forgotBeforePrint = true;
          std::string rest = "N" + label + "Q2\rP\x1bY";
          finale.assign(rest.begin(), rest.end());
          key = finale.front();
          finale.pop_front();
        }
        watched.keys.type(std::string(1, key));
        return true;
      });
    } catch (const watch::InvariantBroken& broken) {
      ADD_FAILURE() << "after " << fed << " random keys and " << run.waits()
                    << " waits: " << broken.what;
      return watch::RunEnd::KeysExhausted;
    }
  }();

  const long rssAfter = statusKilobytes("VmRSS");
  const long peakAfter = statusKilobytes("VmHWM");
  std::cout << "soak: " << fed << " random keys, " << run.waits() << " waits; heap "
            << heapAfterWarmUp << " bytes after " << kHeapCheckEvery << " keys, at most "
            << heapHighest << " later; RSS " << rssBefore << " kB before, " << rssAfter
            << " kB after; peak RSS " << peakBefore << " kB before, " << peakAfter << " kB after\n";

  EXPECT_EQ(fed, kRandomKeys) << "the session ended early:\n" << screenText(run.screen);
  EXPECT_LE(heapHighest, heapAfterWarmUp + kHeapSlack);
  ASSERT_TRUE(forgotBeforePrint);
  EXPECT_EQ(result, watch::RunEnd::SignedOff);
  std::string copy =
      "    Ann Smith\r\n    Acme Tools\r\n    12 Elm Street\r\n"
      "    Springfield   IL  62704\r\n\r\n\r\n";
  EXPECT_EQ(run.port.bytes(), copy + copy);
}

}  // namespace
}  // namespace labelwright
