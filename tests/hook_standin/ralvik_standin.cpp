// A stand-in for the keyboard-hook plug-in: the two exports, each appending what happened to the
// file named by QV_HOOK_STANDIN_LOG, and a last line when the library is unloaded. Built once with
// both exports and once (QV_STANDIN_NO_REMOVE) without _RemoveKeyboardHook.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Note(const char* event)
{
    const char* path = std::getenv("QV_HOOK_STANDIN_LOG");
    if (!path || !*path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", event);
        std::fclose(file);
    }
}

// QV_HOOK_STANDIN_REFUSE set: the library refuses to install or remove.
bool Refuses()
{
    const char* refuse = std::getenv("QV_HOOK_STANDIN_REFUSE");
    return refuse && *refuse == '1';
}

__attribute__((destructor)) void Unloaded()
{
    Note("unload");
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool _InstallKeyboardHook(std::uint64_t window)
{
    Note(window ? "install" : "install without window");
    return !Refuses();
}

#ifndef QV_STANDIN_NO_REMOVE
extern "C" __attribute__((visibility("default"))) bool _RemoveKeyboardHook()
{
    Note("remove");
    return !Refuses();
}
#endif
