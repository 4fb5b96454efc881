// The alert decision and the dispatch of the alert actions.
#include "engine/corva.h"

void TCorvaForm::TCorva::ProcessAlert(int, int, int)
{
}
