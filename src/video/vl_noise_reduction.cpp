/*
 * Copies the settings one after another, not as a single atomic step; self-assignment does
 * nothing.
 */
#include "video/vl_noise_reduction.h"

void TVLNoiseReduction::Assign(const TVLNoiseReduction& other)
{
    if (&other == this)
        return;
    noiseLevels_.Assign(other.noiseLevels_);
    SetMaskSize(other.MaskSize());
    anchor_ = other.anchor_;
    enabled_ = other.Enabled();
}
