#include "terminal/keyboard.h"

#include <algorithm>

namespace labelwright {
namespace {

constexpr std::uint8_t kCtrlBreakCode = 3;
constexpr std::uint8_t kFirstFunctionKeyScan = 59;
constexpr std::uint8_t kLastFunctionKeyScan = 68;
constexpr std::size_t kKeySlotWidth = 8;
constexpr std::size_t kShownTextBytes = 6;

// The number of the function key F1 to F10 that `key` is, or 0.
int functionKeyNumber(const KeyText& key) {
  if (key.size() != 2 || key[0] != '\0') return 0;
  auto scan = static_cast<std::uint8_t>(key[1]);
  if (scan < kFirstFunctionKeyScan || scan > kLastFunctionKeyScan) return 0;
  return scan - kFirstFunctionKeyScan + 1;
}

}  // namespace

Keyboard::Keyboard(Screen& screen, KeySource& source) : screen_(screen), source_(source) {
  screen_.setKeyLineDrawer([this] { drawKeyLine(); });
  screen_.setBreakProbe([this] { return breakPending(); });
}

void Keyboard::absorbInterrupt() {
  // A Ctrl-Break takes effect at once: the rest of a function key's text is dropped and a
  // sounding tone is silenced, before any key is delivered.
  if (!source_.takeInterrupt()) return;
  pendingKeyText_.clear();
  breakPending_ = true;
  screen_.stopTone();
}

bool Keyboard::breakPending() {
  absorbInterrupt();
  return breakPending_;
}

KeyText Keyboard::pollKey() {
  absorbInterrupt();
  if (breakPending_) {
    breakPending_ = false;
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
  if (key < 1 || key > static_cast<int>(kFunctionKeyCount)) {
    return CallResult::illegalFunctionCall();
  }
  functionKeyTexts_[key - 1] = std::string(text.substr(0, kMaxKeyText));
  if (screen_.keyLineShown()) {
    drawKeyLine();
  } else {
    blankKeyLine();
  }
  return CallResult::ok();
}

void Keyboard::showKeyLine() {
  if (screen_.keyLineShown()) return;
  screen_.setKeyLineShown(true);
  drawKeyLine();
}

void Keyboard::hideKeyLine() {
  if (!screen_.keyLineShown()) return;
  screen_.setKeyLineShown(false);
  blankKeyLine();
}

void Keyboard::blankKeyLine() {
  for (int column = 1; column <= kScreenColumns; ++column) {
    screen_.putCell(kScreenRows, column, 0, screen_.currentAttribute());
  }
}

void Keyboard::drawKeyLine() {
  std::uint8_t textAttribute = screen_.backgroundColor() == 0 ? 0x70 : 0x07;
  std::uint8_t plain = screen_.currentAttribute();
  for (std::size_t key = 0; key < kFunctionKeyCount; ++key) {
    int column = static_cast<int>(key * kKeySlotWidth) + 1;
    auto digit = static_cast<std::uint8_t>('0' + (key + 1) % 10);
    screen_.putCell(kScreenRows, column++, digit, plain);
    const std::string& text = functionKeyTexts_[key];
    std::size_t shown = std::min(text.size(), kShownTextBytes);
    for (std::size_t i = 0; i < shown; ++i) {
      auto byte = static_cast<std::uint8_t>(text[i]);
      screen_.putCell(kScreenRows, column++, byte == 13 ? 27 : byte, textAttribute);
    }
    // Every key keeps at least one blank after its text.
    for (std::size_t i = shown; i < kKeySlotWidth - 1; ++i) {
      screen_.putCell(kScreenRows, column++, ' ', plain);
    }
  }
}

}  // namespace labelwright
