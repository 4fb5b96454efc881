/*
 * Joins the fields of one stat call into a text key for comparing files.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

std::string FileIdentity(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link yields its target's identity.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}
