#include "platform/folders.h"

#include "platform/exception.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string EnvValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder()
{
    std::string home = EnvValue("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

// Creates every missing folder of the path with the given mode; true when the path is a folder.
bool MakeFolders(const std::string& path, mode_t mode)
{
    std::string partial;
    partial.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        partial += path[i];
        if ((path[i] == '/' || i + 1 == path.size()) && partial != "/") {
            if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string ApplicationDataFolder()
{
    // Relative values are to be ignored by the XDG rules.
    std::string xdg = EnvValue("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return WithSlash(xdg);
    return WithSlash(HomeFolder()) + ".local/share/";
}

std::string DataFolder()
{
    std::string folder = EnvValue("QUORVANE_DATA_DIR");
    folder = folder.empty() ? ApplicationDataFolder() + "Quorvane 3.0/" : WithSlash(folder);
    MakeFolders(folder, 0700);
    // The state file in it is the copies' request channel: a folder made open by hand is closed
    // again, so that no other user can leave requests (close, disarm) for the copies.
    struct stat st {};
    const std::string bare = folder.substr(0, folder.size() - 1);
    if (lstat(bare.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
        chmod(bare.c_str(), 0700);
    return folder;
}

std::string ForeignDataFolder(const std::string& folder)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || st.st_uid == geteuid())
        return "";
    return "The data folder " + folder + " belongs to another user (uid " + std::to_string(st.st_uid) +
           "): Quorvane Security System does not use another user's files. Start it as that user, or with a "
           "data folder of its own (QUORVANE_DATA_DIR).";
}

std::string ProgramFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "./";
    std::string exe(buffer, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string RuntimeFolder()
{
    std::string folder = EnvValue("QUORVANE_RUNTIME_DIR");
    if (folder.empty()) {
        std::string xdg = EnvValue("XDG_RUNTIME_DIR");
        folder = (!xdg.empty() && xdg.front() == '/') ? WithSlash(xdg) + "quorvane"
                                                      : "/tmp/quorvane-" + std::to_string(geteuid());
    }
    folder = WithSlash(folder);
    const std::string bare = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
    if (!MakeFolders(bare.substr(0, bare.rfind('/') + 1), 0700))
        throw Exception("Unable to create Runtime Folder");
    if (mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST)
        throw Exception("Unable to create Runtime Folder");
    // lstat: a symbolic link planted in the folder's place is refused, not followed.
    struct stat st {};
    if (lstat(bare.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        throw Exception("Runtime Folder is not owned by the user");
    if ((st.st_mode & 077) != 0 && chmod(bare.c_str(), 0700) != 0)
        throw Exception("Unable to protect Runtime Folder");
    return folder;
}
