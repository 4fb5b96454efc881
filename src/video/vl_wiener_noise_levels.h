// Noise levels of the detector's noise filter, one per colour channel, each a fraction of the
// full intensity range from 0 up to (not including) 1. They may be read on the thread that
// analyses frames while the settings change them.
#pragma once

#include <atomic>

class TVLWienerNoiseLevels
{
public:
    static constexpr float MaxLevel = 0.999999f;

    TVLWienerNoiseLevels() = default;
    TVLWienerNoiseLevels(const TVLWienerNoiseLevels& other) { Assign(other); }
    TVLWienerNoiseLevels& operator=(const TVLWienerNoiseLevels& other)
    {
        Assign(other);
        return *this;
    }

    // Copies the three levels through the setters.
    void Assign(const TVLWienerNoiseLevels& other);

    // 1.0 and more is stored as MaxLevel, a negative level as 0.
    void SetRed(float level) { red_ = Clamp(level); }
    void SetGreen(float level) { green_ = Clamp(level); }
    void SetBlue(float level) { blue_ = Clamp(level); }
    float GetRed() const { return red_; }
    float GetGreen() const { return green_; }
    float GetBlue() const { return blue_; }

private:
    static float Clamp(float level);

    // Kept in the order of the bytes of a pixel.
    std::atomic<float> blue_{0};
    std::atomic<float> green_{0};
    std::atomic<float> red_{0};
};
