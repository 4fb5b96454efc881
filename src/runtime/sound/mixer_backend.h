// The mixer that TVolume talks to: simple-mixer elements of one sound card, addressed by name
// ("Master", "PCM"). Values are in the element's own units; TVolume scales them. Every call
// answers false when the card, the element or the control is missing.
#pragma once

#include <string>

class TMixerBackend
{
public:
    virtual ~TMixerBackend() = default;

    // The playback volume of the element's first channel and the element's range.
    virtual bool GetVolume(const std::string& element, long& value, long& min, long& max) = 0;
    // Sets every channel of the element to one value.
    virtual bool SetVolume(const std::string& element, long value) = 0;
    // The playback switch of the first channel: true when sound passes (not muted).
    virtual bool GetSwitch(const std::string& element, bool& on) = 0;
    // Sets the playback switch of every channel.
    virtual bool SetSwitch(const std::string& element, bool on) = 0;
};
