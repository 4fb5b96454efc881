// The files the program ships beside itself that start-up copies into the data folder: a copy of
// the program never finds half a file, and what the user changed there is never lost.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

// Makes the folder owner-only when this call created it; true when it is a folder now.
bool MakeOwnFolder(const std::filesystem::path& folder, std::error_code& error);
// Copies one shipped file to target / relative (its folders made owner-only) unless something is
// there already.
bool InstallShippedFile(const std::filesystem::path& from, const std::filesystem::path& target,
                        const std::filesystem::path& relative, std::string& error);
// Every regular file of the tree from source into target unless something is there already;
// symbolic links are passed over.
bool InstallShippedTree(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error);
// The shipped help ("Help/" beside the program) into the data folder's "Help/", under a lock so
// that copies starting together do it once. When the shipped version record is newer than the
// data folder's, the old folder is kept whole as "Help-<its version>", the shipped help installed
// and the old folder's files that the shipped help lacks (an author's own pages) carried over.
// Otherwise only missing files are copied: a page already there stays. Symbolic links in the
// shipped tree are not followed.
bool InstallHelpFiles(const std::string& dataFolder, const std::string& programFolder, std::string& error);
// Dotted version numbers compared part by part, missing parts as 0: -1, 0 or 1.
int CompareDottedVersions(const std::string& a, const std::string& b);
