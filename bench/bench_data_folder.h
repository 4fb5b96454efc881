// A private data folder for a benchmark that builds the engine: the engine, its locks and its
// event database live there only, with the placeholder image the web pages name.
#pragma once

#include "platform/folders.h"
#include "store/event_database.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The folder (ending in "/") under the temporary folder, named after name; empty, with the reason
// printed, when it could not be made.
inline std::string MakeBenchDataFolder(const std::string& name)
{
    std::string folder = (std::filesystem::temp_directory_path() / ("qvbench-" + name + "-XXXXXX")).string();
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "no temporary folder\n");
        return {};
    }
    folder += "/";
    setenv("QUORVANE_DATA_DIR", folder.c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", folder.c_str(), 1);
    std::filesystem::create_directories(folder + "WWW/images");
    if (std::FILE* placeholder = std::fopen((folder + "WWW/images/noimage.jpg").c_str(), "w"))
        std::fclose(placeholder);
    std::string error;
    if (!InstallEventDatabase(folder, ProgramFolder(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    return folder;
}
