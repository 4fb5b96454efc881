#include "runtime/sound/wave_player.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

constexpr sf_count_t kChunkFrames = 1024;
// Enough buffer for a sound server's scheduling, short enough that Stop is quick.
constexpr unsigned kLatencyMicroseconds = 200000;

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
    // Floating-point samples are read as 16-bit integers only when scaled: unscaled, every
    // sample of -1..1 truncates to 0 and the file plays as silence.
    sf_command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);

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
    std::vector<short> buffer(static_cast<std::size_t>(kChunkFrames * channels));
    bool failed = false;
    bool rewound = false;

    while (!stop_ && !failed) {
        sf_count_t frames = sf_readf_short(file, buffer.data(), kChunkFrames);
        if (frames <= 0) {
            // The end of the file: start over when looping. Nothing right after a rewind means
            // the file went away under us; stop rather than spin.
            if (!loop || rewound || sf_seek(file, 0, SEEK_SET) != 0)
                break;
            rewound = true;
            continue;
        }
        rewound = false;
        const short* data = buffer.data();
        while (frames > 0 && !stop_) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, static_cast<snd_pcm_uframes_t>(frames));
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

    if (stop_ || failed)
        snd_pcm_drop(pcm);
    else
        snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    sf_close(file);
    ::close(fd);
    playing_ = false;
}
