#pragma once

#include <array>
#include <string_view>

#include "workflow/workflow_state.h"

namespace labelwright {

// What F1 to F10 type while a label field is being typed.
inline constexpr std::array<std::string_view, kFunctionKeyCount> abbreviationTexts{
    "P.O. Box", "St.", "Ave.", "Blvd.", "Dr.", "Hwy.", "Road", "Inc.", "Corp.", "Co.",
};

// Loads the abbreviations into F1 to F10 and shows their line on row 25.
void loadAbbreviationKeys(Workflow& flow);

// Hides the line and empties F1 to F10, so that no function key types into the command
// reader.
void clearAbbreviationKeys(Workflow& flow);

}  // namespace labelwright
