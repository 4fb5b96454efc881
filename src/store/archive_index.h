// TArchiveIndex: the image archive's own files in one folder (the images of an alert, JPEG or BMP,
// and the movies), kept in memory so that the clean-up after an alert costs what it removes. The
// folder is read once (at start, or when the folder or the prefix changes) and then followed
// through the kernel's change notices (inotify): files that this copy, another copy, the recorder
// or the user add or delete there are known without reading the folder again. 900,000 files take
// seconds to read, and an alert's clean-up runs on the window's thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class TArchiveIndex
{
public:
    // The order the event database recorded the names of a kind ("jpg", "bmp") in, the first
    // recorded first (RecordedFileNames); asked only when the folder is read.
    using TRecordingOrder = std::function<std::vector<std::string>(const std::string& kind)>;

    TArchiveIndex();
    ~TArchiveIndex();
    TArchiveIndex(const TArchiveIndex&) = delete;
    TArchiveIndex& operator=(const TArchiveIndex&) = delete;

    // Reads the folder when it is not the one followed (folder ends in "/"), or when its notices
    // were lost; otherwise takes in the changes noticed since the last call. Temporaries of
    // writers that died are swept when the folder is read.
    void Follow(const std::string& folder, const std::string& prefix, const TRecordingOrder& recordingOrder);

    // Deletes the archive files of prefix in folder: first every one last written at or before
    // the cut-off (null: no age limit), then of each image kind (jpg, bmp; any case) all but the
    // keep saved last (0: no count limit). Names are matched literally, never as a pattern;
    // links and other non-files are left alone.
    void Clean(const std::string& folder, const std::string& prefix, const timespec* cutOff, int keep,
               const TRecordingOrder& recordingOrder);

    // How many files of the kind ("jpg", "bmp", "avi") the index holds.
    std::size_t Count(const std::string& kind) const;
    // How often a folder was read whole.
    int Reads() const { return reads_; }

private:
    // A name without the prefix, packed: the stamp's 17 digits, the movie's second time part
    // (9 digits, or None) and the extension's three characters as written.
    struct TKey
    {
        std::uint64_t Stamp = 0;
        std::uint32_t Extra = 0;
        std::uint32_t Extension = 0;
        bool operator==(const TKey& other) const = default;
    };
    struct TKeyHash
    {
        std::size_t operator()(const TKey& key) const noexcept;
    };
    enum TKind : int { Jpeg, Bitmap, Movie, Kinds };
    // One file in the order it was recorded; a deleted one stays as a gap until it leads.
    struct TFile
    {
        TKey Key;
        std::int64_t Written = 0;  // last written, ns since the epoch
        bool Gone = false;
    };
    struct TSlot
    {
        TKind Kind = Jpeg;
        std::int64_t Rank = 0;
    };
    struct TOrder
    {
        std::deque<TFile> Files;  // by rank, the first recorded first
        std::int64_t FirstRank = 0;
        std::size_t Held = 0;  // files not gone
    };
    // The age order: the oldest write on top. An entry whose file went or was written again is
    // skipped when it comes up.
    struct TAged
    {
        std::int64_t Written;
        std::int64_t Rank;
        TKind Kind;
        bool operator>(const TAged& other) const { return Written > other.Written; }
    };

    bool Parse(const std::string& name, TKind& kind, TKey& key) const;
    std::string NameOf(const TKey& key) const;
    void Read(const TRecordingOrder& recordingOrder);
    void TakeNotices();
    // Looks at one name again: a regular file is held (a new one at the end), anything else not.
    void Recheck(const std::string& name);
    void Add(TKind kind, const TKey& key, std::int64_t written);
    void Drop(const TKey& key);
    void Remove(TKind kind, TFile& file);
    void Compact();
    void StopWatching();

    std::string folder_;
    std::string prefix_;
    bool stale_ = true;  // the folder must be read before the index is used
    int watch_ = -1;     // the inotify descriptor; -1 when the folder could not be watched
    int reads_ = 0;
    std::unordered_map<TKey, TSlot, TKeyHash> slots_;
    TOrder orders_[Kinds];
    std::vector<TAged> aged_;  // a heap
};
