// The mixer back end over ALSA's simple mixer. Each call opens the card, does its work and closes
// it again, so no handle stays open and a sound server started later is found.
#pragma once

#include "runtime/sound/mixer_backend.h"

class TAlsaMixerBackend : public TMixerBackend
{
public:
    // "default" is the card a desktop plays through (a sound server's mixer where one runs).
    explicit TAlsaMixerBackend(std::string card = "default");

    bool GetVolume(const std::string& element, long& value, long& min, long& max) override;
    bool SetVolume(const std::string& element, const std::function<long(long min, long max)>& value) override;
    bool GetSwitch(const std::string& element, bool& on) override;
    bool SetSwitch(const std::string& element, bool on) override;

private:
    std::string card_;
};
