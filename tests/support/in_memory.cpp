/*
 * Plays the screen, clock, keyboard and printer in memory, so a run can be scripted and its output
 * read back. Keys queue until taken; waiting with neither key nor interrupt ends the run by an
 * exception. Printer bytes go from send to accept, which files them by job and page.
 */
#include "in_memory.h"

#include <iterator>

namespace labelwright {

void MemoryDisplay::show(const ScreenGrid& cells, const CursorState& cursor) {
  cells_ = cells;
  cursor_ = cursor;
  ++frames_;
}

void ManualClock::sleepFor(Duration duration) {
  if (duration.count() <= 0) return;
  now_ += duration;
  slept_ += duration;
  ++sleeps_;
}

std::optional<KeyText> ScriptedKeys::nextKey() {
  if (queue_.empty()) return std::nullopt;
  KeyText key = std::move(queue_.front());
  queue_.pop_front();
  return key;
}

bool ScriptedKeys::takeInterrupt() {
  bool raised = interrupt_;
  interrupt_ = false;
  return raised;
}

void ScriptedKeys::waitForInput() {
  ++waits_;
  if (queue_.empty() && !interrupt_ && idle_) idle_();
  // The idle callback may have added a key or raised an interrupt; either ends the wait.
  if (queue_.empty() && !interrupt_) throw KeysExhausted{};
}

void ScriptedKeys::type(std::string_view text) {
  std::vector<KeyText> keys = typed(text);
  queue_.insert(queue_.end(), std::make_move_iterator(keys.begin()),
                std::make_move_iterator(keys.end()));
}

PrinterStatus MemoryPrinterPort::send(std::uint8_t byte) {
  // Failed attempts use up a number too: a retry of attempt 3 is attempt 4.
  std::size_t attempt = attempts_++;
  if (observer_) observer_(attempt);
  if (auto failure = failures_.find(attempt); failure != failures_.end()) {
    PrinterStatus status = failure->second;
    failures_.erase(failure);
    // A status short of failure still lets the byte through.
    if (status.failed()) return status;
    accept(byte);
    return status;
  }
  accept(byte);
  return {};
}

void MemoryPrinterPort::accept(std::uint8_t byte) {
  bytes_.push_back(static_cast<char>(byte));
  if (inForm_) pages_.back().push_back(static_cast<char>(byte));
}

PrinterStatus MemoryPrinterPort::beginForm() {
  if (takesPages_) pages_.emplace_back();
  inForm_ = takesPages_;
  return {};
}

std::optional<PrinterStatus> MemoryPrinterPort::feedForm() {
  if (!takesPages_) return std::nullopt;
  // A feed counts as an empty page.
  pages_.emplace_back();
  inForm_ = false;
  return PrinterStatus{};
}

PrinterStatus MemoryPrinterPort::endJob() {
  inForm_ = false;
  // With 5 bytes already filed and 3 sent since, this takes bytes 5 to 7.
  jobs_.push_back(bytes_.substr(jobStart_));
  jobStart_ = bytes_.size();
  PrinterStatus status = jobEndFailure_.value_or(PrinterStatus{});
  jobEndFailure_.reset();
  return status;
}

}  // namespace labelwright
