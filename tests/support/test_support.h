// Helpers shared by the test suites.
#pragma once

#include <string>
#include <vector>

// Not included: Qt's headers define `slots` and `signals`, names some tests use.
class QProcessEnvironment;

namespace qvtest {

// A temporary folder, removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, ending in "/".
    const std::string& Path() const { return path_; }
    // Path() + name.
    std::string File(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// The full path of a helper program built from tests/helpers/<name>.cpp.
std::string HelperPath(const std::string& name);
// Starts that helper program with the arguments; its process id (the caller waits for it), or -1.
// The helper is killed when the thread that started it ends, so start it from the test's thread.
int StartHelper(const std::string& name, const std::vector<std::string>& args);

// The repository's root folder (for shipped files under data/).
std::string SourceDir();

// Writes text to a file (whole), throws on failure.
void WriteFile(const std::string& path, const std::string& text);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The processor time this thread has used, in seconds. Unlike the wall clock it does not run on
// while other programs have the processor, so a test's time check holds on a loaded machine.
double ThreadCpuSeconds();

// Switches the process to a locale whose decimal separator is a comma, for tests that a conversion
// ignores the process locale: "de_DE.UTF-8", built with localedef into a private folder once per
// process. Returns its name; empty, with why set and the locale unchanged, when it cannot be had.
std::string SetCommaDecimalLocale(std::string& why);

// The environment for running this test program again as a child process for one test, whole:
// this process's own, less the ctest shard it may be running as (under which the child would run
// none).
QProcessEnvironment ChildRunEnvironment();

// An offscreen screen for a child run: its size in the screen's pixels and Qt's scale factor (at
// 2, 200 %, a 1920 x 1080 screen gives a work area of 960 x 540 of Qt's points).
struct TChildScreen
{
    int Width = 0;
    int Height = 0;
    int Scale = 1;
};
// (These two are defined in child_screen.cpp, the helpers' only part that needs GoogleTest.)
// True in the child run that PassesOnScreen starts.
bool OnChildScreen();
// Runs the current test again in a child process on that offscreen screen and expects it to pass
// there: the default offscreen screen (800 x 600) cannot be resized in a running process.
void PassesOnScreen(const TChildScreen& screen);

} // namespace qvtest
