/*
 * Assigns the table's texts to F1 to F10 in order before showing their line, and hides that line
 * before emptying the keys.
 */
#include "workflow/abbreviations.h"

namespace labelwright {

void loadAbbreviationKeys(Workflow& flow) {
  int key = 1;
  for (std::string_view text : abbreviationTexts)
    flow.keyboard.assignFunctionKey(key++, text);
  flow.keyboard.showKeyLine();
}

void clearAbbreviationKeys(Workflow& flow) {
  flow.keyboard.hideKeyLine();
  for (int key = 1; key <= kFunctionKeyCount; ++key) {
    flow.keyboard.assignFunctionKey(key, "");
  }
}

}  // namespace labelwright
