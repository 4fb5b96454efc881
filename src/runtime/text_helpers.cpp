/*
 * Turns text into numbers and back, and trims, splits, searches, replaces and checks text. The
 * functions share no state and meet only in small private helpers. Integer parsing runs through
 * ParseDecimal, and the rounding functions read a value at 15 significant digits through ToChars
 * before they decide a half. StrReplace and the device name test compare upper-cased copies, so
 * the caller's text is never changed.
 */
#include "runtime/text_helpers.h"

#include "platform/paths.h"

#include "platform/atomic_file.h"
#include "platform/date_time.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

std::string TrimText(const std::string& text)
{
    std::size_t first = 0, last = text.size();
    // The cast matters for UTF-8: where char is signed, bytes from 128 up would be negative and be
    // cut off as blanks. Text of blanks only ends with first == last and gives an empty string.
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

namespace {

// Decimal integer with an optional sign after leading blanks; anything after the digits fails.
template <class Int>
bool ParseDecimal(const std::string& text, Int& value)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    // from_chars takes a minus but refuses a plus, so the plus is stepped over here. Requiring a
    // digit after it keeps "+-5" a failure instead of reading it as -5.
    if (end - begin > 1 && *begin == '+' && begin[1] >= '0' && begin[1] <= '9')
        ++begin;
    Int parsed = 0;
    auto [ptr, ec] = std::from_chars(begin, end, parsed);
    // A number too large for Int comes back as an error code, and ptr short of end means trailing
    // characters. In both cases the caller's value stays untouched.
    if (ec != std::errc() || ptr != end)
        return false;
    value = parsed;
    return true;
}

} // namespace

int StrToIntSafe(const std::string& text)
{
    int value = 0;
    if (TrimText(text).empty() || !ParseDecimal(text, value))
        return 0;
    return value;
}

std::string IntToStrPadded(int number, int width, bool pad, char padChar)
{
    std::string text = std::to_string(number);
    // The length test also keeps the unsigned subtraction from wrapping. With '0' as the pad
    // character, -5 at width 4 gains two characters and gives "00-5".
    if (width != 0 && pad && padChar != '\0' && static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), padChar);
    return text;
}

bool SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& pieces)
{
    pieces.clear();
    if (text.empty() || delimiter.empty())
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(delimiter, start);
        if (at == std::string::npos)
            break;
        pieces.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    // The tail after the last delimiter is a piece even when empty: "a,,b," gives "a", "", "b" and
    // "".
    pieces.push_back(text.substr(start));
    return true;
}

bool IsInteger(const std::string& text)
{
    // The range is wider than that of StrToIntSafe: "3000000000" is an integer here, yet
    // StrToIntSafe gives 0 for it.
    long long value = 0;
    return ParseDecimal(text, value);
}

double StrToFloatSafe(const std::string& text)
{
    const std::string trimmed = TrimText(text);
    if (trimmed.empty())
        return 0;
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    if (end - begin > 1 && *begin == '+' && *(begin + 1) != '-')
        ++begin;
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which the finite test turns into 0; "1e999" fails
    // through the range error.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return 0;
    return value;
}

namespace {

constexpr int FloatPrecision = 15;

std::string ToChars(double value, std::chars_format format, int precision)
{
    std::array<char, 400> buffer{};
    auto [ptr, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
    if (ec != std::errc())
        return std::string();
    return std::string(buffer.data(), ptr);
}

// The fixed form of value with the given number of decimals, rounded as RoundTo rounds: from the
// value's first FloatPrecision significant digits (so 1.005 is read as written, not as the
// 1.00499999... the binary value holds), a half rounding towards plus infinity.
std::string FixedRoundedHalfUp(double value, int decimals)
{
    // One digit before the point and 14 after it make 15 significant digits: 1.005 becomes
    // "1.00500000000000e+00". The sign is put back at the end.
    const std::string sci = ToChars(std::fabs(value), std::chars_format::scientific, FloatPrecision - 1);
    const std::size_t e = sci.find('e');
    if (e == std::string::npos)
        return sci;
    std::string digits; // value = digits x 10^(exponent - FloatPrecision + 1)
    for (std::size_t i = 0; i < e; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    const int exponent = std::atoi(sci.c_str() + e + 1);
    const bool negative = value < 0;
    // Digits below the wanted last decimal.
    const int drop = (FloatPrecision - 1 - exponent) - decimals;
    std::string kept; // the result x 10^decimals, as decimal digits
    if (drop <= 0) {
        kept = digits + std::string(static_cast<std::size_t>(-drop), '0');
    } else {
        const std::size_t cut = drop >= static_cast<int>(digits.size()) ? 0 : digits.size() - static_cast<std::size_t>(drop);
        kept = digits.substr(0, cut);
        // The dropped digits against one half of a unit of the last kept digit.
        std::string rest = digits.substr(cut);
        // For 0.005 at 0 decimals drop is 17, two more than the digits held. Without the two zeros
        // in front, the rest would look like a half and round up to 1.
        if (drop > static_cast<int>(digits.size()))
            rest.insert(0, static_cast<std::size_t>(drop) - digits.size(), '0');
        // Both strings have the same length, so comparing them as text orders them as numbers.
        // drop is above 0 here, so rest.size() - 1 cannot wrap.
        const std::string half = "5" + std::string(rest.size() - 1, '0');
        const int order = rest.compare(half);
        // The digits carry no sign, so an exact half must leave a negative value's digits alone:
        // -2.5 keeps its 2, the step towards plus infinity.
        if (negative ? order > 0 : order >= 0) {
            std::size_t i = kept.size();
            // Carries through trailing nines: 9.996 at 2 decimals keeps "999", turns it into "000"
            // and gains a leading 1, giving "10.00".
            while (i > 0 && kept[i - 1] == '9')
                kept[--i] = '0';
            if (i == 0)
                kept.insert(0, 1, '1');
            else
                ++kept[i - 1];
        }
    }
    // Makes sure a digit stands before the point: 0.05 at 2 decimals keeps only "5", which is
    // padded to "005" and split into "0" and "05".
    if (kept.size() < static_cast<std::size_t>(decimals) + 1)
        kept.insert(0, static_cast<std::size_t>(decimals) + 1 - kept.size(), '0');
    std::string whole = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
    const std::size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? "0" : whole.substr(lead);
    std::string text = whole;
    if (decimals > 0)
        text += "." + kept.substr(kept.size() - static_cast<std::size_t>(decimals));
    // No "-0.00" for a value that rounds to zero.
    if (negative && text.find_first_of("123456789") != std::string::npos)
        text.insert(0, 1, '-');
    return text;
}

} // namespace

std::string FloatToStrFixed(double value, int decimals)
{
    // From 1e15 on the whole part has more than the 15 digits kept, so the general form is used.
    // Infinities and NaN must leave here too, as the digit work needs a real exponent.
    if (decimals < 0 || !std::isfinite(value) || std::fabs(value) >= 1e15)
        return ToChars(value, std::chars_format::general, FloatPrecision);
    return FixedRoundedHalfUp(value, std::min(decimals, 18));
}

double RoundTo(double value, int decimals)
{
    const double scale = decimals > 0 ? std::pow(10.0, decimals) : 1.0;
    double scaled = value * scale;
    // 2.345 is stored as 2.34499999...; reading the scaled value back at 15 significant digits
    // drops that noise, so the half is seen where the user wrote it.
    const std::string clean = ToChars(scaled, std::chars_format::general, FloatPrecision);
    std::from_chars(clean.data(), clean.data() + clean.size(), scaled);
    const double rounded = std::floor(scaled + 0.5);
    if (!std::isfinite(rounded) || rounded < INT_MIN || rounded > INT_MAX)
        return value;
    return rounded / scale;
}

std::string RemoveSpaces(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            result += c;
    return result;
}

int FindText(const std::string& part, const std::string& text)
{
    if (part.empty() || text.empty())
        return 0;
    const std::size_t at = text.find(part);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

namespace {

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCopy(const std::string& text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
    return upper;
}

} // namespace

std::string StrReplace(const TSearchFor& search, const TReplaceBy& replacement, const std::string& text,
                       bool caseSensitive)
{
    // An empty needle would match at every position without moving start on, and the loop would
    // never end.
    if (search.Text.empty())
        return text;
    // Upper-casing ASCII letters keeps every byte position, so positions found in the copies
    // hold in the original text.
    const std::string haystack = caseSensitive ? text : UpperCopy(text);
    const std::string needle = caseSensitive ? search.Text : UpperCopy(search.Text);
    std::size_t at = haystack.find(needle);
    if (at == std::string::npos)
        return text;
    std::string result;
    std::size_t start = 0;
    while (at != std::string::npos) {
        result.append(text, start, at - start);
        result += replacement.Text;
        start = at + needle.size();
        at = haystack.find(needle, start);
    }
    result.append(text, start, std::string::npos);
    return result;
}

std::string WithoutTrailingSlashes(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '/')
        --end;
    return text.substr(0, end);
}

int StrPos(const std::string& text, const std::string& part, bool caseSensitive)
{
    if (text.empty())
        return -1;
    if (part.empty())
        return 0;
    auto fold = [caseSensitive](char c) {
        return (!caseSensitive && c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                   [&](char a, char b) { return fold(a) == fold(b); });
    return found == text.end() ? -1 : static_cast<int>(found - text.begin());
}

std::size_t CharacterCount(const std::string& text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the others counts characters:
    // the two bytes C3 A9 count once.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

namespace {

bool IsDeviceName(const std::string& name)
{
    const std::string upper = UpperCopy(TrimText(name));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CLOCK$"})
        if (upper == device)
            return true;
    for (const char* prefix : {"COM", "LPT"}) {
        // The length test is needed because all_of is true for an empty range: without it plain
        // "COM" would match just as "COM1" does.
        if (upper.size() > 3 && upper.compare(0, 3, prefix) == 0 &&
            std::all_of(upper.begin() + 3, upper.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

} // namespace

bool IsValidFileName(const std::string& path, bool mustExist)
{
    const std::string trimmed = TrimText(path);
    if (CharacterCount(trimmed) >= 261)
        return false;
    const std::size_t slash = trimmed.rfind('/');
    // The folder keeps its closing slash, so folder + name is the whole trimmed path again. A bare
    // name leaves it empty, and the folder tests below then get an empty text.
    const std::string folder = slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (!IsFileNameText(folder, "/:"))
        return false;
    if (mustExist && !IsFolder(folder))
        return false;
    if (name.empty() || !IsFileNameText(name, ""))
        return false;
    if (mustExist && !IsRegularFile(folder + name))
        return false;
    return !IsDeviceName(name);
}

std::string StampTimeMarks(const std::string& text, double when)
{
    TFormatSettings settings;
    settings.DateSeparator = '-';
    settings.TimeSeparator = ':';
    const std::string stamp = FormatDateTime("yyyy-mm-dd hh:nn:ss AMPM", when, settings);
    return StrReplace(TSearchFor("$Time"), TReplaceBy(stamp), text, false);
}
