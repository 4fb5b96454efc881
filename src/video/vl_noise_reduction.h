// Settings of the detector's optional noise filter: the noise levels, the filter's mask size and
// an anchor that is kept for the settings but not used (the filter anchors at the mask's centre).
#pragma once

#include "video/vl_wiener_noise_levels.h"

#include <atomic>
#include <cstdint>

struct TVLMaskSize
{
    std::uint16_t Width = 4;
    std::uint16_t Height = 4;
};

struct TVLPoint
{
    int X = 0;
    int Y = 0;
    bool operator==(const TVLPoint&) const = default;
};

class TVLNoiseReduction
{
public:
    TVLNoiseReduction() = default;

    TVLWienerNoiseLevels& NoiseLevels() { return noiseLevels_; }
    const TVLWienerNoiseLevels& NoiseLevels() const { return noiseLevels_; }
    void SetNoiseLevels(const TVLWienerNoiseLevels& levels) { noiseLevels_.Assign(levels); }

    TVLMaskSize MaskSize() const
    {
        const std::uint32_t packed = maskSize_;
        return {static_cast<std::uint16_t>(packed & 0xFFFF), static_cast<std::uint16_t>(packed >> 16)};
    }
    void SetMaskSize(const TVLMaskSize& size) { maskSize_ = size.Width | (std::uint32_t(size.Height) << 16); }

    TVLPoint Anchor() const { return anchor_; }
    void SetAnchor(const TVLPoint& anchor) { anchor_ = anchor; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }

    // Takes the other settings' values.
    void Assign(const TVLNoiseReduction& other);

private:
    TVLWienerNoiseLevels noiseLevels_;
    // Width in the low half, height in the high half, so the analysis reads one consistent pair.
    std::atomic<std::uint32_t> maskSize_{4 | (4u << 16)};
    TVLPoint anchor_{2, 2};
    std::atomic<bool> enabled_{true};
};
