#include "runtime/sound/klaxon_hand_over.h"

#include "platform/folders.h"
#include "runtime/sound/volume.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <thread>
#include <utility>

namespace {

constexpr off_t RecordByte = 0;
constexpr off_t PlayByte = 1;
constexpr off_t SoundByte = 2;

flock ByteLock(short type, off_t byte)
{
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return lock;
}

// Another process holding a lock on the byte, or 0 (the caller's own locks are not seen).
pid_t Holder(int fd, off_t byte)
{
    flock lock = ByteLock(F_WRLCK, byte);
    if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return 0;
    return lock.l_pid;
}

template <typename T>
void PutOptional(std::ostream& out, const std::optional<T>& value)
{
    if (value)
        out << ' ' << static_cast<long>(*value);
    else
        out << " -";
}

// "-" for a value that was not read, else a whole number from 0 to max.
template <typename T>
bool GetOptional(std::istream& in, std::optional<T>& value, long max)
{
    std::string word;
    if (!(in >> word))
        return false;
    if (word == "-") {
        value.reset();
        return true;
    }
    if (word.empty() || word.size() > 6 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long number = std::stol(word);
    if (number > max)
        return false;
    value = static_cast<T>(number);
    return true;
}

} // namespace

TMixerLevels ReadMixerLevels(TVolume& mixer)
{
    return {mixer.ReadLineMute(TVolume::kSpeakersLine), mixer.ReadLineMute(TVolume::kWaveOutLine),
            mixer.ReadLineVolume(TVolume::kSpeakersLine), mixer.ReadLineVolume(TVolume::kWaveOutLine)};
}

std::string TKlaxonHandOver::MeetingFolder()
{
    try {
        return RuntimeFolder();
    } catch (...) {
        return {};
    }
}

TKlaxonHandOver::TKlaxonHandOver(std::string folder, std::chrono::milliseconds recordWait)
    : folder_(std::move(folder))
    , recordWait_(recordWait)
{
    if (!folder_.empty())
        fd_ = ::open((folder_ + "ruzado.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

TKlaxonHandOver::~TKlaxonHandOver()
{
    // Closing drops both locks.
    if (fd_ >= 0)
        ::close(fd_);
}

std::string TKlaxonHandOver::RecordText(pid_t owner, const TMixerLevels& levels)
{
    std::ostringstream out;
    out << owner;
    PutOptional(out, levels.MasterMute);
    PutOptional(out, levels.WaveMute);
    PutOptional(out, levels.MasterVolume);
    PutOptional(out, levels.WaveVolume);
    out << '\n';
    return out.str();
}

std::optional<std::pair<pid_t, TMixerLevels>> TKlaxonHandOver::ParseRecord(const std::string& text)
{
    std::istringstream in(text);
    long owner = 0;
    TMixerLevels levels;
    if (!(in >> owner) || owner <= 0 || !GetOptional(in, levels.MasterMute, 1) ||
        !GetOptional(in, levels.WaveMute, 1) || !GetOptional(in, levels.MasterVolume, 65535) ||
        !GetOptional(in, levels.WaveVolume, 65535))
        return std::nullopt;
    std::string rest;
    if (in >> rest)
        return std::nullopt;
    return std::make_pair(static_cast<pid_t>(owner), levels);
}

bool TKlaxonHandOver::LockByte(off_t byte, std::chrono::milliseconds wait, short type)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        flock lock = ByteLock(type, byte);
        if (::fcntl(fd_, F_SETLK, &lock) == 0)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TKlaxonHandOver::UnlockByte(off_t byte)
{
    flock lock = ByteLock(F_UNLCK, byte);
    ::fcntl(fd_, F_SETLK, &lock);
}

std::string TKlaxonHandOver::ReadRecord()
{
    // A record is one short line; anything longer is damaged and reads as no record.
    char buffer[128];
    ssize_t n = ::pread(fd_, buffer, sizeof buffer, 0);
    return n > 0 && std::size_t(n) < sizeof buffer ? std::string(buffer, std::size_t(n)) : std::string();
}

void TKlaxonHandOver::WriteRecord(const std::string& text)
{
    if (::ftruncate(fd_, 0) == 0 && !text.empty())
        [[maybe_unused]] ssize_t n = ::pwrite(fd_, text.data(), text.size(), 0);
}

TMixerLevels TKlaxonHandOver::Enter(const std::function<TMixerLevels()>& readMixer, bool own)
{
    // While another owner sounds the speakers are forced: the levels to put back are the record's.
    auto record = ParseRecord(ReadRecord());
    const bool sounding = Holder(fd_, SoundByte) > 0 || Holder(fd_, PlayByte) > 0;
    const TMixerLevels levels = sounding && record ? record->second : readMixer();
    // A joining owner leaves the record with the one that sounds: killed, the joiner then takes
    // nothing with it.
    WriteRecord(RecordText(own || !sounding || !record ? ::getpid() : record->first, levels));
    // Taken while the record is held: an owner ending meanwhile sees this one sounding.
    LockByte(SoundByte, std::chrono::milliseconds(0), F_RDLCK);
    taken_ = true;
    return levels;
}

TMixerLevels TKlaxonHandOver::Join(const std::function<TMixerLevels()>& readMixer)
{
    if (fd_ < 0 || !LockByte(RecordByte, recordWait_))
        return readMixer();
    const TMixerLevels levels = Enter(readMixer, false);
    UnlockByte(RecordByte);
    return levels;
}

TMixerLevels TKlaxonHandOver::TakeOver(const std::function<TMixerLevels()>& readMixer, std::chrono::milliseconds wait)
{
    if (fd_ < 0 || !LockByte(RecordByte, recordWait_))
        return readMixer();
    const pid_t running = Holder(fd_, PlayByte);
    const TMixerLevels levels = Enter(readMixer, true);
    UnlockByte(RecordByte);

    if (running > 0)
        ::kill(running, SIGTERM);
    // Once the running copy has let go its sound has stopped; a copy that does not let go in
    // time is played over rather than leaving the alarm silent.
    LockByte(PlayByte, running > 0 ? wait : std::chrono::milliseconds(0));
    return levels;
}

bool TKlaxonHandOver::Release(const std::function<void()>& restore)
{
    if (fd_ < 0 || !taken_) {
        restore();
        return true;
    }
    taken_ = false;
    const bool locked = LockByte(RecordByte, recordWait_);
    auto record = locked ? ParseRecord(ReadRecord()) : std::nullopt;
    bool restored = false;
    if (!record || record->first == ::getpid()) {
        if (const pid_t other = locked ? Holder(fd_, SoundByte) : 0; other > 0) {
            // Another owner still sounds: the levels are its to put back.
            WriteRecord(RecordText(other, record ? record->second : TMixerLevels{}));
        } else {
            // Restored while the record is held, so an owner starting now reads the levels put
            // back rather than the forced ones.
            restore();
            restored = true;
            if (locked)
                WriteRecord({});
        }
    }
    UnlockByte(SoundByte);
    UnlockByte(PlayByte);
    if (locked)
        UnlockByte(RecordByte);
    return restored;
}
