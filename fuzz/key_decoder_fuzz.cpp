// Feeds the terminal key decoder arbitrary bytes (broken and cut-off escape sequences, all
// of 0 to 255, UTF-8) in reads split at arbitrary points.
//
// Input: byte 0 sets the time between reads, below the escape time; byte 1 seeds where the
// reads are split; the rest is what the terminal sends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "platform/terminal/key_decoder.h"

using namespace labelwright;

namespace {

using fuzzing::check;

using Duration = KeyDecoder::Duration;
// All reads come within the escape time of each other, so the timer never fires between
// them; only the end of the input lets it fire.
constexpr Duration kReadTime{1'000'000};
constexpr Duration kLongAfter = kReadTime + Duration{10'000'000};

// Reads come `gap` apart, less than the escape time.
std::vector<KeyText> decode(std::string_view bytes, const std::vector<std::size_t>& cuts,
                            Duration gap = Duration{0}) {
  KeyDecoder decoder;
  std::vector<KeyText> keys;
  auto collect = [&] {
    while (std::optional<KeyText> key = decoder.takeKey())
      keys.push_back(*key);
  };
  std::size_t from = 0;
  Duration now = kReadTime;
  for (std::size_t cut : cuts) {
    decoder.feed(bytes.substr(from, cut - from), now);
    // Time has not run out for anything waiting: settling now must change nothing.
    decoder.expire(now);
    collect();
    from = cut;
    now += gap;
  }
  decoder.feed(bytes.substr(from), now);
  collect();
  decoder.expire(now + kLongAfter);
  collect();
  check(!decoder.deadline().has_value(), "nothing waits once its time is up");
  check(!decoder.hasKey(), "every key taken");
  return keys;
}

void checkKeys(const std::vector<KeyText>& keys, std::string_view bytes) {
  for (const KeyText& key : keys) {
    check(key.size() == 1 || key.size() == 2, "a key has one or two bytes");
    if (key.size() == 1) check(key[0] != '\0', "a one-byte key is a character code 1 to 255");
    if (key.size() == 2) check(key[0] == '\0' && key[1] != '\0', "a two-byte key is 0, scan");
  }
  // Without ESC and without bytes above 127 there are no sequences: one key per byte.
  bool plain = true;
  for (char byte : bytes)
    plain = plain && byte != '\x1b' && static_cast<std::uint8_t>(byte) < 0x80;
  if (!plain) {
    check(keys.size() <= bytes.size(), "no more keys than bytes");
    return;
  }
  check(keys.size() == bytes.size(), "one key per plain byte");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    char byte = bytes[i];
    KeyText expected = byte == '\0'                  ? KeyText{'\0', '\x03'}
                       : byte == '\x7f' || byte == 8 ? KeyText(1, '\b')
                                                     : KeyText(1, byte);
    check(keys[i] == expected, "a plain byte is its own key");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Duration gap = KeyDecoder::kEscapeTime * data[0] / 256;
  std::uint32_t seed = data[1];
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  std::vector<KeyText> whole = decode(bytes, {});
  checkKeys(whole, bytes);

  std::vector<std::size_t> everyByte;
  for (std::size_t cut = 1; cut < bytes.size(); ++cut)
    everyByte.push_back(cut);
  check(decode(bytes, everyByte) == whole, "byte by byte decodes the same keys");

  // Reads of arbitrary lengths, chosen by the seed.
  std::vector<std::size_t> someCuts;
  for (std::size_t cut = 0;;) {
    seed = seed * 1103515245u + 12345u;
    cut += 1 + (seed >> 16) % 7;
    if (cut >= bytes.size()) break;
    someCuts.push_back(cut);
  }
  check(decode(bytes, someCuts) == whole, "any split decodes the same keys");
  check(decode(bytes, someCuts, gap) == whole,
        "reads spread within the escape time decode the same keys");
  return 0;
}
