#include "alarmio/io_interface.h"

TIOInterface::TIOInterface(TUtility* utility)
    : Utility(utility)
{
}

TIOInterface::~TIOInterface() = default;
