/*
 * Backs the feature modules with the parts of their settings work that need no template: a check
 * that the settings have an owner and a main form, the opening of the configuration file, and two
 * orderings for lists. Failed checks and opens throw, while the comparisons answer -1, 0 or 1 and
 * CompareNames is what the header's SortByName sorts with. No state is kept between calls.
 */
#include "runtime/corva_module.h"

#include "platform/exception.h"
#include "runtime/utility.h"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

void CheckMainForm(const void* owner, const TUtility* utility)
{
    if (!owner || !utility || !utility->MainForm)
        throw Exception("Pointer to Quorvane main form is NULL");
}

std::unique_ptr<IniFile> OpenConfigurationFile(const std::string& path, bool forWriting)
{
    // With an error code the file system calls report failure without throwing, so a path that
    // cannot be examined counts as missing.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        if (!forWriting)
            throw Exception("Configuration File does not exist");
        const std::filesystem::path file(path);
        if (file.has_parent_path())
            std::filesystem::create_directories(file.parent_path(), error);
        // Without O_TRUNC or O_EXCL, a file that another copy creates after the check above is
        // opened and keeps its content. Mode 0600 limits a new file to its owner.
        const int created = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (created < 0)
            throw Exception("Cannot create Configuration File");
        close(created);
    }
    // Copies of the program may share one configuration file: every edit holds a lock of the
    // file's own name, however the path was spelt.
    const std::string canonical = std::filesystem::weakly_canonical(path, error).string();
    return std::make_unique<IniFile>(path, TUtility::MutexName("Ini") + (canonical.empty() ? path : canonical));
}

namespace {

struct VideoSize
{
    // 64 bits wide, so the area is not multiplied in a narrower int. A text without " x " stays 0
    // x 0 and orders before real sizes.
    std::int64_t width = 0;
    std::int64_t height = 0;
};

VideoSize ParseVideoSize(const std::string& text)
{
    VideoSize size;
    const auto separator = text.find(" x ");
    if (separator == std::string::npos)
        return size;
    size.width = StrToIntSafe(TrimText(text.substr(0, separator)));
    size.height = StrToIntSafe(TrimText(text.substr(separator + 3)));
    return size;
}

int Sign(std::int64_t difference)
{
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

} // namespace

int CompareVideoSizes(const std::vector<std::string>& list, int index1, int index2)
{
    const auto count = static_cast<int>(list.size());
    if (index1 < 0 || index2 < 0 || index1 >= count || index2 >= count)
        return 0;
    try {
        const VideoSize a = ParseVideoSize(list[static_cast<std::size_t>(index1)]);
        const VideoSize b = ParseVideoSize(list[static_cast<std::size_t>(index2)]);
        if (const int byArea = Sign(a.width * a.height - b.width * b.height))
            return byArea;
        // "400 x 300" and "600 x 200" both cover 120000, so the sums 700 and 800 decide and the
        // first is smaller.
        return Sign((a.width + a.height) - (b.width + b.height));
    } catch (...) {
        return 0;
    }
}

int CompareNames(const std::string& name1, const std::string& name2)
{
    const auto lower = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Folds A to Z alone, whatever the locale; other bytes compare unsigned, so UTF-8 letters
        // come after ASCII.
        return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
    };
    const std::size_t common = std::min(name1.size(), name2.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char a = lower(name1[i]);
        const unsigned char b = lower(name2[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    // One name begins the other: the shorter goes first, "cam" before "cam1".
    return Sign(static_cast<std::int64_t>(name1.size()) - static_cast<std::int64_t>(name2.size()));
}
