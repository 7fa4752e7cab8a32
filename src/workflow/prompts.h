#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "workflow/screen_map.h"

namespace labelwright {

// The prompts of row 16. Each is written from column 1 with its leading blanks and ends at
// column 39, so that it covers the whole of the prompt before it and the answer is typed
// from column 40. (The settings questions start further right; they stand with their ranges
// in settings.cpp.)

// The address entry, one prompt a field.
inline constexpr std::string_view kRecipientPrompt = "Hit <RET>, or enter name of RECIPIENT: ";
inline constexpr std::string_view kSecondNamePrompt = " Hit <RET>, or enter name of BUSINESS: ";
inline constexpr std::string_view kSoleNamePrompt = "               Enter name of BUSINESS: ";
inline constexpr std::string_view kAddressPrompt = "            Enter full street ADDRESS: ";
inline constexpr std::string_view kCityPrompt = "                           Enter CITY: ";
inline constexpr std::string_view kStatePrompt = "                          Enter STATE: ";
inline constexpr std::string_view kZipPrompt = "                       Enter ZIP Code: ";

// The command prompt, in three pieces: the middle one stands in reverse video.
inline constexpr std::string_view kCommandPromptLead = "                        Enter ";
inline constexpr std::string_view kCommandPromptWord = "Command";
inline constexpr std::string_view kCommandPromptEnd = ": ";

inline constexpr std::string_view kTerminatePrompt = "                    Terminate program? ";

// Edit mode: the selection, and the prompt for a new text around the item's letter.
inline constexpr std::string_view kSelectItemPrompt = "                  Select item to EDIT: ";
inline constexpr std::string_view kItemPromptLead = "   Enter new information for item <";
inline constexpr std::string_view kItemPromptEnd = ">: ";

// Whole prompts and prompts written in pieces alike end at column 39.
constexpr bool everyPromptEndsBeforeAnswer() {
  constexpr std::array<std::size_t, 11> kLengths{
      kRecipientPrompt.size(),
      kSecondNamePrompt.size(),
      kSoleNamePrompt.size(),
      kAddressPrompt.size(),
      kCityPrompt.size(),
      kStatePrompt.size(),
      kZipPrompt.size(),
      kCommandPromptLead.size() + kCommandPromptWord.size() + kCommandPromptEnd.size(),
      kTerminatePrompt.size(),
      kSelectItemPrompt.size(),
      kItemPromptLead.size() + 1 + kItemPromptEnd.size(),  // the item's letter is one character
  };
  return std::ranges::all_of(kLengths, [](std::size_t length) {
    return length == static_cast<std::size_t>(kAnswerColumn - 1);
  });
}
static_assert(everyPromptEndsBeforeAnswer());

}  // namespace labelwright
