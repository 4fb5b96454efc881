/*
 * Gives tests scratch folders, whole-file reading and writing, helper child processes, a
 * comma-decimal locale and a per-thread CPU clock. The locale code builds on TempDir: it keeps one
 * in a function static, so a single localedef run serves later calls too. StartHelper runs the
 * executable that HelperPath locates and leaves the waiting to its caller.
 */
#include "test_support.h"

#include <QProcessEnvironment>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace qvtest {

TempDir::TempDir()
{
    // mkdtemp replaces the six X's in place, so it needs a writable buffer; a result of
    // /tmp/qvtest-a1B2c3 becomes the path_ "/tmp/qvtest-a1B2c3/".
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Tests leave read-only files behind; make everything writable before removing it.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions through a symlink would alter its target, which may lie outside
        // this folder.
        if (!it->is_symlink())
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string SetCommaDecimalLocale(std::string& why)
{
    static std::mutex lock;
    static std::unique_ptr<TempDir> folder;
    static std::string failure;
    const std::string name = "de_DE.UTF-8";
    std::lock_guard guard(lock);
    // One attempt per process: folder is set before the build and stays set if that fails, so
    // later calls return the stored failure.
    if (!folder && failure.empty()) {
        folder = std::make_unique<TempDir>();
        const std::string target = folder->File(name);
        const pid_t child = fork();
        if (child == 0) {
            execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        // Status 127 is the child's own sign that exec failed. Other non-zero statuses pass on to
        // the file check, since localedef can exit with 1 after mere warnings and still write the
        // locale.
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
            failure = "localedef could not run (scripts/install-deps installs the locales package)";
        else if (!std::filesystem::exists(target + "/LC_NUMERIC"))
            failure = "localedef made no de_DE.UTF-8 locale (status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    why = failure;
    if (!failure.empty())
        return {};
    // LOCPATH names the private folder only while the locale loads: a program the test starts
    // later must not inherit it (glibc's sanitized children report its parsed path as a leak).
    const char* before = std::getenv("LOCPATH");
    // Copied because setenv may invalidate the pointer from getenv; afterwards before only tells
    // an unset variable from an empty one.
    const std::string saved = before ? before : "";
    setenv("LOCPATH", folder->Path().c_str(), 1);
    const bool switched = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    if (before)
        setenv("LOCPATH", saved.c_str(), 1);
    else
        unsetenv("LOCPATH");
    if (!switched) {
        why = "the locale built into " + folder->Path() + " could not be set";
        return {};
    }
    return name;
}

std::string HelperPath(const std::string& name)
{
    // Test programs and helper programs are built into the same folder.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string base = ec ? std::string(".") : self.parent_path().string();
    return base + "/qvhelper_" + name;
}

int StartHelper(const std::string& name, const std::vector<std::string>& args)
{
    const std::string program = HelperPath(name);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // Built before the fork, so the child need not allocate memory, which could deadlock if
    // another thread held the allocator's lock. The pointers refer into all, which must not change
    // until exec.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The helper ends with the test however the test ends: one left running holds the
        // suite's output open, and ctest waits for it until its time-out.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that.
        if (getppid() != parent)
            _exit(127);
        execv(program.c_str(), argv.data());
        // A helper that cannot be executed therefore shows up as exit status 127 when waited for,
        // not as a return of -1.
        _exit(127);
    }
    return pid;
}

std::string SourceDir()
{
    return QV_SOURCE_DIR;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << text;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // For example, 2 s and 500000000 ns give 2.5.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

QProcessEnvironment ChildRunEnvironment()
{
    // A copy, so the removals leave this process's own variables in place.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("GTEST_TOTAL_SHARDS");
    environment.remove("GTEST_SHARD_INDEX");
    return environment;
}

} // namespace qvtest
