// Small helpers shared by the platform suites.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace plattest {

// The permission bits of a path (not following a final symbolic link); 0xFFFF when missing.
inline unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 0777;
}

// Sets (or clears, with nullptr) an environment variable for one scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace plattest
