// Splitting a path, a URL path or a command line into folder, file name and extension. "/" is the
// separator; "\" and "|" separate as well, so texts written on other systems still split.
//
// A text holding any character outside the file-name set of IsFileNameText (with / \ | : as
// well) has no valid path: every part is empty. So is a text that ends with a separator.
//
// A command line splits where its arguments begin: at the first blank followed by "-" or "/" and a
// character that is not a blank ("/usr/bin/convert -x /tmp/a" has the arguments "-x /tmp/a",
// while "snap - Copy.jpg" is a file name). The folder and name operations describe the program
// part only.
//
// excludeColon keeps a ":" out of the first part of the last component, so a colon followed by a
// blank ends the folder part ("Notes: plan.txt" then has the folder "Notes:").
#pragma once

#include <cstddef>
#include <string>

// The one character policy of file names, for the path operations here and the file-name check
// of the hub alike: ASCII letters and digits, well-formed UTF-8 ("café.jpg"), the blank and
// $ % ' ` - @ { } ~ ! # ( ) & _ ^ + , . = [ ], and the characters of alsoAllowed.
bool IsFileNameText(const std::string& text, const char* alsoAllowed);

// Length of the well-formed UTF-8 sequence at text[i] (2 to 4 bytes, no overlong forms or
// surrogates); 0 when there is none.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i);

// At most maxBytes of the front of text, never ending inside a UTF-8 character.
std::string Utf8Prefix(const std::string& text, std::size_t maxBytes);
// At most maxCharacters characters of the front of text (a character is a lead byte with its
// continuation bytes), never ending inside one.
std::string Utf8CharacterPrefix(const std::string& text, std::size_t maxCharacters);

// The text without its control characters: C0 (line breaks, tabs, escape), DEL, C1 and the
// Unicode line and paragraph separators. A one-line value (a title, a server, a subject) that
// holds one breaks the settings file's lines, the window's caption and every log line it prefixes.
std::string WithoutControlCharacters(const std::string& text);

// The folder with its trailing separator; empty for a bare file name.
std::string ExtractFilePathEx(const std::string& text, bool excludeColon = false);
// The last component: name and extension.
std::string ExtractFileNameEx(const std::string& text, bool excludeColon = false);
// The trimmed arguments of a command line; empty when it has none.
std::string ExtractFileParams(const std::string& text, bool excludeColon = false);
// The text after the last dot of the name; empty when the name has no dot or ends with one.
std::string ExtractFileExtension(const std::string& text);
// The name without its last dot and what follows it.
std::string ExtractFileBaseName(const std::string& text);
