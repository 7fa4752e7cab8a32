#include "workflow/editors.h"

#include <cstddef>
#include <string>
#include <utility>

#include "workflow/layout.h"
#include "workflow/waits.h"

namespace labelwright {
namespace {

constexpr std::size_t kNumberDigits = 2;

struct FieldStart {
  int row;
  int column;
};

FieldStart fieldStart(const Screen& screen) {
  return {screen.cursorRow(), screen.cursorColumn()};
}

bool isKey(const KeyText& key, char code) {
  return key.size() == 1 && key[0] == code;
}

// Removes the last character and its echo. In column 1 the placement one column to the left
// is refused, so the buffer shrinks but nothing is printed and the cursor stays.
void eraseLast(Workflow& flow, const FieldStart& start) {
  if (flow.inputBuffer.empty()) return;
  flow.inputBuffer.pop_back();
  int column = flow.screen.cursorColumn() - 1;
  if (!flow.screen.locate(start.row, column)) return;
  flow.screen.printText(" ");
  flow.screen.locate(start.row, column, 1);
}

// Appends `character`, refusing it with a beep when the field is full, and redraws the field.
void appendAndRedraw(Workflow& flow, const FieldStart& start, char character,
                     std::size_t maxLength) {
  flow.inputBuffer.push_back(character);
  if (flow.inputBuffer.size() > maxLength) {
    flow.screen.beep();
    flow.inputBuffer.pop_back();
  }
  flow.screen.locate(start.row, start.column, 1);
  flow.screen.printText(flow.inputBuffer);
}

}  // namespace

FieldOutcome editTextField(Workflow& flow) {
  const FieldStart start = fieldStart(flow.screen);
  const auto maxLength = static_cast<std::size_t>(flow.settings.width);
  for (;;) {
    KeyText key = waitForKey(flow.keyboard);
    // Keys without a character do nothing here, not even end the first entry.
    if (key.size() != 1) continue;
    char character = key[0];
    if (character == kBackspaceCode) {
      eraseLast(flow, start);
      continue;
    }
    if (flow.firstEntry) {
      if (character == kEscapeCode) return FieldOutcome::CommandRequested;
      eraseEscHint(flow);
      flow.firstEntry = false;
    }
    if (character == kEnterCode) return FieldOutcome::Entered;
    if (character == kEscapeCode || character == kNulCode) continue;
    appendAndRedraw(flow, start, character, maxLength);
  }
}

void editNumericField(Workflow& flow) {
  const FieldStart start = fieldStart(flow.screen);
  for (;;) {
    KeyText key = waitForKey(flow.keyboard);
    if (isKey(key, kBackspaceCode)) {
      eraseLast(flow, start);
      continue;
    }
    if (isKey(key, kEnterCode)) return;
    if (key.size() != 1 || key[0] < '0' || key[0] > '9') continue;
    appendAndRedraw(flow, start, key[0], kNumberDigits);
  }
}

std::string takeInput(Workflow& flow) {
  std::string text = std::move(flow.inputBuffer);
  flow.inputBuffer.clear();
  return text;
}

}  // namespace labelwright
