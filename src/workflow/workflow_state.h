#pragma once

// The state of the label workflow: the label, its settings and the few flags and texts the
// activities share, in one `Workflow` that every activity takes, with the services it draws,
// reads and prints through.

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "terminal/clock.h"
#include "terminal/keyboard.h"
#include "terminal/printer.h"
#include "terminal/screen.h"

namespace labelwright {

// The one label being worked on. When only one name was given it stands in `business` and
// `recipient` is empty.
struct LabelRecord {
  std::string recipient;
  std::string business;
  std::string address;
  std::string city;
  std::string state;
  std::string zip;
  bool hasBusiness = false;
};

// The fourth label line in the pieces that the preview draws and the printer prints one by
// one: city, three blanks, state, two blanks and ZIP.
inline std::array<std::string_view, 5> cityLinePieces(const LabelRecord& label) {
  return {label.city, "   ", label.state, "  ", label.zip};
}

struct LabelSettings {
  int height = 6;
  int width = 32;
  int tab = 5;
  int quantity = 1;
};

// How the dispatcher reads a key: a one-key command, the item to edit, or the answer to
// "Terminate program? ".
enum class DispatchMode { Command, EditSelect, ConfirmQuit };

enum class FieldOutcome { Entered, CommandRequested };

// The activities the workflow hands over between. Each activity, and each command the
// dispatcher carries out, runs to its end and returns the activity that follows; the loop in
// `runWorkflow` starts it. No activity ever calls the next one itself, so a session of any
// length runs in constant stack.
enum class Step {
  EnterLabel,
  ShowCommandPrompt,
  RunDispatcher,
  ShowEditMenu,
  ReportWidthExceeded,
  ShowEditMenuAfterWidthMessage,
  SignOff,
};

// The character codes of the keys that the editors and the dispatcher give a meaning.
inline constexpr char kNulCode = 0;
inline constexpr char kBackspaceCode = 8;
inline constexpr char kEnterCode = 13;
inline constexpr char kEscapeCode = 27;

inline constexpr int kMessagePauseSteps = 6000;
inline constexpr int kSignOffPauseSteps = 15000;
// A message's 6000 steps last 1.5 s.
inline constexpr std::chrono::microseconds kDelayStep{250};

// All workflow state of one run, and the services it draws, reads and prints through.
struct Workflow {
  Workflow(Screen& theScreen, Keyboard& theKeyboard, Printer& thePrinter)
      : screen(theScreen), keyboard(theKeyboard), printer(thePrinter) {}

  Screen& screen;
  Keyboard& keyboard;
  Printer& printer;

  LabelRecord label;
  LabelSettings settings;
  int previewColumn = 5;
  std::string doubleLine;
  bool firstEntry = true;
  DispatchMode dispatchMode = DispatchMode::Command;
  bool printStarted = false;
  int pauseCount = kMessagePauseSteps;
  std::string inputBuffer;
  KeyText commandKey;
};

}  // namespace labelwright
