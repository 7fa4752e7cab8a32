/*
 * Splits a device ID into fields at each semicolon and matches a print queue's URI against the
 * maker and model found. Keys and names are compared without regard to ASCII case. Parsing trims
 * spaces from both ends of keys and values, while the URI's parts are percent-decoded but not
 * trimmed.
 */
#include "platform/printer/device_id.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>

namespace labelwright {
namespace {

// The keys of a field, in their short and long spellings.
constexpr std::array<std::string_view, 2> kMakerKeys{"MFG", "MANUFACTURER"};
constexpr std::array<std::string_view, 2> kModelKeys{"MDL", "MODEL"};
constexpr std::array<std::string_view, 2> kCommandKeys{"CMD", "COMMAND SET"};

bool sameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // tolower is undefined for a negative char, hence the casts.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool oneOf(std::string_view key, std::span<const std::string_view> keys) {
  return std::ranges::any_of(keys,
                             [key](std::string_view known) { return sameLetters(key, known); });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A percent sign without two hex digits after it is copied as it stands; "%2F" gives 2 * 16 +
    // 15 = 47, a slash.
    if (text[at] == '%' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 &&
        hexValue(text[at + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2])));
      at += 2;
    } else {
      decoded.push_back(text[at]);
    }
  }
  return decoded;
}

}  // namespace

std::optional<DeviceId> parseDeviceId(std::string_view id) {
  DeviceId found;
  while (!id.empty()) {
    // The last field may lack its semicolon: find then gives npos, and min takes the rest of the
    // text.
    const std::size_t end = std::min(id.find(';'), id.size());
    const std::string_view field = id.substr(0, end);
    id.remove_prefix(std::min(end + 1, id.size()));
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trimmed(field.substr(0, colon));
    const std::string value(trimmed(field.substr(colon + 1)));
    if (oneOf(key, kMakerKeys)) {
      found.maker = value;
    } else if (oneOf(key, kModelKeys)) {
      found.model = value;
    } else if (oneOf(key, kCommandKeys)) {
      // Assigned even when the value is empty, since "CMD:;" must stay distinct from an ID with no
      // such field: takesNoText holds only for the former.
      found.commandSet = value;
    }
  }
  if (found.maker.empty() && found.model.empty()) return std::nullopt;
  return found;
}

bool isUsbPrinter(std::string_view deviceUri, const DeviceId& id) {
  constexpr std::string_view kScheme = "usb://";
  if (deviceUri.size() < kScheme.size() ||
      !sameLetters(deviceUri.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  deviceUri.remove_prefix(kScheme.size());
  // The query is cut and the slash found before decoding, so an encoded "?" or "/" stays part of a
  // name.
  deviceUri = deviceUri.substr(0, deviceUri.find('?'));
  const std::size_t slash = deviceUri.find('/');
  if (slash == std::string_view::npos) return false;
  return sameLetters(percentDecoded(deviceUri.substr(0, slash)), id.maker) &&
         sameLetters(percentDecoded(deviceUri.substr(slash + 1)), id.model);
}

}  // namespace labelwright
