// What the program offers the keyboard-hook plug-in (libRalvik.so). The platform library is linked
// statically, so the plug-in must not carry a copy of it: a copy would hold its own message names
// and no receivers. The program exports these C functions from its executable (see
// keyboard_hook_host.list) and the plug-in looks them up at install.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The reader devices the plug-in opens at its next install: the paths of the setting
// "Keyboard Devices", separated by ";". Blanks around a path are dropped, and so are empty ones.
// Only input-event devices (and FIFOs, which play one) are kept: the others are returned, each
// to be named in the log (a regular file would be replayed as keys, /dev/zero read without end).
std::vector<std::string> SetKeyboardHookDevices(const std::string& list);
// Whether the path (links followed) is an input-event character device or a FIFO; a path that
// does not exist (an unplugged reader) passes, for the plug-in to try.
bool IsKeyboardHookDevice(const std::string& path);
std::vector<std::string> KeyboardHookDevices();
std::vector<std::string> SplitKeyboardHookDevices(const std::string& list);

extern "C" {
// RegisterAppMessage for the plug-in.
unsigned QvHostRegisterAppMessage(const char* name);
// PostAppMessage without a payload; false when the receiver is gone.
bool QvHostPostAppMessage(std::uint64_t receiver, unsigned message, std::uintptr_t wparam,
                          std::intptr_t lparam);
// Copies the device list, ";"-separated and NUL-terminated, into buffer when it fits (size
// includes the NUL); returns the length of the list without the NUL either way.
std::size_t QvHostKeyboardHookDevices(char* buffer, std::size_t size);
}
