// Small text and number conversions that never raise; the utility hub's helpers of the same names
// forward here, so classes that hold no hub (time stamps, versions) use the same rules.
#pragma once

#include <string>
#include <vector>

// Removes leading and trailing characters with codes 0..32.
std::string TrimText(const std::string& text);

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
