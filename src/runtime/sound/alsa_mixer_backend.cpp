/*
 * Reads and sets the playback volume and switch of a named mixer element through ALSA. Every
 * public call passes a small action to WithElement, which opens the mixer, finds the element, runs
 * the action and closes the mixer again. A card, element or capability that is missing gives
 * false, as does a failed ALSA call. Nothing but the card name is kept between calls.
 */
#include "runtime/sound/alsa_mixer_backend.h"

#include <alsa/asoundlib.h>

#include <functional>
#include <mutex>
#include <utility>

namespace {

// Opens the card's simple mixer, finds the element (index 0) and runs the action on it.
bool WithElement(const std::string& card, const std::string& element,
                 const std::function<bool(snd_mixer_elem_t*)>& action)
{
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0)
        return false;
    bool done = false;
    // The order matters: loading fills the mixer with the elements of the attached card, and the
    // search below finds only loaded ones.
    if (snd_mixer_attach(mixer, card.c_str()) >= 0 &&
        snd_mixer_selem_register(mixer, nullptr, nullptr) >= 0 && snd_mixer_load(mixer) >= 0) {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, element.c_str());
        if (snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, id))
            done = action(elem);
    }
    snd_mixer_close(mixer);
    return done;
}

// Reads take this one channel to stand for the element, while writes set all channels alike.
constexpr auto kFirstChannel = SND_MIXER_SCHN_FRONT_LEFT;

// ALSA prints its own error lines on stderr for every call on a missing card; the mixer reports
// nothing there (a machine without a sound card reads volume 0), so the library stays quiet.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

TAlsaMixerBackend::TAlsaMixerBackend(std::string card) : card_(std::move(card))
{
    static std::once_flag once;
    // The handler is global to the library, not tied to a mixer, so one installation serves every
    // instance.
    std::call_once(once, [] { snd_lib_error_set_handler(&QuietAlsa); });
}

bool TAlsaMixerBackend::GetVolume(const std::string& element, long& value, long& min, long& max)
{
    return WithElement(card_, element, [&](snd_mixer_elem_t* elem) {
        // A range without width, such as 0 to 0, counts as no volume. On false, min and max may
        // already have been overwritten.
        return snd_mixer_selem_has_playback_volume(elem) &&
               snd_mixer_selem_get_playback_volume_range(elem, &min, &max) >= 0 && max > min &&
               snd_mixer_selem_get_playback_volume(elem, kFirstChannel, &value) >= 0;
    });
}

bool TAlsaMixerBackend::SetVolume(const std::string& element,
                                  const std::function<long(long min, long max)>& value)
{
    return WithElement(card_, element, [&](snd_mixer_elem_t* elem) {
        long min = 0, max = 0;
        // The callback runs only once a usable range is known: with 0 to 100, one that returns the
        // midpoint sets 50.
        return snd_mixer_selem_has_playback_volume(elem) &&
               snd_mixer_selem_get_playback_volume_range(elem, &min, &max) >= 0 && max > min &&
               snd_mixer_selem_set_playback_volume_all(elem, value(min, max)) >= 0;
    });
}

bool TAlsaMixerBackend::GetSwitch(const std::string& element, bool& on)
{
    return WithElement(card_, element, [&](snd_mixer_elem_t* elem) {
        int state = 0;
        if (!snd_mixer_selem_has_playback_switch(elem) ||
            snd_mixer_selem_get_playback_switch(elem, kFirstChannel, &state) < 0)
            return false;
        // Assigned only after a successful read, so a false result leaves the caller's value as it
        // was.
        on = state != 0;
        return true;
    });
}

bool TAlsaMixerBackend::SetSwitch(const std::string& element, bool on)
{
    return WithElement(card_, element, [&](snd_mixer_elem_t* elem) {
        return snd_mixer_selem_has_playback_switch(elem) &&
               snd_mixer_selem_set_playback_switch_all(elem, on ? 1 : 0) >= 0;
    });
}
