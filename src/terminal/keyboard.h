#pragma once

#include <cassert>
#include <string>
#include <string_view>

#include "terminal/call_result.h"
#include "terminal/key_source.h"
#include "terminal/screen.h"

namespace labelwright {

// The keyboard: a non-blocking poll over the platform's key queue, F1 to F10 that type a
// text of up to 15 bytes each, Ctrl-Break, and the function-key line on row 25, which it
// switches on and off through the screen.
class Keyboard {
 public:
  static constexpr std::size_t kMaxKeyText = 15;

  Keyboard(Screen& screen, KeySource& source);
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The next key: empty when none is waiting; never waits.
  KeyText pollKey();
  CallResult assignFunctionKey(int key, std::string_view text);
  void showKeyLine();
  void hideKeyLine();

  // Blocks until a key may be waiting, after bringing the display up to date.
  void waitForInput();

  const std::string& functionKeyText(int key) const {
    assert(key >= 1 && key <= kFunctionKeyCount);
    return functionKeyTexts_[key - 1];
  }
  const std::string& pendingKeyText() const { return pendingKeyText_; }

 private:
  Screen& screen_;
  KeySource& source_;
  KeyLineTexts functionKeyTexts_;
  std::string pendingKeyText_;
};

}  // namespace labelwright
