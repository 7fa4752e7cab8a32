#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/clock.h"
#include "terminal/display.h"
#include "terminal/key_source.h"
#include "terminal/printer_port.h"
#include "terminal/tone.h"

// In-memory implementations of the seams, for tests, benchmarks and fuzzing.
namespace labelwright {

class MemoryDisplay : public Display {
 public:
  void show(const ScreenGrid& cells, const CursorState& cursor) override;

  const ScreenGrid& shownCells() const { return cells_; }
  const CursorState& shownCursor() const { return cursor_; }
  std::size_t frameCount() const { return frames_; }

 private:
  ScreenGrid cells_;
  CursorState cursor_;
  std::size_t frames_ = 0;
};

class MemoryTone : public Tone {
 public:
  void start() override { ++starts_; }
  void stop() override { ++stops_; }

  int starts() const { return starts_; }
  int stops() const { return stops_; }

 private:
  int starts_ = 0;
  int stops_ = 0;
};

// Time that passes only when the program sleeps.
class ManualClock : public Clock {
 public:
  Duration now() override { return now_; }
  void sleepFor(Duration duration) override;
  void advance(Duration duration) { now_ += duration; }

  Duration slept() const { return slept_; }
  int sleeps() const { return sleeps_; }

 private:
  Duration now_{0};
  Duration slept_{0};
  int sleeps_ = 0;
};

// The keys of the scripts, as the keyboard queue holds them. These are their one home.

// One key for each byte of `text`, with that byte as its character code.
inline std::vector<KeyText> typed(std::string_view text) {
  std::vector<KeyText> keys;
  for (char character : text)
    keys.emplace_back(1, character);
  return keys;
}

inline const KeyText kEnter = "\r";
inline const KeyText kEscape = "\x1b";
inline const KeyText kBackspace = "\b";

// A key without a character code: 0, then its PC scan code.
inline KeyText scanKey(int scan) {
  return KeyText{'\0', static_cast<char>(scan)};
}

// F`number`, F1 to F10.
inline KeyText functionKey(int number) {
  return scanKey(functionKeyScan(number));
}

inline const KeyText kCursorUp = scanKey('H');  // the up arrow, scan code 72

// Thrown by `ScriptedKeys::waitForInput` when the script has no key left: the run under test
// has reached the point where a person would have to type again.
struct KeysExhausted {};

class ScriptedKeys : public KeySource {
 public:
  std::optional<KeyText> nextKey() override;
  bool takeInterrupt() override;
  void waitForInput() override;

  // The keys `typed(text)`.
  void type(std::string_view text);
  void press(KeyText key) { queue_.push_back(std::move(key)); }
  void pressFunctionKey(int number) { press(functionKey(number)); }
  void raiseInterrupt() { interrupt_ = true; }

  // Called each time the program is about to wait for input with the queue empty; it may
  // add keys. Without keys added the script is exhausted.
  void onIdle(std::function<void()> idle) { idle_ = std::move(idle); }

  std::size_t waiting() const { return queue_.size(); }
  std::size_t waits() const { return waits_; }

 private:
  std::deque<KeyText> queue_;
  bool interrupt_ = false;
  std::size_t waits_ = 0;
  std::function<void()> idle_;
};

// A printer that records every byte it accepts and where each job ended, and fails on chosen
// bytes or at the end of a chosen job.
class MemoryPrinterPort : public PrinterPort {
 public:
  explicit MemoryPrinterPort(bool present = true) : present_(present) {}

  bool found() const override { return present_; }
  void initialise() override { ++initialisations_; }
  PrinterStatus send(std::uint8_t byte) override;
  PrinterStatus beginForm() override;
  std::optional<PrinterStatus> feedForm() override;
  PrinterStatus endJob() override;

  // Takes each form as a page of its own, as a label printer's queue does; the bytes sent
  // outside a form are accepted and print nothing.
  void takePages() { takesPages_ = true; }
  // Each form's bytes, for a port that takes pages.
  const std::vector<std::string>& pages() const { return pages_; }

  // The send attempt with this number (counting from 0 over the port's life) reports
  // `status` instead of being recorded, once.
  void failOnAttempt(std::size_t attempt, PrinterStatus status) { failures_[attempt] = status; }
  // The next send attempt reports `status`.
  void failNext(PrinterStatus status) { failOnAttempt(attempts_, status); }
  // Called before each send attempt with its number.
  void onSend(std::function<void(std::size_t)> observer) { observer_ = std::move(observer); }
  // The next end of a job reports `status`, once.
  void failNextJobEnd(PrinterStatus status) { jobEndFailure_ = status; }

  const std::string& bytes() const { return bytes_; }
  // The bytes accepted between one end of a job and the next, for each job ended so far,
  // whether its end failed or not.
  const std::vector<std::string>& jobs() const { return jobs_; }
  // Forgets the bytes and the jobs, so that a long run does not grow.
  void clearBytes() {
    bytes_.clear();
    jobs_.clear();
    jobStart_ = 0;
  }
  std::size_t attempts() const { return attempts_; }
  int initialisations() const { return initialisations_; }

 private:
  bool present_;
  void accept(std::uint8_t byte);

  bool takesPages_ = false;
  bool inForm_ = false;  // a page's bytes are coming
  std::vector<std::string> pages_;
  std::string bytes_;
  std::size_t attempts_ = 0;
  int initialisations_ = 0;
  std::map<std::size_t, PrinterStatus> failures_;
  std::function<void(std::size_t)> observer_;
  std::vector<std::string> jobs_;
  std::size_t jobStart_ = 0;
  std::optional<PrinterStatus> jobEndFailure_;
};

}  // namespace labelwright
