// The volume and mute switch of two lines of the machine's first mixer: the speakers (ALSA's
// "Master") and the wave line that sound files play through (ALSA's "PCM"). Volumes are 0..65535
// whatever the control's own range. Nothing is reported: a missing card, line or control reads as
// 0 or false and makes the setters do nothing. Under a sound server there is usually no "PCM"
// control, so the wave operations then do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/sound/mixer_backend.h"

// What GetLineControl found: the mixer element that carries the line and the control asked for.
struct TMixerControl
{
    std::string Element;
    unsigned ControlType = 0;
};

class TVolume
{
public:
    // Line and control identifiers, as the callers know them.
    static constexpr unsigned kSpeakersLine = 4;
    static constexpr unsigned kWaveOutLine = 0x1008;
    static constexpr unsigned kVolumeControl = 0x50030001;
    static constexpr unsigned kMuteControl = 0x20010002;
    // GetLineControl's answers.
    static constexpr int kNoError = 0;
    static constexpr int kInvalidLine = 1024;
    static constexpr int kInvalidControl = 1025;

    // The default card through ALSA.
    TVolume();
    // Another mixer (tests hand in a fake).
    explicit TVolume(std::unique_ptr<TMixerBackend> backend);
    ~TVolume();
    TVolume(const TVolume&) = delete;
    TVolume& operator=(const TVolume&) = delete;

    // kNoError when the line exists and has the control; the record then names it.
    int GetLineControl(TMixerControl& control, unsigned componentType, unsigned controlType);

    std::uint16_t GetLineVolume(unsigned componentType);
    void SetLineVolume(unsigned componentType, std::uint16_t volume);
    bool GetLineMute(unsigned componentType);
    void SetLineMute(unsigned componentType, bool mute);

    // The same reads, telling a failed read apart from a real 0 or false, for callers that put
    // the values back later and must not "restore" what they never read.
    std::optional<std::uint16_t> ReadLineVolume(unsigned componentType);
    std::optional<bool> ReadLineMute(unsigned componentType);

    std::uint16_t GetMasterVolume() { return GetLineVolume(kSpeakersLine); }
    void SetMasterVolume(std::uint16_t volume) { SetLineVolume(kSpeakersLine, volume); }
    bool GetMasterMute() { return GetLineMute(kSpeakersLine); }
    void SetMasterMute(bool mute) { SetLineMute(kSpeakersLine, mute); }
    std::uint16_t GetWaveVolume() { return GetLineVolume(kWaveOutLine); }
    void SetWaveVolume(std::uint16_t volume) { SetLineVolume(kWaveOutLine, volume); }
    bool GetWaveMute() { return GetLineMute(kWaveOutLine); }
    void SetWaveMute(bool mute) { SetLineMute(kWaveOutLine, mute); }

private:
    std::unique_ptr<TMixerBackend> backend_;
};
