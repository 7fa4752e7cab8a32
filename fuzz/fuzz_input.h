#pragma once

// What the fuzz targets share: the input, read a byte at a time, and the check that stops a
// run on a broken rule, so that libFuzzer keeps the input that broke it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace labelwright::fuzzing {

inline void check(bool condition, const char* rule) {
  if (condition) return;
  std::fprintf(stderr, "rule broken: %s\n", rule);
  std::abort();
}

// The fuzzer's bytes, taken one at a time; past their end every byte is 0, so a target can
// read what it needs without counting.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  // Whether at least `count` bytes are left.
  bool has(std::size_t count) const { return size_ - at_ >= count; }
  std::uint8_t next() { return done() ? 0 : data_[at_++]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace labelwright::fuzzing
