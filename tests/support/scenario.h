#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "in_memory_machine.h"
#include "workflow/workflow.h"

// Scenario helpers: a whole program run on the in-memory services, driven by scripted keys.
namespace labelwright::scenario {

using Keys = std::vector<KeyText>;

inline Keys operator+(Keys first, const Keys& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The six answers of the address entry as the user types them (the workflow may store a sole
// name elsewhere).
struct TypedLabel {
  std::string recipient;
  std::string business;
  std::string address;
  std::string city;
  std::string state;
  std::string zip;

  // The six in the order they are asked for.
  std::vector<std::string> fields() const {
    return {recipient, business, address, city, state, zip};
  }
};

// The six answers of the address entry, each ended by Enter.
inline Keys labelKeys(const TypedLabel& label) {
  Keys keys;
  for (const std::string& field : label.fields())
    keys = keys + typed(field) + Keys{kEnter};
  return keys;
}

// The label the tests type, the scenarios and the real program's alike, and its four lines as
// the printer gets them from the printer tab.
inline const TypedLabel kAcmeLabel{"Ann Smith",   "Acme Tools", "12 Elm Street",
                                   "Springfield", "IL",         "62704"};
inline const std::vector<std::string> kAcmeLines{"Ann Smith", "Acme Tools", "12 Elm Street",
                                                 "Springfield   IL  62704"};

// What the program had shown and done when it waited for a key with nothing left to read.
struct Snapshot {
  ScreenGrid cells;
  CursorState cursor;
  std::size_t printedBytes = 0;
  int beeps = 0;
  Clock::Duration slept{0};
};

inline std::uint8_t attributeAt(const ScreenGrid& cells, int row, int column) {
  return cells.at(row, column).attribute;
}

// A display that can also keep every frame shown, to catch what stands on the screen only
// while the program pauses (timed messages).
class FrameLog : public MemoryDisplay {
 public:
  void show(const ScreenGrid& cells, const CursorState& cursor) override {
    MemoryDisplay::show(cells, cursor);
    if (!recording) return;
    frames.push_back(cells);
    // A workflow that keeps drawing without ever waiting for a key would never end the test.
    if (frames.size() > kMaxFrames) throw std::runtime_error("the program never waits for a key");
  }

  // How many frames showed `text` on `row` from `column`.
  int framesShowing(int row, int column, std::string_view text) const {
    int count = 0;
    for (const ScreenGrid& frame : frames) {
      if (textAt(frame, row, column, text.size()) == text) ++count;
    }
    return count;
  }

  static constexpr std::size_t kMaxFrames = 5000;
  bool recording = true;
  std::vector<ScreenGrid> frames;
};

// A run of the workflow. Keys given to `then` are fed in batches: each time the program waits
// with no key left, the screen is recorded in `waits` and the next batch is fed. When no batch
// is left the run stops, as if the user had stopped typing; so does an empty batch.
class Session : public InMemoryMachine<FrameLog> {
 public:
  explicit Session(bool printerPresent = true) : InMemoryMachine(printerPresent) {
    keys.onIdle([this] {
      waits.push_back(
          Snapshot{screen.cells(),
                   CursorState{screen.cursorRow(), screen.cursorColumn(), screen.cursorVisible()},
                   port.bytes().size(), tone.starts(), clock.slept()});
      if (batches_.empty()) return;
      for (KeyText& key : batches_.front())
        keys.press(std::move(key));
      batches_.pop_front();
    });
  }

  Session& then(Keys batch) {
    batches_.push_back(std::move(batch));
    return *this;
  }
  Session& then(std::string_view text) { return then(typed(text)); }

  void run() {
    try {
      exitStatus = runWorkflow(screen, keyboard, printer);
    } catch (const KeysExhausted&) {
    }
  }

  const ScreenGrid& cells() const { return screen.cells(); }
  const Snapshot& lastWait() const { return waits.back(); }

  std::vector<Snapshot> waits;
  std::optional<int> exitStatus;

 private:
  std::deque<Keys> batches_;
};

// Row 16 as the command prompt leaves it.
inline const std::string kCommandPromptRow =
    "                        Enter Command: " + std::string(41, ' ');

// `text` as a row of the screen model shows it from column 1: one byte a cell, blanks up to
// column 80. (A row captured from a terminal holds UTF-8 instead, a glyph of several bytes in
// one cell: see `TmuxHarness::capture`.)
inline std::string modelRow(std::string_view text) {
  std::string row(text);
  row.resize(kScreenColumns, ' ');
  return row;
}

}  // namespace labelwright::scenario
