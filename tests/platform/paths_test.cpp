/*
 * Pins down how a path text is split into folder, name, extension, base name and program
 * arguments. Two tables feed literal texts to free functions that each take the whole text, so no
 * row depends on another or on the order of calls. The first table checks all five parts together,
 * including texts refused as a whole; the second checks only name and extension on edge cases. A
 * last test covers the optional flag that makes a colon end the folder.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(Paths, SplitsPathsIntoTheirParts)
{
    struct Row
    {
        const char* text;
        // Keeps its closing separator, which may be "/", "\" or "|", so in the valid rows folder
        // plus name gives back the text without outer blanks and arguments.
        const char* folder;
        const char* name;
        // What follows the last dot, without the dot: "archive.tar.gz" gives "gz", and "name."
        // gives an empty one.
        const char* extension;
        // The name up to its last dot, so "archive.tar.gz" gives "archive.tar" and ".config" gives
        // an empty base name beside the extension "config".
        const char* baseName;
        // Starts after a blank that is followed by "-" or "/" and more text. "snap - Copy.jpg"
        // stays whole because a blank follows its dash.
        const char* params;
    };
    // A hex escape takes in every hex digit after it, so a new row with a letter from a to f right
    // behind such a byte needs its literal split in two.
    const Row rows[] = {
        {"/home/u/x.jpg", "/home/u/", "x.jpg", "jpg", "x", ""},
        {"  /home/u/x.jpg  ", "/home/u/", "x.jpg", "jpg", "x", ""},
        {"C:\\Data\\Images\\snap.jpg", "C:\\Data\\Images\\", "snap.jpg", "jpg", "snap", ""},
        {"images/camera/live.jpg", "images/camera/", "live.jpg", "jpg", "live", ""},
        {"C:\\My Files\\a b.txt", "C:\\My Files\\", "a b.txt", "txt", "a b", ""},
        {"cams|front|live.jpg", "cams|front|", "live.jpg", "jpg", "live", ""},
        {"file.txt", "", "file.txt", "txt", "file", ""},
        {"archive.tar.gz", "", "archive.tar.gz", "gz", "archive.tar", ""},
        {"/var/log/README", "/var/log/", "README", "", "README", ""},
        {"name.", "", "name.", "", "name", ""},
        {"/home/u/.config", "/home/u/", ".config", "config", "", ""},
        {"/home/u/snap - Copy.jpg", "/home/u/", "snap - Copy.jpg", "jpg", "snap - Copy", ""},
        // Command lines: the folder and name of the program, then its arguments.
        {"/usr/bin/convert -resize 50% /tmp/a b.jpg", "/usr/bin/", "convert", "", "convert",
         "-resize 50% /tmp/a b.jpg"},
        {"C:\\Tools\\run.exe /s", "C:\\Tools\\", "run.exe", "exe", "run", "/s"},
        {"/opt/My App/run", "/opt/My App/", "run", "", "run", ""},
        // UTF-8 names split like any other ("\xC3\xA0" ends in the byte of a Latin-1 blank).
        {"/home/u/\xC3\xA9t\xC3\xA9.jpg", "/home/u/", "\xC3\xA9t\xC3\xA9.jpg", "jpg", "\xC3\xA9t\xC3\xA9", ""},
        {"caf\xC3\xA9.jpg", "", "caf\xC3\xA9.jpg", "jpg", "caf\xC3\xA9", ""},
        {"/m\xC3\xBCll/voil\xC3\xA0", "/m\xC3\xBCll/", "voil\xC3\xA0", "", "voil\xC3\xA0", ""},
        {"/data/\xE6\x97\xA5\xE6\x9C\xAC.\xC3\xA0", "/data/", "\xE6\x97\xA5\xE6\x9C\xAC.\xC3\xA0", "\xC3\xA0",
         "\xE6\x97\xA5\xE6\x9C\xAC", ""},
        {"/usr/bin/r\xC3\xA9sum\xC3\xA9 -x caf\xC3\xA9", "/usr/bin/", "r\xC3\xA9sum\xC3\xA9", "", "r\xC3\xA9sum\xC3\xA9",
         "-x caf\xC3\xA9"},
        // No valid path: every part empty.
        {"", "", "", "", "", ""},
        {"/home/u/a;b.jpg", "", "", "", "", ""},
        {"/home/u/\"x\".jpg", "", "", "", "", ""},
        {"/home/u/\xFF\xFE.jpg", "", "", "", "", ""},  // not UTF-8
        {"/home/u/caf\xC3\xA9\xC0\xAF.jpg", "", "", "", "", ""}, // an overlong "/"
        {"/home/u/a\tb.jpg", "", "", "", "", ""},
        {"C:\\Data\\", "", "", "", "", ""},
        {"/home/u/", "", "", "", "", ""},
    };
    // A failed EXPECT doesn't stop the loop; the streamed text tells which row failed.
    for (const auto& r : rows) {
        EXPECT_EQ(ExtractFilePathEx(r.text), r.folder) << r.text;
        EXPECT_EQ(ExtractFileNameEx(r.text), r.name) << r.text;
        EXPECT_EQ(ExtractFileExtension(r.text), r.extension) << r.text;
        EXPECT_EQ(ExtractFileBaseName(r.text), r.baseName) << r.text;
        EXPECT_EQ(ExtractFileParams(r.text), r.params) << r.text;
    }
}

TEST(Paths, TheNameAndExtensionKeepEveryEdgeOfTheLastComponentsPattern)
{
    // The name is the last component when it has two characters or more; a blank and a "/" may
    // follow it, a text ending in any other separator has none; the arguments of a command line
    // are cut off first, even inside a folder.
    struct Row
    {
        const char* text;
        const char* name;
        const char* extension;
    };
    // In "/data/My -Cams/Front_2026.jpg" the cut falls before "-Cams", which leaves "/data/My" and
    // so the name "My". In "/data/a.jpg -" nothing follows the dash, so it stays in the name and
    // the extension becomes "jpg -".
    const Row rows[] = {
        {"/data/cams/a.jpg /", "a.jpg", "jpg"},
        {"/data/cams/a.jpg  /", "", ""},
        {"/data/cams/a /", "", ""},
        {"/data/ /", "", ""},
        {"/data/x", "", ""},
        {"/data/xy", "xy", ""},
        {"x", "", ""},
        {"xy", "xy", ""},
        {"/data/cam -", "cam -", ""},
        {"/data/ -", " -", ""},
        {"/data/My -Cams/Front_2026.jpg", "My", ""},
        {"/data/cams/Front Door_2026-12-16_01-02-03-004.jpg", "Front Door_2026-12-16_01-02-03-004.jpg", "jpg"},
        {"cams|a.b.", "a.b.", ""},
        {"a\\b\\.j", ".j", "j"},
        {"/data/a.jpg |", "", ""},
        {"/data/a.jpg \\", "", ""},
        {"/data/a.jpg -", "a.jpg -", "jpg -"},
        {" /x/ y.jpg", " y.jpg", "jpg"},
        {"/x/..", "..", ""},
        {"/x/a.", "a.", ""},
        {"/x/.a", ".a", "a"},
        {"C:a.jpg", "C:a.jpg", "jpg"},
        {"/data/Front_Door_x.JPG", "Front_Door_x.JPG", "JPG"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ExtractFileNameEx(r.text), r.name) << r.text;
        EXPECT_EQ(ExtractFileExtension(r.text), r.extension) << r.text;
    }
}

TEST(Paths, ColonFlagKeepsTheColonOutOfTheNamesFirstPart)
{
    // Without the flag a colon is an ordinary character, and with no other separator the whole
    // text is the name.
    EXPECT_EQ(ExtractFilePathEx("Notes: plan.txt"), "");
    EXPECT_EQ(ExtractFileNameEx("Notes: plan.txt"), "Notes: plan.txt");
    // With the flag the colon closes the folder as a slash would; the blank after it isn't trimmed
    // but begins the name.
    EXPECT_EQ(ExtractFilePathEx("Notes: plan.txt", true), "Notes:");
    EXPECT_EQ(ExtractFileNameEx("Notes: plan.txt", true), " plan.txt");
}

} // namespace
