/*
 * Copies files shipped with the program into the data folder without replacing what is there.
 * InstallHelpFiles runs the whole sequence: it creates the data folder, takes a lock, compares the
 * version records of both help folders and moves an outdated one aside before copying.
 * InstallShippedTree does the copying by walking a tree and handing its regular files to
 * InstallShippedFile. The first failure ends the run and leaves its text in error.
 */
#include "engine/shipped_files.h"

#include "runtime/version_record.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

// Makes the folder owner-only when this call created it.
bool MakeOwnFolder(const std::filesystem::path& folder, std::error_code& error)
{
    namespace fs = std::filesystem;
    // create_directory gives false without an error for a folder that exists, so an existing
    // folder keeps its permissions.
    if (fs::create_directory(folder, error))
        fs::permissions(folder, fs::perms::owner_all, error);
    return !error && fs::is_directory(folder, error);
}

// Copies one shipped file to target / relative (its folders made owner-only) unless something is
// there already.
bool InstallShippedFile(const std::filesystem::path& from, const std::filesystem::path& target,
                        const std::filesystem::path& relative, std::string& error)
{
    namespace fs = std::filesystem;
    auto fail = [&](const std::string& what, const fs::path& path) {
        error = what + " " + path.string();
        return false;
    };
    std::error_code ignored;
    const fs::path to = target / relative;
    // symlink_status looks at the link itself, so a link whose target is gone also counts as
    // present.
    if (fs::exists(fs::symlink_status(to, ignored)))
        return true;
    fs::path folder = target;
    std::error_code made;
    bool ready = MakeOwnFolder(folder, made);
    for (const fs::path& part : relative.parent_path()) {
        folder /= part;
        ready = ready && MakeOwnFolder(folder, made);
    }
    if (!ready)
        return fail("Unable to create", folder);
    // Copied beside and linked into place: a copy starting at the same moment never finds
    // half a file, and the first link wins.
    const fs::path temp = folder / ("." + to.filename().string() + "." + std::to_string(getpid()));
    std::error_code copied;
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, copied);
    // Set before the link is made, so the file never appears under its final name with the
    // source's permissions.
    if (!copied)
        fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, copied);
    // EEXIST means that another process installed the file since the check above; that counts as
    // success and its file stays.
    if (copied || (::link(temp.c_str(), to.c_str()) != 0 && errno != EEXIST)) {
        ::unlink(temp.c_str());
        return fail("Unable to copy", to);
    }
    ::unlink(temp.c_str());
    return true;
}

namespace {

namespace fs = std::filesystem;

std::string VersionRecord(const fs::path& folder) { return ReadVersionRecord((folder / "version.txt").string()); }

// Splits at the dots. Other characters that are no digits are skipped and a part without digits is
// 0: "1.10" gives 1 and 10, "2b.3" gives 2 and 3, an empty text a single 0.
std::vector<long long> VersionParts(const std::string& text)
{
    std::vector<long long> parts;
    long long part = 0;
    bool digits = false;
    for (char c : text + ".") {
        // The bound keeps part below 10000000000, far inside long long; further digits of a longer
        // part are dropped.
        if (std::isdigit(static_cast<unsigned char>(c)) && part < 1000000000) {
            part = part * 10 + (c - '0');
            digits = true;
        } else if (c == '.') {
            parts.push_back(digits ? part : 0);
            part = 0;
            digits = false;
        }
    }
    return parts;
}

} // namespace

bool InstallShippedTree(const fs::path& source, const fs::path& target, std::string& error)
{
    std::error_code status;
    fs::recursive_directory_iterator entry(source, status);
    for (; !status && entry != fs::recursive_directory_iterator(); entry.increment(status)) {
        std::error_code ignored;
        // is_regular_file follows links, so links have to be ruled out first.
        if (entry->is_symlink(ignored) || !entry->is_regular_file(ignored))
            continue;
        if (!InstallShippedFile(entry->path(), target, entry->path().lexically_relative(source), error))
            return false;
    }
    if (status) {
        error = "Unable to read " + source.string();
        return false;
    }
    return true;
}

namespace {

// Holds an exclusive lock on a file of the data folder for its life.
class TFolderLock
{
public:
    explicit TFolderLock(const fs::path& file)
        : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~TFolderLock()
    {
        // Closing the descriptor releases the lock; the lock file itself stays.
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace

int CompareDottedVersions(const std::string& a, const std::string& b)
{
    std::vector<long long> x = VersionParts(a);
    std::vector<long long> y = VersionParts(b);
    // Padding to the longer length makes "1.2" equal to "1.2.0". Parts compare as numbers, so 1.9
    // comes before 1.10.
    const size_t count = std::max(x.size(), y.size());
    x.resize(count, 0);
    y.resize(count, 0);
    return x < y ? -1 : (y < x ? 1 : 0);
}

bool InstallHelpFiles(const std::string& dataFolder, const std::string& programFolder, std::string& error)
{
    const fs::path source = fs::path(programFolder) / "Help";
    const fs::path data(dataFolder);
    const fs::path target = data / "Help";
    std::error_code status;
    if (!fs::is_directory(source, status)) {
        error = "Unable to read " + source.string();
        return false;
    }
    std::error_code made;
    if (!MakeOwnFolder(data, made)) {
        error = "Unable to create " + data.string();
        return false;
    }
    // Taken before the versions are read, so a process that waited here sees the folder as the
    // other one left it.
    TFolderLock lock(data / ".Help.lock");
    if (!lock.Held()) {
        error = "Unable to lock " + (data / ".Help.lock").string();
        return false;
    }
    const std::string shipped = VersionRecord(source);
    std::error_code ignored;
    const bool present = fs::exists(fs::symlink_status(target, ignored));
    if (present && !shipped.empty() && fs::is_directory(fs::symlink_status(target, ignored))) {
        std::string installed = VersionRecord(target);
        // An empty record counts as 0, so help without a version is older than a shipped 1.0.
        if (CompareDottedVersions(installed, shipped) < 0) {
            if (installed.empty())
                installed = "0";
            fs::path kept = data / ("Help-" + installed);
            // With "Help-1.2" taken, "Help-1.2.1" is tried, then "Help-1.2.2", so a folder kept
            // earlier stays untouched.
            for (int n = 1; fs::exists(fs::symlink_status(kept, ignored)); ++n)
                kept = data / ("Help-" + installed + "." + std::to_string(n));
            std::error_code moved;
            fs::rename(target, kept, moved);
            if (moved) {
                error = "Unable to keep " + target.string() + " as " + kept.string();
                return false;
            }
            // The new help first, then what the old folder had of its own.
            return InstallShippedTree(source, target, error) && InstallShippedTree(kept, target, error);
        }
    }
    return InstallShippedTree(source, target, error);
}
