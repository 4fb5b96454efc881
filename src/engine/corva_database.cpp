// The event database: brackets, image sequences and the last alert.
#include "engine/corva.h"
