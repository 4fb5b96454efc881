// The alert decision and the dispatch of the alert actions.
#include "engine/corva.h"
