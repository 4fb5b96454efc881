// File-name prefixes from the configuration (the archive's, the recorder's, the e-mail and FTP
// attachments'). The remote-control page can replace them, so a prefix is made safe before it
// enters a file name or a clean-up, and clean-ups match it literally, never as a pattern.
#pragma once

#include <initializer_list>
#include <string>

// The prefix without path separators ("/" and "\"), "..", pattern characters (* ? [ ] { }) and
// control characters; "Quorvane" when nothing but blanks is left. Blanks inside are kept (the
// callers that must not have them remove them).
std::string SafeFilePrefix(const std::string& prefix);

// True when name is exactly prefix + a file stamp ("_yyyy-mm-dd_hh-nn-ss-zzz", digits in place)
// + "." + one of the extensions (compared ignoring case). A shorter prefix never matches the
// files of a longer one: "cam" does not match "cam2_2026-...".
bool IsStampedFileName(const std::string& name, const std::string& prefix,
                       std::initializer_list<const char*> extensions);

// True when name is a movie of prefix: prefix + a file stamp + ".avi" (a stored sequence's movie),
// or prefix + a file stamp + the time part of a second stamp ("_hh-nn-ss-zzz") + ".avi" (a movie
// of the frame buffer, from its first to its last image), the extension in any case.
bool IsStampedMovieName(const std::string& name, const std::string& prefix);
