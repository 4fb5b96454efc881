// A mixer in memory: elements with an optional volume (own range) and an optional switch. The
// test keeps a pointer to look at and change the controls while TVolume owns the back end.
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

class TFakeMixerBackend : public TMixerBackend
{
public:
    std::map<std::string, TFakeControl> Elements;
    int Writes = 0;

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
    bool SetVolume(const std::string& element, long value) override
    {
        auto it = Elements.find(element);
        if (it == Elements.end() || !it->second.Volume)
            return false;
        ++Writes;
        it->second.Volume = value;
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
