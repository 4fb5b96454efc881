// A mixer in memory: elements with an optional volume (own range) and an optional switch. The
// test owns the mixer's state; the back end that TVolume owns works on it, so the state can be
// looked at after TVolume (or its owner) is gone.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "runtime/sound/mixer_backend.h"

struct TFakeControl
{
    std::optional<long> Volume;  // nothing: the element has no volume control
    long Min = 0;
    long Max = 65535;
    std::optional<bool> Switch;  // nothing: no playback switch; true: sound passes
};

struct TFakeMixer
{
    std::map<std::string, TFakeControl> Elements;
    int Writes = 0;
};

class TFakeMixerBackend : public TMixerBackend
{
public:
    explicit TFakeMixerBackend(TFakeMixer* mixer) : Elements(mixer->Elements), Writes(mixer->Writes) {}

    std::map<std::string, TFakeControl>& Elements;
    int& Writes;

    bool GetVolume(const std::string& element, long& value, long& min, long& max) override
    {
        auto it = Elements.find(element);
        if (it == Elements.end() || !it->second.Volume)
            return false;
        value = *it->second.Volume;
        min = it->second.Min;
        max = it->second.Max;
        return true;
    }
    bool SetVolume(const std::string& element, const std::function<long(long min, long max)>& value) override
    {
        auto it = Elements.find(element);
        if (it == Elements.end() || !it->second.Volume)
            return false;
        ++Writes;
        it->second.Volume = value(it->second.Min, it->second.Max);
        return true;
    }
    bool GetSwitch(const std::string& element, bool& on) override
    {
        auto it = Elements.find(element);
        if (it == Elements.end() || !it->second.Switch)
            return false;
        on = *it->second.Switch;
        return true;
    }
    bool SetSwitch(const std::string& element, bool on) override
    {
        auto it = Elements.find(element);
        if (it == Elements.end() || !it->second.Switch)
            return false;
        ++Writes;
        it->second.Switch = on;
        return true;
    }
};
