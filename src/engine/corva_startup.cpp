// The engine's start-up sequence: the configuration file, Initialise and the worker threads.
#include "engine/corva.h"
