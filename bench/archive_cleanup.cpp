// The clean-up after an alert in an archive of 1,000 and of 900,000 files: the archive's index
// takes in the alert's 30 new files and removes the 30 oldest (the count is at its maximum) with a
// 30-day age limit in force, as the archive does after each alert. The folder is read once before
// the timing; what an alert then costs must not grow with the files the folder holds.
//
// The files are empty and made with a plain open and close, once per case.
//
// Prints:
//   ratio alert-cleanup/alert-cleanup 900000-files/1000-files: <one clean-up at 900,000 / at 1,000>
#include "store/archive_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int AlertImages = 30;
// The fastest of many: the clean-up is mostly the kernel's unlinks, whose time a busy machine's
// other writers (the journal's commits) spread far more than the folder's size does.
constexpr int Alerts = 120;

// The archive's name of the n-th image, a tenth of a second after the one before.
std::string ImageName(long n)
{
    const long tenths = n % 10, seconds = n / 10 % 60, minutes = n / 600 % 60, hours = n / 36000 % 24,
               days = n / 864000;
    char text[64];
    std::snprintf(text, sizeof text, "cam_2026-%02ld-%02ld_%02ld-%02ld-%02ld-%03ld.jpg", 1 + days / 28, 1 + days % 28,
                  hours, minutes, seconds, tenths * 100);
    return text;
}

bool Touch(const std::string& path)
{
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    return fd >= 0 && close(fd) == 0;
}

// Seconds of the fastest of the alerts' clean-ups in a folder of files images; negative when the
// folder could not be made.
double AlertCleanUp(const std::string& folder, long files)
{
    fs::create_directories(folder);
    for (long n = 0; n < files; ++n)
        if (!Touch(folder + ImageName(n)))
            return -1;
    timespec cutOff {};
    clock_gettime(CLOCK_REALTIME, &cutOff);
    cutOff.tv_sec -= 30L * 86400;
    TArchiveIndex index;
    index.Clean(folder, "cam", &cutOff, static_cast<int>(files), {});
    double best = 0;
    long next = files;
    for (int alert = 0; alert < Alerts; ++alert) {
        for (int i = 0; i < AlertImages; ++i)
            if (!Touch(folder + ImageName(next++)))
                return -1;
        const auto begin = Clock::now();
        index.Clean(folder, "cam", &cutOff, static_cast<int>(files), {});
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        best = alert == 0 ? seconds : std::min(best, seconds);
    }
    if (index.Count("jpg") != static_cast<std::size_t>(files) || index.Reads() != 1) {
        std::fprintf(stderr, "the clean-up kept %zu files after %d reads\n", index.Count("jpg"), index.Reads());
        return -1;
    }
    return best;
}

} // namespace

int main()
{
    std::string folder = (fs::temp_directory_path() / "qvbench-archive-cleanup-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    folder += "/";
    const double small = AlertCleanUp(folder + "small/", 1000);
    const double large = AlertCleanUp(folder + "large/", 900000);
    fs::remove_all(folder);
    if (small <= 0 || large <= 0)
        return 1;
    std::printf("alert-cleanup 1000-files: %.1f us\n", small * 1e6);
    std::printf("alert-cleanup 900000-files: %.1f us\n", large * 1e6);
    std::printf("ratio alert-cleanup/alert-cleanup 900000-files/1000-files: %.2f\n", large / small);
    return 0;
}
