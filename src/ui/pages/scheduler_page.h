// The scheduler page's own handlers: the recurring box, the two date ticks and the day panels.
#pragma once

#include <string>

class TCorvaForm;
class TObject;
class TSchedule;

// Binds the handlers, and the pickers' formats and tick boxes.
void InstallSchedulerPage(TCorvaForm& form);

// A click on a day panel turns over the check box it holds (its first child), on every page that
// has such panels.
void DayEnablePanelClick(TObject* sender);

// The schedule's rules before Add or Modify keep the page's edits: empty when valid, else the
// message. A start date moved to today is shown on the page.
std::string ValidateSchedule(TSchedule& schedule);
