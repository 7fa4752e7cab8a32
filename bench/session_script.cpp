/*
 * Builds the key lists that drive the workflow in the benchmarks, and counts the frames shown in
 * return. Each list is appended to strictly in order. A key has its meaning only at the prompt the
 * earlier keys have reached, so a change in the middle affects everything after it.
 */
#include "session_script.h"

#include <string_view>

#include "scenario.h"

namespace labelwright::bench {
namespace {

// Adds no Enter, so the text can be a command or part of a field.
void typeInto(std::vector<KeyText>& keys, std::string_view text) {
  for (const KeyText& key : typed(text))
    keys.push_back(key);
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
  keys.push_back(functionKey(2));  // "St."
  keys.push_back(kEnter);
  // The x is a deliberate slip: Backspace removes it and "ield" completes "Springfield".
  typeInto(keys, "Springfx");
  keys.push_back(kBackspace);
  answer(keys, "ield");
  answer(keys, "IL");
  answer(keys, "62704");
  // "H8" becomes the key H, then 8 and Enter.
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

// Zero or fewer rounds give an empty list.
std::vector<KeyText> repeatedRounds(int rounds) {
  std::vector<KeyText> keys;
  std::vector<KeyText> round = sessionRound();
  for (int i = 0; i < rounds; ++i)
    keys.insert(keys.end(), round.begin(), round.end());
  return keys;
}

std::vector<KeyText> printRunKeys() {
  std::vector<KeyText> keys = scenario::labelKeys(scenario::kAcmeLabel);
  typeInto(keys, "H");
  answer(keys, "66");
  typeInto(keys, "Q");
  answer(keys, "99");
  typeInto(keys, "P");
  return keys;
}

// Ignores the cells, so copying them adds nothing to the time measured.
void CountingDisplay::show(const ScreenGrid&, const CursorState&) {
  ++frames_;
}

}  // namespace labelwright::bench
