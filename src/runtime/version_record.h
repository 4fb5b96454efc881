// A version record: a file whose first line is a dotted version ("3.0.0.0").
#pragma once

#include <string>

// The first line without its line end and trailing blanks; empty when the file is missing or the
// line is longer than a version can be.
std::string ReadVersionRecord(const std::string& path);
