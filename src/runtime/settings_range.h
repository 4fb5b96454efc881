// Numbers of the configuration file kept to their ranges, with a word in the log for each that was
// not: a damaged or hand-edited file gives the default, never a value the program cannot use.
#pragma once

#include "runtime/shared/log.h"
#include "runtime/utility.h"

#include <string>

// value when it lies in min..max; otherwise defaultValue, and the log names the key and the value.
inline int InRangeOrDefault(int value, const TUtility* hub, const std::string& key, int defaultValue, int min, int max)
{
    if (value >= min && value <= max)
        return value;
    if (hub && hub->Log)
        hub->Log->WriteRecord("Configuration File: \"" + key + "\" = " + std::to_string(value) + " is outside " +
                              std::to_string(min) + " to " + std::to_string(max) + "; " + std::to_string(defaultValue) +
                              " is used");
    return defaultValue;
}
