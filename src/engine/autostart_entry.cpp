/*
 * Builds, writes and removes the desktop entry that starts the program at log-on, one file per
 * instance number. Writing quotes the program's path, sets it into the entry's text and puts the
 * file into the autostart folder; removal rebuilds the same path, so both need the same number and
 * environment. Failures come back as an empty string or false.
 */
#include "engine/autostart_entry.h"

#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

std::string AutostartFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    // The base is never empty here, as it starts with a slash or ends in /.config, so back() is
    // valid.
    if (base.back() != '/')
        base += '/';
    return base + "autostart/";
}

std::string AutostartEntryName(int instance)
{
    return "Quorvane" + std::to_string(instance) + ".desktop";
}

// Escapes for two readings, first the string value's, then the quoted argument's: a$b becomes
// "a\\$b". On false, quoted holds only a part.
bool QuoteExecArgument(const std::string& argument, std::string& quoted)
{
    quoted = "\"";
    for (const char c : argument) {
        switch (c) {
        case '\n':
        case '\r':
        case '\0':
            return false;
        case '"':
        case '`':
        case '$':
            // The quoting's backslash, itself escaped for the string value.
            quoted += "\\\\";
            quoted += c;
            break;
        case '\\':
            // Escaped for the quoting, and each of the two escaped again for the string value.
            quoted += "\\\\\\\\";
            break;
        case '%':
            // A single percent sign would start a field code in Exec.
            quoted += "%%";
            break;
        default:
            quoted += c;
        }
    }
    quoted += '"';
    return true;
}

std::string AutostartEntryText(const std::string& program, int instance)
{
    std::string quoted;
    if (program.empty() || !QuoteExecArgument(program, quoted))
        return "";
    const std::string name = "Quorvane Security System " + std::to_string(instance);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + name + "\n"
           "Comment=Starts the Quorvane Security System in slot " + std::to_string(instance) + " at log-on\n"
           "Exec=" + quoted + " -i" + std::to_string(instance) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool WriteAutostartEntry(const std::string& program, int instance)
{
    const std::string text = AutostartEntryText(program, instance);
    if (text.empty())
        return false;
    const std::string folder = AutostartFolder();
    std::error_code error;
    // The error code keeps this from throwing; the write alone decides the result.
    std::filesystem::create_directories(folder, error);
    return WriteFileAtomic(folder + AutostartEntryName(instance), text, 0644) == TWriteResult::Written;
}

bool RemoveAutostartEntry(int instance)
{
    const std::string path = AutostartFolder() + AutostartEntryName(instance);
    // A missing file counts as removed, so a second call succeeds too.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string OwnProgramFile()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Given this empty result, AutostartEntryText returns no text and no entry is written.
    return error ? std::string() : self.string();
}
