// The status line, the status and action indicators and the locking of the controls.
#include "engine/corva.h"

void TCorvaForm::TCorva::ScrollTitle()
{
    // The status line's scrolling text comes with the status display; until then the timer stays
    // disabled and a tick changes nothing.
}
