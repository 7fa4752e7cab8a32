#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace labelwright {

// The glyph of a code page 437 character as UTF-8, as the PC text screen shows it: codes 1
// to 31 and 127 are pictures, codes 0 and 255 are blanks. Never a control character.
std::string_view cp437Glyph(std::uint8_t code);

// Whether the character shows as a blank cell.
inline bool cp437IsBlank(std::uint8_t code) {
  return code == 0 || code == ' ' || code == 255;
}

// The code page 437 character of a typed Unicode character: ASCII as itself, the others by
// the table from 128 to 255. Nothing for characters code page 437 lacks, and nothing for the
// pictures of codes 1 to 31 and 127, which would read as control keys.
std::optional<std::uint8_t> cp437FromUnicode(char32_t character);

}  // namespace labelwright
