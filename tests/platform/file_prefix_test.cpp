/*
 * Checks the cleaning of text for use as a file name prefix, and the recognition of names made of
 * a prefix, a time stamp and an extension. Cleaning drops path separators, wildcards and control
 * characters but keeps inner spaces and accented letters. Recognition compares the prefix
 * literally, so a star in it matches only a star.
 */
#include "platform/file_prefix.h"

#include <gtest/gtest.h>

namespace {

TEST(FilePrefix, RemovesWhatCouldLeaveTheFolderOrMatchOtherFiles)
{
    // Slashes go first and pairs of dots after them: "a./.b" turns into "a..b" and then "ab",
    // where the other order would leave the pair in. Three dots lose one pair and keep a dot; four
    // leave nothing, and an empty or blank result becomes "Quorvane".
    const std::pair<const char*, const char*> rows[] = {
        {"Front", "Front"},
        {"Front Door", "Front Door"},
        {"", "Quorvane"},
        {"   ", "Quorvane"},
        {"../../etc/passwd", "etcpasswd"},
        {"..\\..\\x", "x"},
        {". ./a", ". .a"},
        {"a./.b", "ab"},
        {"...", "."},
        {"....", "Quorvane"},
        {"cam*", "cam"},
        {"c?m[1]{2}", "cm12"},
        {"a\tb\nc\x7f", "abc"},
        {"/", "Quorvane"},
        {"café", "café"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(SafeFilePrefix(in), out) << in;
}

TEST(FilePrefix, StampedNamesMatchThePrefixLiterally)
{
    struct Row
    {
        const char* name;
        const char* prefix;
        bool matches;
    };
    // An empty prefix still needs the underscore and the stamp, so holiday.jpg is no match. The
    // extension ignores case and must end the name.
    const Row rows[] = {
        {"cam_2026-12-14_13-05-09-123.jpg", "cam", true},
        {"cam_2026-12-14_13-05-09-123.JPG", "cam", true},
        {"cam_2026-12-14_13-05-09-123.bmp", "cam", true},
        {"cam_2026-12-14_13-05-09-123.avi", "cam", false},
        {"cam2_2026-12-14_13-05-09-123.jpg", "cam", false},
        {"cam_2026-12-14_13-05-09-123.jpg.bak", "cam", false},
        {"cam_2026-12-14_13-05-09-12x.jpg", "cam", false},
        {"cam_2026-12-14_13-05-09.jpg", "cam", false},
        {"holiday.jpg", "", false},
        {"_2026-12-14_13-05-09-123.jpg", "", true},
        {"c*m_2026-12-14_13-05-09-123.jpg", "c*m", true},
        {"cam_2026-12-14_13-05-09-123.jpg", "c*m", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsStampedFileName(row.name, row.prefix, {"jpg", "bmp"}), row.matches) << row.name;
}

TEST(FilePrefix, MovieNamesMatchBothStampFormsLiterally)
{
    struct Row
    {
        const char* name;
        bool matches;
    };
    // The second stamp has no date, so it may be smaller than the first: 23-59-58-000 to
    // 00-00-03-500 runs past midnight.
    const Row rows[] = {
        {"cam_2026-12-14_13-05-09-123.avi", true},  // a stored sequence's movie
        {"cam_2026-12-14_23-59-58-000_00-00-03-500.avi", true},  // the buffer's: first to last
        {"cam_2026-12-14_23-59-58-000_00-00-03-500.AVI", true},
        {"cam_2026-12-14_23-59-58-000_00-00-03-500.avi.part", false},  // unfinished
        {"cam_2026-12-14_23-59-58-000_00-00-03-500.jpg", false},
        {"cam_2026-12-14_23-59-58-000_00-00-03.avi", false},
        {"cam_2026-12-14_23-59-58-000_00-00-03-500x.avi", false},
        {"cam2_2026-12-14_23-59-58-000_00-00-03-500.avi", false},
        {"cam_2026-12-14_13-05-09-123.jpg", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsStampedMovieName(row.name, "cam"), row.matches) << row.name;
}

} // namespace
