// The mixer that TVolume talks to: simple-mixer elements of one sound card, addressed by name
// ("Master", "PCM"). Values are in the element's own units; TVolume scales them. Every call
// answers false when the card, the element or the control is missing.
#pragma once

#include <functional>
#include <string>

class TMixerBackend
{
public:
    virtual ~TMixerBackend() = default;

    // The playback volume of the element's first channel and the element's range.
    virtual bool GetVolume(const std::string& element, long& value, long& min, long& max) = 0;
    // Sets every channel of the element to one value, which the caller works out from the
    // element's range (one visit to the mixer: opening one can take a sound server a while).
    virtual bool SetVolume(const std::string& element, const std::function<long(long min, long max)>& value) = 0;
    // The playback switch of the first channel: true when sound passes (not muted).
    virtual bool GetSwitch(const std::string& element, bool& on) = 0;
    // Sets the playback switch of every channel.
    virtual bool SetSwitch(const std::string& element, bool on) = 0;
};
