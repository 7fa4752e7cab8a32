/*
 * Drives the session as a loop: start-up yields the first step, the activity for that step runs,
 * and the step it returns is used on the next turn. The loop has no exit condition; an exception
 * thrown while an activity runs ends it and carries the exit status out.
 */
#include "workflow/workflow.h"

#include "workflow/command_prompt.h"
#include "workflow/dispatcher.h"
#include "workflow/edit.h"
#include "workflow/entry.h"
#include "workflow/signoff.h"
#include "workflow/start_up.h"

namespace labelwright {
namespace {

Step performStep(Workflow& flow, Step step) {
  switch (step) {
    case Step::EnterLabel:
      return enterLabel(flow);
    case Step::ShowCommandPrompt:
      return showCommandPrompt(flow);
    case Step::RunDispatcher:
      return runDispatcher(flow);
    case Step::ShowEditMenu:
      return showEditMenu(flow);
    case Step::ReportWidthExceeded:
      return reportWidthExceeded(flow);
    case Step::ShowEditMenuAfterWidthMessage:
      return showEditMenuAfterWidthMessage(flow);
    case Step::SignOff:
      // Declared [[noreturn]], so this case needs neither a return value nor a break.
      signOff(flow);
  }
  return Step::RunDispatcher;
}

}  // namespace

int runWorkflow(Workflow& flow) {
  try {
    // Each activity returns the one it hands over to; none resumes after handing over.
    for (Step step = startUp(flow);;)
      step = performStep(flow, step);
  } catch (const ProgramFinished& finished) {
    return finished.exitStatus;
  }
}

int runWorkflow(Screen& screen, Keyboard& keyboard, Printer& printer) {
  Workflow flow(screen, keyboard, printer);
  return runWorkflow(flow);
}

}  // namespace labelwright
