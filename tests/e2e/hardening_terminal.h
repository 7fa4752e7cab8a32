#pragma once

// What the hardening tests of the real program share: a wrapper that records how the
// program left the terminal, and a check of what the shell finds after it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tmux_harness.h"

namespace labelwright::e2e {

inline const std::string kProgram = LABELWRIGHT_EXECUTABLE;

// The text the wrapper prints once the program has gone, in whatever colours the terminal
// was left with.
inline const std::string kAfterText = "shell-after";

// Starts `command` (a shell command line) under a wrapper that records, in the harness's
// folder, the terminal's settings before and after it ("stty.before", "stty.after"; all but
// the line of speed and size) and its exit status ("status", written last), then prints
// kAfterText. No core files are left.
inline bool startWatched(TmuxHarness& tmux, const std::string& command) {
  return tmux.start("cd " + shellQuote(tmux.folder().string()) +
                    " && ulimit -c 0; stty -a | sed 1d > stty.before; " + command +
                    "; echo $? > status.tmp; stty -a | sed 1d > stty.after; printf '" + kAfterText +
                    "'; mv status.tmp status; exec sleep 86400");
}

// The looks an SGR sequence can leave switched on, one bit each.
enum Look : unsigned {
  kBold = 1,
  kUnderline = 2,
  kBlink = 4,
  kReverse = 8,
  kColour = 16,
  kBack = 32
};

// Applies the parameters of one SGR sequence ("0;7", "39") to `looks`.
inline unsigned applySgr(unsigned looks, const std::string& parameters) {
  std::size_t from = 0;
  for (;;) {
    std::size_t to = parameters.find(';', from);
    std::string part = parameters.substr(from, to == std::string::npos ? to : to - from);
    int code = part.empty() ? 0 : std::stoi(part);
    if (code == 0) looks = 0;
    if (code == 1 || code == 2) looks |= kBold;
    if (code == 22) looks &= ~kBold;
    if (code == 4) looks |= kUnderline;
    if (code == 24) looks &= ~kUnderline;
    if (code == 5) looks |= kBlink;
    if (code == 25) looks &= ~kBlink;
    if (code == 7) looks |= kReverse;
    if (code == 27) looks &= ~kReverse;
    if ((code >= 30 && code <= 38) || (code >= 90 && code <= 97)) looks |= kColour;
    if (code == 39) looks &= ~kColour;
    if ((code >= 40 && code <= 48) || (code >= 100 && code <= 107)) looks |= kBack;
    if (code == 49) looks &= ~kBack;
    if (to == std::string::npos) return looks;
    from = to + 1;
  }
}

// Whether the first kAfterText on the pane is written in the terminal's default colours
// with no attribute (bold, underline, blink, reverse) left switched on.
inline ::testing::AssertionResult afterTextPlain(TmuxHarness& tmux) {
  for (const std::string& line : tmux.captureWithAttributes()) {
    std::size_t at = line.find(kAfterText);
    if (at == std::string::npos) continue;
    unsigned looks = 0;
    for (std::size_t i = 0; i + 1 < at; ++i) {
      if (line[i] != '\x1b' || line[i + 1] != '[') continue;
      std::size_t end = line.find_first_of("ABCDEFGHJKm", i + 2);
      if (end == std::string::npos || end > at) break;
      if (line[end] == 'm') looks = applySgr(looks, line.substr(i + 2, end - i - 2));
      i = end;
    }
    if (looks == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the shell's text is styled (" << looks << "): " << line;
  }
  return ::testing::AssertionFailure() << "the shell's text is not on the pane\n" << tmux.dump();
}

// The terminal as the program found it: the same settings, the cursor shown, plain colours.
inline void expectTerminalRestored(TmuxHarness& tmux) {
  EXPECT_EQ(tmux.waitForFile("stty.after"), tmux.waitForFile("stty.before"));
  EXPECT_TRUE(tmux.cursor().visible);
  EXPECT_TRUE(afterTextPlain(tmux));
}

}  // namespace labelwright::e2e
