#pragma once

#include <string_view>

namespace labelwright {

// The outcome of a screen or keyboard operation that checks its arguments. An illegal
// argument changes nothing and is reported as "Illegal function call".
class CallResult {
 public:
  static constexpr CallResult ok() { return CallResult(true); }
  static constexpr CallResult illegalFunctionCall() { return CallResult(false); }

  constexpr explicit operator bool() const { return ok_; }
  constexpr std::string_view error() const { return ok_ ? "" : "Illegal function call"; }

 private:
  constexpr explicit CallResult(bool ok) : ok_(ok) {}
  bool ok_;
};

}  // namespace labelwright
