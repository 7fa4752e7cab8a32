#include "terminal/keyboard.h"

#include <algorithm>

namespace labelwright {
namespace {

constexpr std::uint8_t kCtrlBreakCode = 3;

// The number of the function key F1 to F10 that `key` is, or 0.
int functionKeyNumber(const KeyText& key) {
  if (key.size() != 2 || key[0] != '\0') return 0;
  auto scan = static_cast<std::uint8_t>(key[1]);
  if (scan < kF1Scan || scan > functionKeyScan(kFunctionKeyCount)) return 0;
  return scan - kF1Scan + 1;
}

}  // namespace

Keyboard::Keyboard(Screen& screen, KeySource& source) : screen_(screen), source_(source) {}

KeyText Keyboard::pollKey() {
  // A Ctrl-Break comes before anything else: the rest of a function key's text is dropped and
  // a sounding tone is silenced.
  if (source_.takeInterrupt()) {
    pendingKeyText_.clear();
    screen_.stopTone();
    return KeyText(1, static_cast<char>(kCtrlBreakCode));
  }
  if (!pendingKeyText_.empty()) {
    KeyText next(1, pendingKeyText_.front());
    pendingKeyText_.erase(0, 1);
    return next;
  }
  std::optional<KeyText> key = source_.nextKey();
  if (!key) return {};
  if (int number = functionKeyNumber(*key); number != 0) {
    const std::string& text = functionKeyTexts_[number - 1];
    if (!text.empty()) {
      pendingKeyText_ = text.substr(1);
      return KeyText(1, text.front());
    }
  }
  return *key;
}

void Keyboard::waitForInput() {
  screen_.present();
  source_.waitForInput();
}

CallResult Keyboard::assignFunctionKey(int key, std::string_view text) {
  if (key < 1 || key > kFunctionKeyCount) {
    return CallResult::illegalFunctionCall();
  }
  functionKeyTexts_[key - 1] = std::string(text.substr(0, kMaxKeyText));
  if (screen_.keyLineShown()) {
    screen_.showKeyLine(functionKeyTexts_);
  } else {
    screen_.hideKeyLine();
  }
  return CallResult::ok();
}

void Keyboard::showKeyLine() {
  if (!screen_.keyLineShown()) screen_.showKeyLine(functionKeyTexts_);
}

void Keyboard::hideKeyLine() {
  if (screen_.keyLineShown()) screen_.hideKeyLine();
}

}  // namespace labelwright
