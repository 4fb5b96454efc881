/*
 * Keeps an in-memory index of one folder's stamped images and movies, so that files can be deleted
 * by age and by count without listing the folder each time. Clean first calls Follow, which either
 * reads the whole folder or takes in the waiting inotify notices, and then deletes and compacts.
 * slots_ leads from a packed name to a kind and a rank; the rank less the kind's FirstRank is the
 * file's position in that kind's deque. aged_ is a heap of write times that refers to files by the
 * same ranks, so whatever moves a rank must update all three.
 */
#include "store/archive_index.h"

#include "platform/atomic_file.h"
#include "platform/file_prefix.h"
#include "store/event_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

namespace {

// A time part has nine digits, at most 999999999, so this larger value cannot be mistaken for one.
constexpr std::uint32_t NoExtra = 0xFFFFFFFFu;
constexpr const char StampPattern[] = "_9999-99-99_99-99-99-999";
constexpr const char TimePartPattern[] = "_99-99-99-999";
constexpr std::size_t StampLength = sizeof(StampPattern) - 1;
constexpr std::size_t TimePartLength = sizeof(TimePartPattern) - 1;

// What the folder's notices report: a name that came, went or was written, and the folder itself
// going away (its files are then read again wherever it is named next).
constexpr std::uint32_t WatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                         IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// After any of these the notices no longer tell the whole story, so the folder has to be read
// again. The kernel sends overflow, ignored and unmount unasked, which is why WatchedChanges does
// not list them.
constexpr std::uint32_t FolderLost = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// The digits of text from at on, as one number (the pattern's '9's).
std::uint64_t Digits(const std::string& text, std::size_t at, std::size_t length)
{
    std::uint64_t value = 0;
    // Separators are skipped: "_2024-03-05_14-07-09-123" becomes 20240305140709123. Seventeen
    // digits fit in 64 bits.
    for (std::size_t i = at; i < at + length; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return value;
}

// The pattern with its '9's replaced by the digits of value, the last digit last.
std::string Filled(const char* pattern, std::size_t length, std::uint64_t value)
{
    std::string text(pattern, length);
    // Filling from the right brings leading zeros back: 70509123 in the time part pattern gives
    // "_07-05-09-123".
    for (std::size_t i = length; i-- > 0;)
        if (text[i] == '9') {
            text[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    return text;
}

std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A regular file's last write; false for anything else (a link, a folder) or nothing.
bool RegularFileWritten(const std::string& path, std::int64_t& written)
{
    struct stat info {};
    // lstat looks at a link itself, so a link to a regular file is refused as well.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    written = Nanoseconds(info.st_mtim);
    return true;
}

} // namespace

std::size_t TArchiveIndex::TKeyHash::operator()(const TKey& key) const noexcept
{
    // Unsigned overflow wraps by definition here. Collisions cost only time, because the map still
    // compares whole keys.
    std::uint64_t h = key.Stamp * 0x9E3779B97F4A7C15ull;
    h ^= ((static_cast<std::uint64_t>(key.Extra) << 32) | key.Extension) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

TArchiveIndex::TArchiveIndex() = default;

TArchiveIndex::~TArchiveIndex()
{
    StopWatching();
}

void TArchiveIndex::StopWatching()
{
    if (watch_ >= 0)
        close(watch_);
    // Marks the descriptor as closed, so a second call does nothing. Closing it also discarded the
    // watch and its unread notices.
    watch_ = -1;
}

// On false, kind and key are left as they were.
bool TArchiveIndex::Parse(const std::string& name, TKind& kind, TKey& key) const
{
    if (IsStampedFileName(name, prefix_, {"jpg"}))
        kind = Jpeg;
    else if (IsStampedFileName(name, prefix_, {"bmp"}))
        kind = Bitmap;
    else if (IsStampedMovieName(name, prefix_))
        kind = Movie;
    else
        return false;
    const std::size_t stamp = prefix_.size();
    key.Stamp = Digits(name, stamp, StampLength);
    // The 4 is the dot and three extension characters. With a prefix of 8, a name of 8 + 24 + 13 +
    // 4 = 49 characters has the second time part, and one of 36 has none.
    const bool timePart = name.size() == stamp + StampLength + TimePartLength + 4;
    key.Extra = timePart ? static_cast<std::uint32_t>(Digits(name, stamp + StampLength, TimePartLength)) : NoExtra;
    const char* extension = name.c_str() + name.size() - 3;
    // Packed with the first character lowest, so "jpg" is 0x67706A. The case is kept: "JPG" is
    // another key, and NameOf must give back the exact name on disk.
    key.Extension = static_cast<std::uint32_t>(static_cast<unsigned char>(extension[0])) |
                    static_cast<std::uint32_t>(static_cast<unsigned char>(extension[1])) << 8 |
                    static_cast<std::uint32_t>(static_cast<unsigned char>(extension[2])) << 16;
    return true;
}

// Undoes Parse, using the current prefix_. Keys do not hold the prefix, so they are of no use once
// it changes.
std::string TArchiveIndex::NameOf(const TKey& key) const
{
    std::string name = prefix_ + Filled(StampPattern, StampLength, key.Stamp);
    if (key.Extra != NoExtra)
        name += Filled(TimePartPattern, TimePartLength, key.Extra);
    name += '.';
    for (int shift = 0; shift < 24; shift += 8)
        name += static_cast<char>((key.Extension >> shift) & 0xFF);
    return name;
}

void TArchiveIndex::Follow(const std::string& folder, const std::string& prefix, const TRecordingOrder& recordingOrder)
{
    if (folder != folder_ || prefix != prefix_) {
        folder_ = folder;
        prefix_ = prefix;
        stale_ = true;
    }
    if (!stale_)
        TakeNotices();
    // Tested after the notices rather than as an else, because TakeNotices may itself find the
    // folder lost.
    if (stale_)
        Read(recordingOrder);
}

void TArchiveIndex::Read(const TRecordingOrder& recordingOrder)
{
    StopWatching();
    slots_.clear();
    // Ranks start from 0 again, so old entries in slots_ or aged_ would point at the wrong files;
    // all are emptied together.
    for (TOrder& order : orders_)
        order = TOrder();
    aged_.clear();
    ++reads_;

    // Watched before it is read: what changes while it is read comes as a notice too, and a
    // notice of a file the reading found only looks at it again.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0 && inotify_add_watch(watch_, folder_.c_str(), WatchedChanges) < 0)
        StopWatching();
    // Without notices (no such folder yet, no inotify) the folder is read at every use.
    stale_ = watch_ < 0;

    RemoveStaleTemporaries(folder_);
    std::vector<std::pair<std::string, std::int64_t>> found[Kinds];
    if (DIR* dir = opendir(folder_.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            TKind kind = Jpeg;
            TKey key;
            std::int64_t written = 0;
            // The name is checked first, so only files with an archive name cost an lstat.
            if (Parse(name, kind, key) && RegularFileWritten(folder_ + name, written))
                found[kind].emplace_back(name, written);
        }
        closedir(dir);
    }
    for (int kind = 0; kind < Kinds; ++kind) {
        std::vector<std::pair<std::string, std::int64_t>>& files = found[kind];
        if (files.empty())
            continue;
        // readdir gives no useful order. With one prefix and stamps of fixed width, name order is
        // time order, oldest first.
        std::sort(files.begin(), files.end());
        if (kind != Movie && recordingOrder) {
            // After a clock set back the images saved last have the smallest names: the
            // database knows the order they were recorded in.
            std::vector<std::string> names;
            names.reserve(files.size());
            for (const auto& file : files)
                names.push_back(file.first);
            // Names missing from the recorded order sort before the listed ones, so a count limit
            // deletes them first.
            SortByRecordingOrder(names, recordingOrder(kind == Jpeg ? "jpg" : "bmp"));
            // The write times are saved by name before the loop overwrites files in the new order.
            std::unordered_map<std::string, std::int64_t> written(files.begin(), files.end());
            for (std::size_t i = 0; i < names.size(); ++i)
                files[i] = {names[i], written[names[i]]};
        }
        for (const auto& [name, written] : files) {
            TKind parsed = Jpeg;
            TKey key;
            if (Parse(name, parsed, key))
                Add(parsed, key, written);
        }
    }
    // If the folder is lost at this point, stale_ stays set and the next Follow reads it again.
    TakeNotices();
}

void TArchiveIndex::TakeNotices()
{
    if (watch_ < 0)
        return;
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = read(watch_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        // The descriptor does not block, so an empty queue ends the loop here with an error
        // instead of waiting.
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & FolderLost)
                stale_ = true;
            else if (event->len > 0)
                names.emplace_back(event->name);
            // Records vary in size: len counts the name with its padding zeros, and the next
            // header follows directly.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // The names gathered are dropped, since a full reading replaces them.
    if (stale_)
        return;
    // A file written whole under its name comes as a creation, a close and a rename: it is
    // looked at once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Only the names count, not what each event said: Recheck goes by what is on disk now, so a
    // file created and deleted in between is simply not found.
    for (const std::string& name : names)
        Recheck(name);
}

void TArchiveIndex::Recheck(const std::string& name)
{
    TKind kind = Jpeg;
    TKey key;
    if (!Parse(name, kind, key))
        return;
    std::int64_t written = 0;
    if (!RegularFileWritten(folder_ + name, written)) {
        Drop(key);
        return;
    }
    const auto slot = slots_.find(key);
    if (slot == slots_.end()) {
        Add(kind, key, written);
        return;
    }
    TOrder& order = orders_[slot->second.Kind];
    // Held files lie within the deque, since only gone ones leave its front. With FirstRank 40,
    // rank 43 is position 3.
    TFile& file = order.Files[static_cast<std::size_t>(slot->second.Rank - order.FirstRank)];
    if (file.Written != written) {
        file.Written = written;
        // The file keeps its rank, as rewriting does not change its place in the recording order.
        // The older heap entry stays behind and is skipped by Clean because its time no longer
        // matches.
        aged_.push_back({written, slot->second.Rank, slot->second.Kind});
        std::push_heap(aged_.begin(), aged_.end(), std::greater<>());
    }
}

void TArchiveIndex::Add(TKind kind, const TKey& key, std::int64_t written)
{
    TOrder& order = orders_[kind];
    const std::int64_t rank = order.FirstRank + static_cast<std::int64_t>(order.Files.size());
    // A key already held keeps its first rank, and nothing else is changed.
    if (!slots_.emplace(key, TSlot{kind, rank}).second)
        return;
    order.Files.push_back({key, written, false});
    ++order.Held;
    aged_.push_back({written, rank, kind});
    std::push_heap(aged_.begin(), aged_.end(), std::greater<>());
}

void TArchiveIndex::Drop(const TKey& key)
{
    const auto slot = slots_.find(key);
    if (slot == slots_.end())
        return;
    TOrder& order = orders_[slot->second.Kind];
    TFile& file = order.Files[static_cast<std::size_t>(slot->second.Rank - order.FirstRank)];
    // Only marked, because erasing from the middle would shift the position of every later rank.
    file.Gone = true;
    --order.Held;
    slots_.erase(slot);
}

void TArchiveIndex::Remove(TKind, TFile& file)
{
    const std::string path = folder_ + NameOf(file.Key);
    std::int64_t written = 0;
    // Whatever took the name since (a link, a folder) is not the archive's.
    if (RegularFileWritten(path, written))
        unlink(path.c_str());
    // The entry stays in the deque as a gap, so the caller's reference remains valid and taking it
    // off the front is left to Clean or Compact.
    Drop(file.Key);
}

void TArchiveIndex::Clean(const std::string& folder, const std::string& prefix, const timespec* cutOff, int keep,
                          const TRecordingOrder& recordingOrder)
{
    Follow(folder, prefix, recordingOrder);
    if (cutOff) {
        const std::int64_t cut = Nanoseconds(*cutOff);
        // The oldest write is on top, so the loop stops at the first file newer than the cut-off
        // without looking at the rest.
        while (!aged_.empty() && aged_.front().Written <= cut) {
            std::pop_heap(aged_.begin(), aged_.end(), std::greater<>());
            const TAged aged = aged_.back();
            aged_.pop_back();
            TOrder& order = orders_[aged.Kind];
            const std::int64_t at = aged.Rank - order.FirstRank;
            // The rank may belong to a file already taken off the front; its age entry outlives
            // it.
            if (at < 0 || at >= static_cast<std::int64_t>(order.Files.size()))
                continue;
            TFile& file = order.Files[static_cast<std::size_t>(at)];
            // A file written again since has a newer entry of its own.
            if (!file.Gone && file.Written == aged.Written)
                Remove(aged.Kind, file);
        }
    }
    if (keep > 0)
        for (const TKind kind : {Jpeg, Bitmap}) {
            TOrder& order = orders_[kind];
            // Gaps are popped without counting. With keep 2 and a gap followed by B, C and D, Held
            // is 3: the gap goes, B is deleted, and the loop stops at 2. Movies have no count
            // limit.
            while (order.Held > static_cast<std::size_t>(keep) && !order.Files.empty()) {
                if (!order.Files.front().Gone)
                    Remove(kind, order.Files.front());
                order.Files.pop_front();
                // Moves with each pop, so the remaining ranks still name the same files.
                ++order.FirstRank;
            }
        }
    Compact();
}

void TArchiveIndex::Compact()
{
    std::size_t held = 0;
    bool sparse = false;
    for (TOrder& order : orders_) {
        while (!order.Files.empty() && order.Files.front().Gone) {
            order.Files.pop_front();
            ++order.FirstRank;
        }
        held += order.Held;
        // With 500 files held, an order may have up to 2 * 500 + 1024 = 2024 places before it is
        // rebuilt.
        sparse = sparse || order.Files.size() > 2 * order.Held + 1024;
    }
    if (!sparse && aged_.size() <= 2 * held + 1024)
        return;
    // Gaps and outdated age entries outnumber the files: both orders are made again, at a cost
    // that the removals since the last time have paid for.
    aged_.clear();
    for (int kind = 0; kind < Kinds; ++kind) {
        TOrder& order = orders_[kind];
        std::deque<TFile> files;
        for (TFile& file : order.Files)
            if (!file.Gone) {
                // Closes the gaps: with FirstRank 10 and rank 11 gone, the file at 12 moves to 11.
                // Its slot and its age entry must therefore change with it.
                const std::int64_t rank = order.FirstRank + static_cast<std::int64_t>(files.size());
                slots_[file.Key].Rank = rank;
                aged_.push_back({file.Written, rank, static_cast<TKind>(kind)});
                files.push_back(file);
            }
        order.Files = std::move(files);
    }
    // One pass over the filled vector costs less than a push for each entry.
    std::make_heap(aged_.begin(), aged_.end(), std::greater<>());
}

// Compares the kind exactly, in lower case, and gives 0 for any other text. It takes in no
// notices, so the count is as of the last Follow or Clean.
std::size_t TArchiveIndex::Count(const std::string& kind) const
{
    if (kind == "jpg")
        return orders_[Jpeg].Held;
    if (kind == "bmp")
        return orders_[Bitmap].Held;
    if (kind == "avi")
        return orders_[Movie].Held;
    return 0;
}
