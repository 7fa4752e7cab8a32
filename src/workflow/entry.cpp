/*
 * Reads one label field by field, stores each answer in the record and returns the step that comes
 * next. Each answer passes through the shared input buffer, which is emptied before the next
 * field. Every field but the ZIP is followed by a refresh that redraws the preview and can end the
 * entry with the width report.
 */
#include "workflow/entry.h"

#include <string>
#include <string_view>

#include "workflow/abbreviations.h"
#include "workflow/editors.h"
#include "workflow/layout.h"
#include "workflow/prompts.h"
#include "workflow/screen_map.h"

namespace labelwright {
namespace {

// The editor's result can be ignored here: `firstEntry` is already off, so ESC does nothing and
// only Enter ends the field.
void askField(Workflow& flow, std::string_view prompt, std::string& field) {
  flow.screen.printText(prompt);
  editTextField(flow);
  field = takeInput(flow);
}

}  // namespace

Step enterLabel(Workflow& flow) {
  Screen& screen = flow.screen;
  LabelRecord& label = flow.label;
  if (!refreshScreen(flow)) return Step::ReportWidthExceeded;
  loadAbbreviationKeys(flow);
  if (flow.firstEntry) showEscHint(flow);

  screen.locate(kPromptRow, 1, kCursorShown);
  screen.printText(kRecipientPrompt);
  if (editTextField(flow) == FieldOutcome::CommandRequested) return Step::ShowCommandPrompt;
  label.recipient = takeInput(flow);
  bool fits = refreshAfterField(flow);
  flow.firstEntry = false;
  if (!fits) return Step::ReportWidthExceeded;

  askField(flow, label.recipient.empty() ? kSoleNamePrompt : kSecondNamePrompt, label.business);
  if (!label.business.empty()) label.hasBusiness = true;
  // A single name always stands on the second line of the label.
  if (label.business.empty()) {
    label.business = std::move(label.recipient);
    // A moved-from string has no guaranteed content, so the recipient is emptied explicitly.
    label.recipient.clear();
  }
  if (!refreshAfterField(flow)) return Step::ReportWidthExceeded;

  askField(flow, kAddressPrompt, label.address);
  if (!refreshAfterField(flow)) return Step::ReportWidthExceeded;
  askField(flow, kCityPrompt, label.city);
  if (!refreshAfterField(flow)) return Step::ReportWidthExceeded;
  askField(flow, kStatePrompt, label.state);
  if (!refreshAfterField(flow)) return Step::ReportWidthExceeded;
  askField(flow, kZipPrompt, label.zip);
  return Step::ShowCommandPrompt;
}

}  // namespace labelwright
