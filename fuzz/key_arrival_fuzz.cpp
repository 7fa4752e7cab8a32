// Drives the terminal key decoder as the terminal's reader does, with arbitrary arrival
// times: reads of any length, some with more bytes held behind them, calls to `expire` and
// keys taken at any moment.
//
// Input: a list of steps, each a control byte and, for a read, a length byte and the bytes.
// The control byte's low two bits say what the step is (a read, a read with more held, an
// expire, taking the keys) and its other bits how much time passes before it, from a table
// around the escape time and the sequence time.
//
// Byte 3 is the interrupt key.
//
// Checked: the keys are well formed; nothing waits after its deadline once `expire` has been
// called; what the terminal held behind a read waits for it however late it comes; a read that
// holds the interrupt key's byte is an interrupt at once; and the reads between two pauses
// longer than the sequence time that all came within the escape time of each other (or were
// held) give exactly the keys of the same bytes in one read, in order.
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
constexpr Duration kEscape = KeyDecoder::kEscapeTime;
constexpr Duration kSequence = KeyDecoder::kSequenceTime;
constexpr Duration kMicro{1};

// The time before a step: nothing, or on either side of the escape time and the sequence time.
constexpr Duration kGaps[] = {
    Duration{0},        kMicro,
    Duration{5000},     Duration{20000},
    kEscape - kMicro,   kEscape,
    kEscape + kMicro,   Duration{60000},
    kSequence - kMicro, kSequence,
    kSequence + kMicro, Duration{300000},
    Duration{1000000},  Duration{10000000},
    Duration{0},        Duration{0},
};

enum Step { Read, ReadWithMoreHeld, Expire, Take };

// The reads between two long pauses, and the keys they gave.
struct Arrival {
  std::string bytes;
  bool together = true;  // every read came within the escape time of the last, or was held
  std::vector<KeyText> keys;
};

constexpr char kInterruptByte = '\x03';

std::vector<KeyText> decodeAtOnce(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.setInterruptByte(kInterruptByte);
  decoder.feed(bytes, Duration{0});
  decoder.expire(Duration{10000000});
  std::vector<KeyText> keys;
  while (std::optional<KeyText> key = decoder.takeKey())
    keys.push_back(*key);
  return keys;
}

void checkKeys(const std::vector<KeyText>& keys, std::string_view bytes) {
  check(keys.size() <= bytes.size(), "no more keys than bytes");
  for (const KeyText& key : keys) {
    check(key.size() == 1 || key.size() == 2, "a key has one or two bytes");
    if (key.size() == 1) check(key[0] != '\0', "a one-byte key is a character code 1 to 255");
    if (key.size() == 2) check(key[0] == '\0' && key[1] != '\0', "a two-byte key is 0, scan");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder;
  decoder.setInterruptByte(kInterruptByte);
  std::vector<Arrival> arrivals;
  Duration now{1000000};
  Duration lastRead{0};
  bool held = false;

  auto takeKeys = [&] {
    while (std::optional<KeyText> key = decoder.takeKey()) {
      check(!arrivals.empty(), "no key before the first read");
      arrivals.back().keys.push_back(*key);
    }
  };
  auto settledBy = [&](Duration at) {
    std::optional<Duration> due = decoder.deadline();
    return !due || *due > at;
  };

  for (std::size_t at = 0; at < size;) {
    const std::uint8_t control = data[at++];
    now += kGaps[(control >> 2) % std::size(kGaps)];
    switch (static_cast<Step>(control & 3)) {
      case Read:
      case ReadWithMoreHeld: {
        if (at >= size) break;
        const std::size_t wanted = data[at++];
        const std::size_t length = std::min(wanted, size - at);
        std::string_view bytes(reinterpret_cast<const char*>(data + at), length);
        at += length;
        if (bytes.empty()) break;
        const bool moreHeld = (control & 3) == ReadWithMoreHeld;
        if (arrivals.empty() || (!held && now - lastRead >= kSequence)) {
          // Everything before the pause is settled by now, as the read would settle it.
          decoder.expire(now);
          check(!decoder.deadline(), "nothing waits longer than the sequence time");
          takeKeys();
          arrivals.emplace_back();
        } else if (!held && now - lastRead >= kEscape) {
          arrivals.back().together = false;
        }
        check(decoder.roomFor(bytes.size()), "a short input never fills the queue");
        decoder.feed(bytes, now);
        check(decoder.takeInterrupt() == (bytes.find(kInterruptByte) != std::string_view::npos),
              "a read is an interrupt exactly when it holds the interrupt key");
        if (moreHeld) decoder.holdPending();
        arrivals.back().bytes += bytes;
        check(settledBy(now), "what waits after a read waits into the future");
        check(!moreHeld || !decoder.deadline(), "what waits for held bytes has no deadline");
        lastRead = now;
        held = moreHeld;
        break;
      }
      case Expire:
        decoder.expire(now);
        check(settledBy(now), "nothing waits after its deadline once expired");
        break;
      case Take:
        takeKeys();
        break;
    }
  }
  if (arrivals.empty()) return 0;
  if (held) {
    // The terminal's next read would come; without it the last arrival is not finished.
    arrivals.pop_back();
  } else {
    decoder.expire(now + Duration{10000000});
    check(!decoder.deadline(), "nothing waits once its time is up");
    takeKeys();
  }
  for (const Arrival& arrival : arrivals) {
    checkKeys(arrival.keys, arrival.bytes);
    if (arrival.together) {
      check(arrival.keys == decodeAtOnce(arrival.bytes),
            "reads that came together give the keys of one read, in order");
    }
  }
  return 0;
}
