// Second process for the INI-file tests: waits for a start file, then writes keys one edit at a
// time, each edit reading the file anew, as a running copy does with a shared file.
// Usage: qvhelper_ini_writer <ini file> <lock name or ""> <key prefix> <keys> <start file>
#include "platform/ini_file.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    const std::string prefix = argv[3];
    const int keys = std::stoi(argv[4]);
    for (int waited = 0; access(argv[5], F_OK) != 0; ++waited) {
        if (waited > 20000)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    IniFile ini(argv[1], argv[2]);
    try {
        for (int i = 0; i < keys; ++i)
            ini.WriteInteger("Keys", prefix + std::to_string(i), i);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
