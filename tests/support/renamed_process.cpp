#include "renamed_process.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvtest {

RenamedProcess::RenamedProcess(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
    std::string name = "sleep";
    std::string seconds = "60";
    char* argv[] = {name.data(), seconds.data(), nullptr};
    // posix_spawn returns once the child has exec'd, so it shows under its new name at once.
    // ETXTBSY: a child forked elsewhere in this process may briefly hold the copy open.
    int rc = ETXTBSY;
    for (int attempt = 0; attempt < 50 && rc == ETXTBSY; ++attempt) {
        rc = posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ);
        if (rc == ETXTBSY)
            ::usleep(10000);
    }
    if (rc != 0)
        throw std::runtime_error("cannot start " + path);
}

RenamedProcess::~RenamedProcess()
{
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace qvtest
