/*
 * Carries volumes and mutes between callers, who name a line by number and use 0..65535, and a
 * mixer backend, which knows element names and its own units. The optional reads do the work, and
 * the plain getters turn a failed read into 0 or false. Exceptions from the backend end here:
 * reads then come back empty, and setters simply return.
 */
#include "runtime/sound/volume.h"

#include <cmath>
#include <utility>

#include "runtime/sound/alsa_mixer_backend.h"

namespace {

constexpr double kFull = 65535.0;

const char* ElementOf(unsigned componentType)
{
    switch (componentType) {
    case TVolume::kSpeakersLine:
        return "Master";
    case TVolume::kWaveOutLine:
        return "PCM";
    default:
        return nullptr;
    }
}

// The control's own units to 0..65535 and back, rounding to the nearest step.
std::uint16_t ToLevel(long value, long min, long max)
{
    // The two range checks also keep an empty range (min == max) away from the division below.
    // With a range of 0..87, a value of 44 gives 44 * 65535 / 87 = 33144.
    if (value <= min)
        return 0;
    if (value >= max)
        return 65535;
    return static_cast<std::uint16_t>(std::lround(double(value - min) * kFull / double(max - min)));
}

long FromLevel(std::uint16_t level, long min, long max)
{
    // Inverse of ToLevel: 33144 on a range of 0..87 comes back as 44.
    return min + std::lround(double(level) * double(max - min) / kFull);
}

} // namespace

TVolume::TVolume() : TVolume(std::make_unique<TAlsaMixerBackend>()) {}

TVolume::TVolume(std::unique_ptr<TMixerBackend> backend) : backend_(std::move(backend)) {}

TVolume::~TVolume() = default;

int TVolume::GetLineControl(TMixerControl& control, unsigned componentType, unsigned controlType)
{
    try {
        const char* element = ElementOf(componentType);
        if (!element || !backend_)
            return kInvalidLine;
        // Stays false for an unknown control type, which is then answered like a control the
        // element lacks.
        bool found = false;
        if (controlType == kVolumeControl) {
            long value = 0, min = 0, max = 0;
            found = backend_->GetVolume(element, value, min, max);
        } else if (controlType == kMuteControl) {
            bool on = false;
            found = backend_->GetSwitch(element, on);
        }
        if (!found)
            return kInvalidControl;
        control.Element = element;
        control.ControlType = controlType;
        return kNoError;
    } catch (...) {
        return kInvalidControl;
    }
}

std::optional<std::uint16_t> TVolume::ReadLineVolume(unsigned componentType)
{
    try {
        const char* element = ElementOf(componentType);
        long value = 0, min = 0, max = 0;
        // A range without width has no meaningful level, so it counts as not read rather than as
        // 0.
        if (element && backend_ && backend_->GetVolume(element, value, min, max) && max > min)
            return ToLevel(value, min, max);
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<bool> TVolume::ReadLineMute(unsigned componentType)
{
    try {
        const char* element = ElementOf(componentType);
        bool on = false;
        // The backend's switch is true when sound passes, the opposite of mute.
        if (element && backend_ && backend_->GetSwitch(element, on))
            return !on;
    } catch (...) {
    }
    return std::nullopt;
}

std::uint16_t TVolume::GetLineVolume(unsigned componentType)
{
    return ReadLineVolume(componentType).value_or(0);
}

bool TVolume::GetLineMute(unsigned componentType)
{
    return ReadLineMute(componentType).value_or(false);
}

void TVolume::SetLineVolume(unsigned componentType, std::uint16_t volume)
{
    try {
        const char* element = ElementOf(componentType);
        // The range is known only during the backend's visit, so the scaling is handed over as a
        // function.
        if (element && backend_)
            backend_->SetVolume(element, [volume](long min, long max) { return FromLevel(volume, min, max); });
    } catch (...) {
    }
}

void TVolume::SetLineMute(unsigned componentType, bool mute)
{
    try {
        const char* element = ElementOf(componentType);
        if (element && backend_)
            backend_->SetSwitch(element, !mute);
    } catch (...) {
    }
}
