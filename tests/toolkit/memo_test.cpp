#include "toolkit/memo.h"

#include <gtest/gtest.h>

#include <string>

TEST(Memo, TextUsesCrLfWhateverBreaksItWasGiven)
{
    struct Case
    {
        const char* in;
        const char* text;
        const char* linesText;
        int count;
    };
    const Case cases[] = {
        {"", "", "", 0},
        {"one", "one", "one\r\n", 1},
        {"one\r\ntwo", "one\r\ntwo", "one\r\ntwo\r\n", 2},
        {"one\ntwo\rthree", "one\r\ntwo\r\nthree", "one\r\ntwo\r\nthree\r\n", 3},
        {"one\r\n\r\nthree\r\n", "one\r\n\r\nthree\r\n", "one\r\n\r\nthree\r\n", 3},
    };
    for (const Case& c : cases) {
        TMemo memo(nullptr, "Memo");
        memo.SetText(c.in);
        EXPECT_EQ(memo.Text(), c.text) << c.in;
        EXPECT_EQ(memo.Lines.Text(), c.linesText) << c.in;
        EXPECT_EQ(memo.Lines.Count(), c.count) << c.in;
    }
}

TEST(Memo, LinesAddAndClear)
{
    TMemo memo(nullptr, "Memo");
    memo.Lines.Add("first");
    memo.Lines.Add("second");
    EXPECT_EQ(memo.Text(), "first\r\nsecond");
    EXPECT_EQ(memo.Lines[1], "second");
    memo.Lines.SetText("a\r\nb\r\n");
    EXPECT_EQ(memo.Text(), "a\r\nb");
    memo.Lines.Clear();
    EXPECT_EQ(memo.Lines.Count(), 0);
}

// A log memo filled line by line: every line lands in place, each Add is one change, and a
// memo that already ends in a line break gets an empty line first, as with the whole text.
TEST(Memo, ManyLinesAddedOneByOne)
{
    TMemo memo(nullptr, "LogMemo");
    int changes = 0;
    memo.OnChange = [&](TObject*) { ++changes; };
    const int n = 2000;
    for (int i = 0; i < n; ++i)
        memo.Lines.Add("line " + std::to_string(i));
    EXPECT_EQ(changes, n);
    ASSERT_EQ(memo.Lines.Count(), n);
    for (int i : {0, 1, 999, n - 1})
        EXPECT_EQ(memo.Lines[i], "line " + std::to_string(i));
    EXPECT_EQ(memo.Lines[n], "");
    EXPECT_EQ(memo.Lines[-1], "");

    TMemo ended(nullptr, "EndedMemo");
    ended.SetText("a\r\n");
    ended.Lines.Add("b");
    EXPECT_EQ(ended.Text(), "a\r\n\r\nb");
    EXPECT_EQ(ended.Lines.Count(), 3);
}
