// Small text and number conversions that never raise; the utility hub's helpers of the same names
// forward here, so classes that hold no hub (time stamps, versions) use the same rules.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Removes leading and trailing characters with codes 0..32.
std::string TrimText(const std::string& text);
// The characters of UTF-8 text (not its bytes).
std::size_t CharacterCount(const std::string& text);

// 0 when the trimmed text is empty; otherwise the untrimmed text as a decimal integer with an
// optional sign: leading blanks are accepted, anything else (a trailing blank included) gives 0.
int StrToIntSafe(const std::string& text);

// The decimal text of the number; with pad set, a non-zero pad character and a shorter text, the
// character goes in front (in front of a minus sign too) until the text has the width.
std::string IntToStrPadded(int number, int width, bool pad, char padChar);
// Arguments in another order would convert silently (char to bool and back); refuse them.
template <class A, class B, class C, class D>
std::string IntToStrPadded(A, B, C, D) = delete;

// Fills pieces with the parts of text between occurrences of the delimiter (exact letters);
// n occurrences give n + 1 pieces. False (and pieces emptied) when text or delimiter is empty.
bool SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& pieces);

// True when the text (not trimmed) converts as a signed 64-bit decimal integer; leading blanks
// and a sign are accepted as by StrToIntSafe.
bool IsInteger(const std::string& text);

// 0 when the trimmed text is empty or is not a finite decimal number. The decimal separator is
// always "." whatever the process locale, so INI files read the same everywhere.
double StrToFloatSafe(const std::string& text);

// decimals below 0: the general form with up to 15 significant digits. Otherwise the fixed form
// with min(decimals, 18) digits after the ".", at a precision of 15 significant digits (further
// digits are zeros rather than binary noise), a half rounding up as RoundTo does: (1.005, 2)
// gives "1.01", (2.5, 0) "3", (-2.5, 0) "-2". Independent of the process locale.
std::string FloatToStrFixed(double value, int decimals);

// Half rounds up (towards plus infinity) at the given number of decimals (0 or less: whole
// numbers). The value comes back unchanged when the scaled value leaves the signed 32-bit range.
// The binary noise of the scaled value is ignored, so 2.345 gives 2.35 at 2 decimals.
double RoundTo(double value, int decimals);

// The text without its blanks (code 32 only).
std::string RemoveSpaces(const std::string& text);

// Position from 1 of the first occurrence of part in text (exact letters); 0 when either is
// empty or part does not occur.
int FindText(const std::string& part, const std::string& text);

// The two texts of StrReplace carry their role in their type: callers in this code base write
// several argument orders, and three plain strings would compile in any of them.
struct TSearchFor
{
    explicit TSearchFor(std::string text) : Text(std::move(text)) {}
    std::string Text;
};
struct TReplaceBy
{
    explicit TReplaceBy(std::string text) : Text(std::move(text)) {}
    std::string Text;
};

// Every occurrence of search in text replaced, scanning left to right without overlaps and
// without scanning replacement text again. With caseSensitive clear the ASCII letters are
// compared in either case; the pieces copied keep their own letters. An empty search never
// occurs.
std::string StrReplace(const TSearchFor& search, const TReplaceBy& replacement, const std::string& text,
                       bool caseSensitive);

// Every "$Time", in any letter case, as the moment when in the messages' form: "2024-01-31
// 08:05:09 AM".
std::string StampTimeMarks(const std::string& text, double when);

// The text without its trailing "/" characters; nothing is added.
std::string WithoutTrailingSlashes(const std::string& text);

// Index from 0 of the first occurrence of part in text, or -1; an empty part is found at 0 of a
// non-empty text, an empty text gives -1. With caseSensitive clear the letters A..Z compare
// equal to a..z. The texts are not changed.
int StrPos(const std::string& text, const std::string& part, bool caseSensitive);

// A file name the program may create or open: shorter than 261 characters, a folder part (up to
// the last "/") and a non-empty name part of letters, digits, well-formed UTF-8 and
// blank $ % ' ` - @ { } ~ ! # ( ) & _ ^ + , . = [ ] (the folder part also ":" and "/"), and a
// name that is not a device name of the other system the configuration files travel from
// (CON, PRN, AUX, NUL, CLOCK$, COMn, LPTn). "\" and "|" are refused: the path operations
// split on them, so such a name would be read back as another file. With mustExist the folder
// and the file must exist too.
bool IsValidFileName(const std::string& path, bool mustExist);
