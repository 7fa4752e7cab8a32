#pragma once

// A whole program run on the in-memory services with the workflow's state in view, and the
// rules that must hold every time it waits for a key, whatever was typed before. Shared by
// the workflow fuzz target and the soak test.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "in_memory_machine.h"
#include "terminal/keyboard.h"
#include "terminal/printer.h"
#include "terminal/screen.h"
#include "workflow/layout.h"
#include "workflow/prompts.h"
#include "workflow/screen_map.h"
#include "workflow/workflow.h"
#include "workflow/workflow_state.h"

namespace labelwright::watch {

// Thrown out of the run when a rule is broken; `what` names the rule.
struct InvariantBroken {
  std::string what;
};

inline void require(bool holds, std::string_view what) {
  if (!holds) throw InvariantBroken{std::string(what)};
}

// Codes that, echoed by the screen model, can move the cursor down or clear the screen, and
// so reach the title bar on row 23.
inline bool movesDownOrClears(std::string_view text) {
  constexpr std::array<char, 4> kCodes{kTabCode, kLineFeedCode, kFormFeedCode, kCursorRightCode};
  return text.find_first_of(std::string_view(kCodes.data(), kCodes.size())) !=
         std::string_view::npos;
}

inline bool isCommandPrompt(const ScreenGrid& cells) {
  struct Piece {
    std::string_view text;
    std::uint8_t attribute;
  };
  const std::array<Piece, 3> pieces{{
      {kCommandPromptLead, kNormalColors.attribute()},
      {kCommandPromptWord, kReverseVideo.attribute()},
      {kCommandPromptEnd, kNormalColors.attribute()},
  }};
  int column = 1;
  for (const Piece& piece : pieces) {
    for (char character : piece.text) {
      const ScreenCell& cell = cells.at(kPromptRow, column++);
      if (cell.character != static_cast<std::uint8_t>(character)) return false;
      if (cell.attribute != piece.attribute) return false;
    }
  }
  return true;
}

// Checks every frame the program shows: the cursor on a real cell, and no function-key line
// under the command prompt.
class CheckedDisplay : public Display {
 public:
  void show(const ScreenGrid& cells, const CursorState& cursor) override {
    require(cursor.row >= 1 && cursor.row <= kScreenRows, "cursor row inside 1-25");
    require(cursor.column >= 1 && cursor.column <= kScreenColumns, "cursor column inside 1-80");
    if (isCommandPrompt(cells)) require(rowBlank(cells, kKeyLineRow), "no key line at the prompt");
    ++framesSinceWait;
    require(framesSinceWait < kMaxFramesPerKey, "the program waits for keys");
    last = cells;
  }

  static constexpr std::size_t kMaxFramesPerKey = 10000;
  std::size_t framesSinceWait = 0;
  ScreenGrid last;
};

// A pause can be cut into by the interrupt key, as a person may press it at any time.
class InterruptibleClock : public ManualClock {
 public:
  void sleepFor(Duration duration) override {
    if (interruptInNextPause && interrupt) interrupt();
    interruptInNextPause = false;
    // Waits for a tone to end are shorter than any pause of the workflow.
    if (duration > kToneLength) ++pauses;
    ManualClock::sleepFor(duration);
  }
  std::function<void()> interrupt;
  bool interruptInNextPause = false;
  std::size_t pauses = 0;
};

enum class RunEnd { KeysExhausted, SignedOff, Break };

class WatchedRun : public InMemoryMachine<CheckedDisplay, InterruptibleClock> {
 public:
  // `feed` is called each time the program waits with no key left, after the rules have
  // been checked; it queues keys (or an interrupt) and returns false when the input is over.
  using Feed = std::function<bool(WatchedRun&)>;

  WatchedRun() {
    clock.interrupt = [this] { keys.raiseInterrupt(); };
    port.onSend([this](std::size_t attempt) {
      if (interruptAtSend && *interruptAtSend == attempt) keys.raiseInterrupt();
    });
  }

  RunEnd run(Feed feed) {
    keys.onIdle([this, &feed] {
      checkAtWait();
      feed(*this);
      display.framesSinceWait = 0;
      pausesAtWait_ = clock.pauses;
    });
    int exitStatus = 0;
    try {
      exitStatus = runWorkflow(flow);
    } catch (const KeysExhausted&) {
      return RunEnd::KeysExhausted;
    }
    require(screen.cursorVisible() && !screen.keyLineShown(), "cursor shown, key line off");
    RunEnd end = checkEnding();
    require(exitStatus == (end == RunEnd::Break ? kInterruptedExitStatus : 0),
            "exit status 0 after the sign-off, 130 after a stop by the interrupt key");
    return end;
  }

  // Printer bytes the rules have seen; a long run may drop them.
  void forgetPrintedBytes() {
    checkPrinterLines();
    port.clearBytes();
    printerBytesSeen_ = 0;
  }

  std::size_t waits() const { return waits_; }

  Workflow flow{screen, keyboard, printer};
  // The send attempt during which the interrupt key is pressed, if any.
  std::optional<std::size_t> interruptAtSend;

 private:
  void checkAtWait() {
    ++waits_;
    require(screen.cursorRow() >= 1 && screen.cursorRow() <= kScreenRows, "cursor row");
    require(screen.cursorColumn() >= 1 && screen.cursorColumn() <= kScreenColumns, "cursor column");
    // A print run never waits for a key, so every wait is outside one.
    require(!flow.printStarted, "no print run under way at a wait");
    const LabelSettings& s = flow.settings;
    require(s.height >= 3 && s.height <= 66, "height inside 3-66");
    require(s.width >= 20 && s.width <= 40, "width inside 20-40");
    require(s.tab >= 1 && s.tab <= 62, "tab inside 1-62");
    require(s.quantity >= 1 && s.quantity <= 99, "quantity inside 1-99");
    require(flow.previewColumn == s.tab || (flow.previewColumn == 40 && s.tab > 40),
            "preview column follows the tab");
    auto mode = static_cast<int>(flow.dispatchMode);
    require(mode >= 0 && mode <= 2, "dispatchMode one of its three values");
    require(flow.inputBuffer.size() <= static_cast<std::size_t>(s.width),
            "typed text within the width");
    const LabelRecord& label = flow.label;
    // (The digits of a settings command may be typed while a new label is still empty.)
    if (flow.firstEntry) {
      require(fieldsOf(label) == Fields{} && !label.hasBusiness, "a new label is empty");
    }
    if (isCommandPrompt(screen.cells())) {
      require(!screen.keyLineShown(), "key line off at the command prompt");
      for (int key = 1; key <= kFunctionKeyCount; ++key)
        require(keyboard.functionKeyText(key).empty(), "function keys empty at the prompt");
      require(flow.dispatchMode == DispatchMode::Command, "Command mode at the prompt");
    }
    checkFieldWidths();
    checkPrinterLines();
    checkTitleBar();
    // A city too long on its own must not bring the width message back without end. (Typed
    // code 7 beeps each time the text is drawn; those waits for the tone are not counted.)
    require(clock.pauses - pausesAtWait_ <= 3, "messages do not repeat without end");
  }

  using Fields = std::array<std::string, 6>;
  static Fields fieldsOf(const LabelRecord& label) {
    return {label.recipient, label.business, label.address, label.city, label.state, label.zip};
  }

  // Each field holds at most the width in force when it was typed. A field that takes over
  // another's text (the single name moving to the business line) keeps that text's limit.
  void checkFieldWidths() {
    Fields now = fieldsOf(flow.label);
    std::array<std::size_t, 6> limits = limits_;
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i] == fields_[i]) continue;
      limits[i] = static_cast<std::size_t>(flow.settings.width);
      for (std::size_t j = 0; j < now.size(); ++j) {
        if (!now[i].empty() && now[i] == fields_[j]) limits[i] = limits_[j];
      }
    }
    for (std::size_t i = 0; i < now.size(); ++i)
      require(now[i].size() <= limits[i], "a field within the width it was typed with");
    fields_ = now;
    limits_ = limits;
  }

  void checkPrinterLines() {
    const std::string& bytes = port.bytes();
    for (; printerBytesSeen_ < bytes.size(); ++printerBytesSeen_) {
      auto code = static_cast<std::uint8_t>(bytes[printerBytesSeen_]);
      if (code == 13) {
        printerLine_ = 0;
      } else if (code >= 32) {
        require(++printerLine_ <= Printer::kPrinterWidth, "printer lines of 80 bytes at most");
      }
    }
  }

  // The title bar stays until the sign-off. Only text echoed with a code that moves the
  // cursor down or clears the screen can reach it; the first wait that finds it gone must
  // have such a code in the text being typed or in a field the preview draws.
  void checkTitleBar() {
    if (!titleIntact_) return;
    std::string_view title = titleText();
    bool intact = true;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ScreenCell& cell = screen.cell(kTitleRow, column);
      intact = intact && cell.character == static_cast<std::uint8_t>(title[column - 1]) &&
               cell.attribute == kReverseVideo.attribute();
    }
    if (intact) return;
    bool explained = movesDownOrClears(flow.inputBuffer);
    for (const std::string& field : fieldsOf(flow.label))
      explained = explained || movesDownOrClears(field);
    require(explained, "title bar intact on row 23");
    titleIntact_ = false;
  }

  RunEnd checkEnding() {
    // Either Y answered the terminate question, or the interrupt key came before a beep.
    if (flow.dispatchMode == DispatchMode::ConfirmQuit && flow.commandKey == "Y") {
      constexpr std::string_view kFirstLine = "** Program compliments of **";
      for (std::size_t i = 0; i < kFirstLine.size(); ++i) {
        require(screen.cell(kComplimentsRow, kComplimentsColumn + static_cast<int>(i)).character ==
                    static_cast<std::uint8_t>(kFirstLine[i]),
                "the sign-off screen");
      }
      // The program's last line end took the cursor one row down, and nothing scrolled.
      require(screen.cursorRow() == kSignOffCursorRow + 1 && screen.cursorColumn() == 1,
              "cursor below sign-off");
      return RunEnd::SignedOff;
    }
    int row = screen.cursorRow() - 1;
    require(row >= 1, "*Break above the cursor");
    constexpr std::string_view kBreak = "*Break";
    for (std::size_t i = 0; i < kBreak.size(); ++i) {
      require(screen.cell(row, 1 + static_cast<int>(i)).character ==
                  static_cast<std::uint8_t>(kBreak[i]),
              "*Break shown when the program stops on the interrupt key");
    }
    return RunEnd::Break;
  }

  Fields fields_{};
  std::array<std::size_t, 6> limits_{};
  std::size_t printerBytesSeen_ = 0;
  int printerLine_ = 0;
  bool titleIntact_ = true;
  std::size_t waits_ = 0;
  std::size_t pausesAtWait_ = 0;
};

}  // namespace labelwright::watch
