#include "platform/file_prefix.h"

#include <gtest/gtest.h>

namespace {

TEST(FilePrefix, RemovesWhatCouldLeaveTheFolderOrMatchOtherFiles)
{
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

} // namespace
