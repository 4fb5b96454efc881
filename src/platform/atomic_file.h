// Whole-file reads and replacing writes for the small files the program keeps (pages, lists,
// the settings store). A replacing write goes to a temporary file in the same folder, is synced
// and renamed over the old file, so a reader never sees half a file and a failed write keeps
// the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

enum class TWriteResult { Written, OpenFailed, WriteFailed };

// Whether the path names a regular file / a folder (symbolic links followed).
bool IsRegularFile(const std::string& path);
bool IsFolder(const std::string& path);

// Opens path (flags: O_RDONLY or O_WRONLY with O_APPEND, O_NOFOLLOW and the like) only when it is a
// regular file, without waiting: a FIFO put in a file's place would hold open() until another
// process opened its other end, and a device never ends. The descriptor (close-on-exec) with the
// file's status in st; -1 with errno set otherwise, EINVAL for a file of another kind.
int OpenRegularFile(const std::string& path, int flags, struct stat& st);

// The most the whole-file reads take unless told otherwise.
constexpr std::size_t MaxWholeFileBytes = std::size_t{256} << 20;

// The file's bytes; false (content untouched) when it cannot be opened or read, is not a regular
// file (a FIFO, a device, a folder, or a link to one) or holds more than maxBytes.
bool ReadWholeFile(const std::string& path, std::string& content, std::size_t maxBytes = MaxWholeFileBytes);
// The same, but a file that does not exist reads as empty; false only when one that exists
// cannot be read whole as above.
bool ReadFileIfPresent(const std::string& path, std::string& content, std::size_t maxBytes = MaxWholeFileBytes);

// ---- An open file read whole, in as few calls as it takes ----
enum class TOpenFileRead { Whole, TooLarge, Failed };

// Gives room for at least bytes bytes whose first kept bytes are those read so far; it may give
// more.
using TReadRoom = std::function<std::span<char>(std::size_t bytes, std::size_t kept)>;

// Reads fd from where it stands to its end into room; got is set to the count read, error to the
// system's error number of a read that failed. size is what fstat gave: a file above limit is
// refused by it (TooLarge) before anything is read, and one that grows past limit while it is
// read is refused too. The first read asks for one byte more than size, so that a regular file
// comes in one call: once size bytes are in, a read short of what was asked is the file's end,
// without one more call to hear it. A file that grew, or one whose status tells no size (size 0,
// as those of /proc), is read on in growing steps until a read hears the end.
TOpenFileRead ReadOpenFile(int fd, std::uint64_t size, std::uint64_t limit, const TReadRoom& room,
                           std::size_t& got, int& error);

// The same into content (whose memory is reused), expected being the size the file's status gave:
// 0, EFBIG once more than maxBytes came, or the read's error; content is left unspecified on an
// error.
int ReadToEnd(int fd, std::size_t expected, std::string& content, std::size_t maxBytes);

// Writes all of text to the open descriptor, resuming after interruptions; false on an error.
bool WriteAll(int fd, const std::string& text);

// Replaces the file (or a symbolic link of that name, never its target) with text, mode as
// given. The temporary file is hidden (".name.XXXXXX" beside it), so folder listings never show
// it. OpenFailed when the temporary file cannot be made, WriteFailed when writing, syncing or
// renaming fails; the temporary file is removed on failure.
TWriteResult WriteFileAtomic(const std::string& path, const std::string& text, mode_t mode = 0600);

// Syncs the folder that holds path, so that the names made in it last through a crash too.
void SyncFolderOf(const std::string& path);

// ---- New files that store what the program records ----
// Alert images, the trigger picture, recorder frames, movies and archives are written under a
// temporary name in their own folder (".<name>.<pid>.part": hidden, so listings and clean-ups
// never take it for a record), synced and only then given their name, never over a file that
// has it. A kill at any moment thus leaves either the whole file under its name or a temporary
// that RemoveStaleTemporaries sweeps once its process is gone.
enum class TStoreResult { Stored, Exists, Failed };

class TNewFile
{
public:
    // path: the final name. A temporary of this process left under the same name is removed.
    explicit TNewFile(std::string path);
    ~TNewFile();  // a temporary not stored is removed
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    const std::string& Path() const { return path_; }
    // Where the caller writes the file's bytes.
    const std::string& TempPath() const { return temp_; }
    // Creates the temporary file, readable and writable by its owner alone, and opens it for
    // writing; the descriptor, or -1 with Error() set. A writer that opens the file by its path
    // afterwards finds it made and keeps its mode.
    int Create();
    // Syncs the temporary file and gives it the final name unless that name is taken (Exists,
    // the temporary removed); then syncs the folder, so the name survives a crash too.
    TStoreResult Store();
    // The same for a caller that wrote the temporary through fd: the descriptor is synced and
    // closed here (in every case) instead of the file being opened again to sync it.
    TStoreResult Store(int fd);
    // The system's error number of the last failure; EEXIST for a name that was taken.
    int Error() const { return error_; }

    // ---- A file of a set made durable together ----
    // The files of one record (an alert's images) are written one after another, then synced in
    // one pass and named, and their folder is synced once: each sync finds the others' data on
    // its way to the disk and their folder's entries written, so a set's syncs cost about what
    // one file's cost. Until NameAs, a file is only its temporary, as with Store.
    //   Write    the bytes into the temporary, their writing to the disk begun without a wait
    //   Sync     waits until the temporary's data is on the disk
    //   NameAs   names the synced temporary path, the folder not synced (the caller syncs it
    //            once for the set, before anything names the files)
    // Write and Sync return false with Error() set, the temporary removed; NameAs gives Exists for
    // a taken name, the temporary kept for another.
    bool Write(const std::string& bytes);
    bool Sync();
    TStoreResult NameAs(const std::string& path);

private:
    // Names the synced temporary (syncError 0) or removes it.
    TStoreResult Name(int syncError);

    std::string path_;
    std::string temp_;
    int error_ = 0;
    bool stored_ = false;
};

// The bytes as a new file (mode 0600) by way of TNewFile; error as TNewFile::Error().
TStoreResult StoreNewFile(const std::string& path, const std::string& bytes, int& error);

// Removes from folder the temporaries of TNewFile whose process is no longer running; the number
// removed. Other processes' live temporaries and any other name stay.
int RemoveStaleTemporaries(const std::string& folder);

// Removes from folder the temporary files of replacing writes that never finished (a write killed
// between its temporary file and its rename): hidden files ".<name>.XXXXXX" whose name starts
// with namePrefix, regular and not links, and untouched for at least minAgeSeconds, so that a
// write another process has under way keeps its file. Returns how many went.
int RemoveUnfinishedWrites(const std::string& folder, const std::string& namePrefix, int minAgeSeconds);
