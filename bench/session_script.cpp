#include "session_script.h"

#include <array>
#include <string_view>

#include "in_memory.h"
#include "terminal/keyboard.h"
#include "terminal/printer.h"
#include "terminal/screen.h"
#include "workflow/workflow.h"

namespace labelwright::bench {
namespace {

const KeyText kEnter = "\r";
const KeyText kEscape = "\x1b";
const KeyText kBackspace = "\b";
const KeyText kF2 = KeyText{'\0', static_cast<char>(60)};  // types "St."

void typeInto(std::vector<KeyText>& keys, std::string_view text) {
  for (char character : text)
    keys.emplace_back(1, character);
}

void answer(std::vector<KeyText>& keys, std::string_view text) {
  typeInto(keys, text);
  keys.push_back(kEnter);
}

}  // namespace

std::vector<KeyText> sessionRound() {
  std::vector<KeyText> keys;
  // The width can be set only before a label is typed: ESC first, W, then N for the label.
  keys.push_back(kEscape);
  typeInto(keys, "W");
  answer(keys, "36");
  typeInto(keys, "N");
  answer(keys, "Ann Smith");
  answer(keys, "Acme Tools");
  typeInto(keys, "12 Elm ");
  keys.push_back(kF2);
  keys.push_back(kEnter);
  typeInto(keys, "Springfx");
  keys.push_back(kBackspace);
  answer(keys, "ield");
  answer(keys, "IL");
  answer(keys, "62704");
  for (std::string_view command : {"H8", "T9", "Q3"}) {
    keys.emplace_back(1, command.front());
    answer(keys, command.substr(1));
  }
  // Edit mode: replace the recipient, then leave it.
  typeInto(keys, "ER");
  answer(keys, "Bob Jones");
  keys.push_back(kEscape);
  typeInto(keys, "N");
  return keys;
}

std::vector<KeyText> repeatedRounds(int rounds) {
  std::vector<KeyText> keys;
  std::vector<KeyText> round = sessionRound();
  for (int i = 0; i < rounds; ++i)
    keys.insert(keys.end(), round.begin(), round.end());
  return keys;
}

std::vector<KeyText> printRunKeys() {
  std::vector<KeyText> keys;
  for (std::string_view field :
       {"Ann Smith", "Acme Tools", "12 Elm Street", "Springfield", "IL", "62704"}) {
    answer(keys, field);
  }
  typeInto(keys, "H");
  answer(keys, "66");
  typeInto(keys, "Q");
  answer(keys, "99");
  typeInto(keys, "P");
  return keys;
}

SessionResult runSession(Display& display, PrinterPort& port, const std::vector<KeyText>& keys) {
  MemoryTone tone;
  ManualClock clock;
  ScriptedKeys source;
  Screen screen(display, tone, clock, source);
  Keyboard keyboard(screen, source);
  Printer printer(&port);
  std::size_t next = 0;
  source.onIdle([&] {
    if (next < keys.size()) source.press(keys[next++]);
  });
  try {
    runWorkflow(screen, keyboard, printer);
  } catch (const KeysExhausted&) {
  }
  SessionResult result{next, {}, tone.starts()};
  for (int column = 1; column <= kScreenColumns; ++column)
    result.promptRow.push_back(static_cast<char>(screen.cell(16, column).character));
  return result;
}

void CountingDisplay::show(const ScreenGrid&, const CursorState&) {
  ++frames_;
}

}  // namespace labelwright::bench
