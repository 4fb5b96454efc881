// The alert still collecting its images when the program closes.
#pragma once

#include "engine/corva.h"

// At close: an alert still collecting its images after the trigger is archived and recorded with
// the images it has (its notices are not sent any more), and the log says so.
void KeepPendingAlert(TCorvaForm::TCorva& engine);
