/*
 * Redraws the screen, then writes the command prompt with its middle part in reverse video; a
 * failed refresh returns first, leaving the function keys as they were.
 */
#include "workflow/command_prompt.h"

#include "workflow/abbreviations.h"
#include "workflow/layout.h"
#include "workflow/prompts.h"

namespace labelwright {

Step showCommandPrompt(Workflow& flow) {
  Screen& screen = flow.screen;
  if (!refreshScreen(flow)) return Step::ReportWidthExceeded;
  clearAbbreviationKeys(flow);
  screen.printText(kCommandPromptLead);
  screen.setColor(kReverseVideo);
  screen.printText(kCommandPromptWord);
  screen.setColor(kNormalColors);
  screen.printText(kCommandPromptEnd);
  return Step::RunDispatcher;
}

}  // namespace labelwright
