/*
 * Copies the three channel levels and limits each one that is stored.
 */
#include "video/vl_wiener_noise_levels.h"

#include <cmath>

void TVLWienerNoiseLevels::Assign(const TVLWienerNoiseLevels& other)
{
    SetRed(other.GetRed());
    SetGreen(other.GetGreen());
    SetBlue(other.GetBlue());
}

float TVLWienerNoiseLevels::Clamp(float level)
{
    // NaN fails every comparison and would otherwise reach the last return.
    if (std::isnan(level) || level < 0)
        return 0;
    if (level >= 1.0f)
        return MaxLevel;
    return level;
}
