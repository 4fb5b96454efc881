// Linked into every test program: Qt suites create their application object before ctest's
// environment can matter (test discovery runs the program bare), so default to the offscreen
// platform here unless the caller chose one.
#include <cstdlib>

namespace {
[[gnu::constructor]] void UseOffscreenPlatform()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}
} // namespace
