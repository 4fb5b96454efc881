#include "runtime/sound/wave_player.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr sf_count_t kChunkFrames = 1024;
// Enough buffer for a sound server's scheduling, short enough that Stop is quick.
constexpr unsigned kLatencyMicroseconds = 200000;
// How often a play that waits for the device looks whether it was stopped.
constexpr int kWaitMs = 20;

// Samples of -1..1 to 16-bit ones at the scale libsndfile reads integers with (1 / 32768), so a
// float file sounds as loud as a 16-bit file of the same samples and a 16-bit file's samples come
// back unchanged. libsndfile's own float-to-integer read either truncates every sample to 0 or,
// scaled, lifts the file's peak to full scale: a quiet alarm came out 20 dB louder.
void ToShortSamples(const float* from, short* to, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const float scaled = std::nearbyint(from[i] * 32768.0f);
        to[i] = std::isnan(scaled) ? 0 : static_cast<short>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
}

} // namespace

int TWavePlayer::OpenSoundFile(const std::string& fileName)
{
    // Non-blocking, so a FIFO or device named like a sound file cannot hang the open; only a
    // regular file is played. Reads from a regular file never block, so the flag can stay.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TWavePlayer::TWavePlayer(std::string device) : device_(std::move(device)) {}

TWavePlayer::~TWavePlayer()
{
    Stop();
}

bool TWavePlayer::Play(const std::string& fileName, bool loop)
{
    Stop();

    int fd = OpenSoundFile(fileName);
    if (fd < 0)
        return false;
    SF_INFO info{};
    // The descriptor stays ours: closed by us after sf_close, whether the open worked or not.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) {
        ::close(fd);
        return false;
    }
    if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0 || !info.seekable) {
        sf_close(file);
        ::close(fd);
        return false;
    }

    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        sf_close(file);
        ::close(fd);
        return false;
    }
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(info.channels),
                           static_cast<unsigned>(info.samplerate), 1, kLatencyMicroseconds) < 0) {
        snd_pcm_close(pcm);
        sf_close(file);
        ::close(fd);
        return false;
    }

    stop_ = false;
    playing_ = true;
    worker_ = std::thread(&TWavePlayer::Run, this, file, fd, pcm, info.channels, loop);
    return true;
}

void TWavePlayer::Stop()
{
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
    playing_ = false;
}

void TWavePlayer::Run(void* fileHandle, int fd, void* pcmHandle, int channels, bool loop)
{
    auto* file = static_cast<SNDFILE*>(fileHandle);
    auto* pcm = static_cast<snd_pcm_t*>(pcmHandle);
    std::vector<float> samples(static_cast<std::size_t>(kChunkFrames * channels));
    std::vector<short> buffer(samples.size());
    bool failed = false;
    bool rewound = false;
    // Writes never wait for the device: Stop is looked at every WaitMs however slowly the device
    // takes frames. A blocking write of a file of 1 frame a second kept Stop waiting for minutes.
    snd_pcm_nonblock(pcm, 1);

    while (!stop_ && !failed) {
        sf_count_t frames = sf_readf_float(file, samples.data(), kChunkFrames);
        if (frames <= 0) {
            // The end of the file: start over when looping. Nothing right after a rewind means
            // the file went away under us; stop rather than spin.
            if (!loop || rewound || sf_seek(file, 0, SEEK_SET) != 0)
                break;
            rewound = true;
            continue;
        }
        rewound = false;
        ToShortSamples(samples.data(), buffer.data(), static_cast<std::size_t>(frames * channels));
        const short* data = buffer.data();
        while (frames > 0 && !stop_) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, static_cast<snd_pcm_uframes_t>(frames));
            if (written == -EAGAIN) {
                snd_pcm_wait(pcm, kWaitMs);
                continue;
            }
            if (written < 0) {
                // An underrun (or a suspended device) is recovered; anything else ends playback.
                if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) {
                    failed = true;
                    break;
                }
                continue;
            }
            data += written * channels;
            frames -= written;
        }
    }

    // A single play ends once what the device holds has sounded, unless stopped meanwhile. A play
    // shorter than the device's buffer has not started yet: it starts here, so that this wait, not
    // the drain below, covers its sounding.
    if (!stop_ && !failed && snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED)
        snd_pcm_start(pcm);
    snd_pcm_sframes_t held = 0;
    while (!stop_ && !failed && snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING && snd_pcm_delay(pcm, &held) == 0 &&
           held > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
    if (stop_ || failed) {
        snd_pcm_drop(pcm);
    } else {
        snd_pcm_nonblock(pcm, 0);
        snd_pcm_drain(pcm);
    }
    snd_pcm_close(pcm);
    sf_close(file);
    ::close(fd);
    playing_ = false;
}
