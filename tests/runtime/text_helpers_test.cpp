/*
 * Checks the text helpers with tables of inputs and expected results, one loop per table. The
 * tables also fix what unusable input gives: 0, -1, false or an unchanged text, depending on the
 * helper. Static assertions cover what no table can, namely which argument orders compile.
 * GermanNumbers switches the whole process to a decimal comma for one test and puts the old locale
 * back afterwards.
 */
#include "runtime/text_helpers.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <type_traits>

namespace {

// The two helpers differ in range: 2147483648 is one more than a 32-bit int holds, so it converts
// to 0 yet counts as an integer. As 0 is also the answer for bad text, only IsInteger tells "0"
// from "abc".
TEST(TextHelpers, StrToIntSafeAndIsInteger)
{
    struct Case
    {
        const char* text;
        int value;
        bool isInteger;
    } cases[] = {
        {"12", 12, true},
        {" 12", 12, true},
        {"12 ", 0, false},  // a trailing blank fails the conversion
        {"   ", 0, false},
        {"", 0, false},
        {"abc", 0, false},
        {"-7", -7, true},
        {"+7", 7, true},
        {"1.5", 0, false},
        {"2147483648", 0, true},  // beyond 32 bits, still a 64-bit integer
        {"99999999999999999999", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrToIntSafe(c.text), c.value) << "'" << c.text << "'";
        EXPECT_EQ(IsInteger(c.text), c.isInteger) << "'" << c.text << "'";
    }
}

// The width is a minimum, so 1234 is not cut to 3. Padding goes before the sign: "-5" has two
// characters and gets one '0' in front, giving "0-5". A pad character of '\0' or a width of 0 adds
// nothing.
TEST(TextHelpers, IntToStrPadded)
{
    struct Case
    {
        int number, width;
        bool pad;
        char padChar;
        const char* text;
    } cases[] = {
        {5, 3, true, '0', "005"},
        {1234, 3, true, '0', "1234"},
        {-5, 3, true, '0', "0-5"},
        {5, 3, false, '0', "5"},
        {5, 3, true, '\0', "5"},
        {5, 0, true, '0', "5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntToStrPadded(c.number, c.width, c.pad, c.padChar), c.text) << c.number << " " << c.width;
}

// A call with its arguments in another order must not compile.
template <class... Args>
constexpr bool PaddedCompiles = requires(Args... args) { IntToStrPadded(args...); };
template <class... Args>
constexpr bool ReplaceCompiles = requires(Args... args) { StrReplace(args...); };
// int, char and bool convert to one another silently, so an ordinary function would accept each of
// these orders. The two negative assertions hold only while IntToStrPadded refuses such
// conversions.
static_assert(PaddedCompiles<int, int, bool, char>);
static_assert(!PaddedCompiles<int, int, char, bool>);
static_assert(!PaddedCompiles<int, char, int, bool>);
static_assert(ReplaceCompiles<TSearchFor, TReplaceBy, std::string, bool>);
// Plain strings do not turn into TSearchFor or TReplaceBy by themselves, so a caller has to say
// which text is which and cannot swap them unnoticed.
static_assert(!ReplaceCompiles<std::string, std::string, std::string, bool>);
static_assert(!ReplaceCompiles<std::string, TSearchFor, TReplaceBy, bool>);
static_assert(!ReplaceCompiles<TReplaceBy, TSearchFor, std::string, bool>);

// Numbers read and written the same whatever locale the process runs in.
class GermanNumbers
{
public:
    GermanNumbers()
    {
        // The text setlocale returns may be overwritten by the next call to it, so the name is
        // copied before the locale changes.
        const char* old = std::setlocale(LC_ALL, nullptr);
        old_ = old ? old : "C";
        std::string why;
        active_ = !qvtest::SetCommaDecimalLocale(why).empty();
    }
    ~GermanNumbers() { std::setlocale(LC_ALL, old_.c_str()); }
    bool Active() const { return active_; }

private:
    std::string old_;
    bool active_ = false;
};

TEST(TextHelpers, FloatTextsIgnoreTheLocale)
{
    // Has to live until the end of the test, because its destructor restores the old locale.
    GermanNumbers german;
    ASSERT_TRUE(german.Active()) << "a locale with a decimal comma could not be made";
    // Blanks on both sides are accepted here, while StrToIntSafe refuses a trailing one. "1,5"
    // gives 0 even with a decimal comma in force, and "inf" is not taken as a number.
    struct Read
    {
        const char* text;
        double value;
    } reads[] = {{"1.5", 1.5}, {" -2.25 ", -2.25}, {"1,5", 0}, {"", 0}, {"abc", 0}, {"1e3", 1000}, {"inf", 0}};
    for (const Read& r : reads)
        EXPECT_EQ(StrToFloatSafe(r.text), r.value) << r.text;

    // The double nearest to 1.005 lies slightly below it, so rounding the raw value would give
    // "1.00"; read at 15 digits it is a true half and becomes "1.01". A result of zero loses its
    // minus sign, as with -0.005. Decimals of -1 give up to 15 significant digits.
    struct Write
    {
        double value;
        int decimals;
        const char* text;
    } writes[] = {
        {1.5, 2, "1.50"},
        {0.1, 25, "0.100000000000000000"},  // 18 decimals at most, no binary noise
        {2.0 / 3.0, -1, "0.666666666666667"},
        {1234.5678, 0, "1235"},
        {-0.001, 2, "0.00"},
        {123456789.125, 3, "123456789.125"},
        // A half rounds up, towards plus infinity, as RoundTo does, read at 15 digits.
        {1.005, 2, "1.01"},
        {2.5, 0, "3"},
        {0.5, 0, "1"},
        {-2.5, 0, "-2"},
        {-2.51, 0, "-3"},
        {2.345, 2, "2.35"},
        {9.995, 2, "10.00"},
        {0.0049, 2, "0.00"},
        {0.005, 2, "0.01"},
        {-0.005, 2, "0.00"},
        {0.0, 3, "0.000"},
        {999999.5, 0, "1000000"},
    };
    for (const Write& w : writes)
        EXPECT_EQ(FloatToStrFixed(w.value, w.decimals), w.text) << w.value << " " << w.decimals;
}

// A half goes up, not away from zero: -2.55 lies between -2.6 and -2.5 and becomes -2.5. Negative
// decimals do not round to tens, so 7.0 with -1 stays 7.0.
TEST(TextHelpers, RoundToRoundsHalvesUp)
{
    struct Case
    {
        double value;
        int decimals;
        double result;
    } cases[] = {
        {2.345, 2, 2.35}, {-2.5, 0, -2}, {2.5, 0, 3}, {-2.55, 1, -2.5}, {1.005, 2, 1.01}, {7.0, -1, 7.0},
        {3e9, 0, 3e9},  // out of the 32-bit range: unchanged
        {2.4, 0, 2},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RoundTo(c.value, c.decimals), c.result) << c.value << " " << c.decimals;
}

TEST(TextHelpers, SearchAndSmallEdits)
{
    EXPECT_EQ(RemoveSpaces(" a b\tc "), "ab\tc");
    // Positions count from 1 and 0 means not found: "lo" starts at the fourth character of "hello
    // lo". An empty part is never found.
    struct Find
    {
        const char* part;
        const char* text;
        int position;
    } finds[] = {{"lo", "hello lo", 4}, {"LO", "hello", 0}, {"", "abc", 0}, {"a", "", 0}};
    for (const Find& f : finds)
        EXPECT_EQ(FindText(f.part, f.text), f.position) << f.part << " in " << f.text;

    // StrPos counts from 0 instead and gives -1 for not found. An empty part is found at 0, but
    // not in an empty text.
    struct Pos
    {
        const char* text;
        const char* part;
        bool caseSensitive;
        int index;
    } positions[] = {
        {"ABCD", "cd", false, 2}, {"ABCD", "cd", true, -1}, {"abc", "", true, 0}, {"", "", true, -1},
        {"xx", "xxx", true, -1},
    };
    for (const Pos& p : positions) {
        const std::string text = p.text, part = p.part;
        EXPECT_EQ(StrPos(text, part, p.caseSensitive), p.index) << p.text << " / " << p.part;
        EXPECT_EQ(text, p.text);  // the caller's texts stay as they were
    }

    // Every trailing slash goes, so a path made only of slashes ends up empty. Backslashes are
    // ordinary characters here.
    struct Trail
    {
        const char* text;
        const char* result;
    } trails[] = {{"a/b//", "a/b"}, {"a\\", "a\\"}, {"///", ""}, {"", ""}};
    for (const Trail& t : trails)
        EXPECT_EQ(WithoutTrailingSlashes(t.text), t.result) << t.text;
}

// Ignoring case affects only the search: "data" and "Data" both become "Pics", spelt as given. An
// empty search text matches nowhere and leaves the text unchanged.
TEST(TextHelpers, StrReplace)
{
    struct Case
    {
        const char* search;
        const char* replacement;
        const char* text;
        bool caseSensitive;
        const char* result;
    } cases[] = {
        {"\\", "/", "a\\\\b", true, "a//b"},
        {"DATA", "Pics", "my data/Data/x", false, "my Pics/Pics/x"},
        {"DATA", "Pics", "my data", true, "my data"},
        {"aa", "a", "aaaa", true, "aa"},     // no overlaps, replacement not scanned again
        {"a", "aa", "aba", true, "aabaa"},  // replacement holding the search ends
        {"", "x", "abc", true, "abc"},
        {"zz", "y", "abc", false, "abc"},
        {"é", "e", "café CAFÉ", false, "cafe CAFÉ"},  // only ASCII letters fold
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrReplace(TSearchFor(c.search), TReplaceBy(c.replacement), c.text, c.caseSensitive), c.result)
            << c.search << " in " << c.text;
}

// Empty pieces are kept, so a text with two delimiters gives three pieces: ",a," splits into "",
// "a" and "".
TEST(TextHelpers, SplitString)
{
    struct Case
    {
        const char* text;
        const char* delimiter;
        bool result;
        std::vector<std::string> pieces;
    } cases[] = {
        {"1.2..3", ".", true, {"1", "2", "", "3"}},
        {"abc", ",", true, {"abc"}},
        {",a,", ",", true, {"", "a", ""}},
        {"a--b", "--", true, {"a", "b"}},
        {"", ",", false, {}},
        {"a", "", false, {}},
    };
    for (const Case& c : cases) {
        // The old entry shows that the list is replaced, and that it is emptied even when the call
        // returns false.
        std::vector<std::string> pieces{"old"};
        EXPECT_EQ(SplitString(c.text, c.delimiter, pieces), c.result) << c.text;
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
}

// The length limit covers the whole path: "/tmp/" and 255 letters make 260 characters and pass,
// one more fails. The broken UTF-8 row is only 255 bytes long, so it fails for its encoding and
// not for its length.
TEST(TextHelpers, IsValidFileNameForLinuxPaths)
{
    struct Case
    {
        std::string path;
        bool valid;
    } cases[] = {
        {"/home/józef/Quorvane 3.0/snap_2024-05-17.jpg", true},
        {"/tmp/My Files/a b.txt", true},
        {"relative/name(1)[2]{3}~!#&^+,=@$%'`.txt", true},
        {"file.txt", true},
        {"/tmp/" + std::string(255, 'a'), true},
        {"/tmp/" + std::string(256, 'a'), false},  // 261 characters
        {"/tmp/" + std::string(120, 'x') + std::string(130, '\xC3') , false},  // broken UTF-8
        {"/tmp/caf\xC3\xA9.txt", true},
        {"/tmp/a*b", false},
        {"/tmp/a?b", false},
        {"/tmp/a;b", false},
        {"/tmp/a\"b", false},
        {"/tmp/a\tb", false},
        {"C:\\Data\\x.jpg", false},
        {"/tmp/a|b", false},
        {"/tmp/dir:x/a", true},
        {"/tmp/a:b", false},  // the colon only in folders
        {"/tmp/", false},
        {"", false},
        {"/tmp/NUL", false},
        {"/tmp/com3", false},
        {"/tmp/LPT1", false},
        {"/tmp/clock$", false},
        {"/tmp/CON.txt", true},
        {"/tmp/COM", true},
    };
    // Reserved names count in any case, but only as the whole last part, so "com3" fails while
    // "CON.txt" and "COM", which lacks a number, pass.
    for (const Case& c : cases)
        EXPECT_EQ(IsValidFileName(c.path, false), c.valid) << c.path;
}

TEST(TextHelpers, IsValidFileNameWithExistenceRequired)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("there.txt"), "x");
    // The folder is given without its final slash, since a path ending in one fails for want of a
    // name, before existence matters. The bare "there.txt" fails although dir holds such a file.
    struct Case
    {
        std::string path;
        bool valid;
    } cases[] = {
        {dir.File("there.txt"), true},
        {dir.File("missing.txt"), false},
        {dir.File("nofolder/there.txt"), false},
        {dir.Path().substr(0, dir.Path().size() - 1), false},  // a folder is not a file
        {"there.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidFileName(c.path, true), c.valid) << c.path;
}

} // namespace
