#include "platform/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/named_lock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

// The helpers of a parse and of a write run once a line or once a key, a few instructions each:
// inlined into those loops they cost those instructions and no call (left to itself, GCC calls
// many of them).
#define INI_INLINE __attribute__((always_inline)) inline
#define INLINE_LAMBDA __attribute__((always_inline))

namespace {

INI_INLINE bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ' && c != '\0';
}

INI_INLINE std::string_view Trim(std::string_view text)
{
    if (text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back())))
        return text; // the usual case: nothing to trim
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return std::string_view(text.data() + begin, end - begin);
}

INI_INLINE char FoldCase(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// What a name or value may not hold: a character that ends a line, and the characters that end
// a section's name or a key's. One table look-up a character finds them all in one pass.
enum : std::uint8_t { LineBreak = 1, SectionEnd = 2, KeyEnd = 4 };

constexpr std::array<std::uint8_t, 256> CharacterClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    classes['\r'] = classes['\n'] = classes['\0'] = LineBreak;
    classes[']'] = SectionEnd;
    classes['='] = KeyEnd;
    return classes;
}();

constexpr std::uint64_t EveryByte = 0x0101010101010101ull;
constexpr std::uint64_t HighBits = 0x8080808080808080ull;

template <class Word>
INI_INLINE Word Load(const char* bytes)
{
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The high bit of each byte of the word that is zero, and no other bit.
INI_INLINE std::uint64_t ZeroBytes(std::uint64_t word)
{
    const std::uint64_t lowSeven = (word & ~HighBits) + ~HighBits; // high bit set where a low bit is
    return ~(lowSeven | word | ~HighBits);
}

INI_INLINE std::uint64_t BytesOf(std::uint64_t word, char c)
{
    return ZeroBytes(word ^ (EveryByte * static_cast<unsigned char>(c)));
}

INI_INLINE std::uint8_t ClassesInWord(std::uint64_t word)
{
    // Most words hold none of these characters: a byte below 0x0E, '=' or ']' is looked for first
    // (each test true exactly when such a byte is there), and the exact classes only then.
    const auto anyBelow = [word](std::uint64_t bound) INLINE_LAMBDA { return (word - EveryByte * bound) & ~word & HighBits; };
    const std::uint64_t keyEnd = word ^ (EveryByte * '=');
    const std::uint64_t sectionEnd = word ^ (EveryByte * ']');
    if ((anyBelow(0x0E) | ((keyEnd - EveryByte) & ~keyEnd & HighBits) |
         ((sectionEnd - EveryByte) & ~sectionEnd & HighBits)) == 0)
        return 0;
    return static_cast<std::uint8_t>(
        ((ZeroBytes(word) | BytesOf(word, '\r') | BytesOf(word, '\n')) != 0 ? LineBreak : 0) |
        (BytesOf(word, ']') != 0 ? SectionEnd : 0) | (BytesOf(word, '=') != 0 ? KeyEnd : 0));
}

// Eight bytes at a time, the last word ending where the text ends (a short text in two
// overlapping halves), so a name costs a few steps rather than one a character.
INI_INLINE std::uint8_t ClassesIn(std::string_view text)
{
    const char* const bytes = text.data();
    const std::size_t size = text.size();
    std::uint8_t found = 0;
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 < size; at += 8)
            found |= ClassesInWord(Load<std::uint64_t>(bytes + at));
        return found | ClassesInWord(Load<std::uint64_t>(bytes + size - 8));
    }
    if (size >= 4)
        return ClassesInWord(Load<std::uint32_t>(bytes) | std::uint64_t(Load<std::uint32_t>(bytes + size - 4)) << 32);
    for (const char c : text)
        found |= CharacterClasses[static_cast<unsigned char>(c)];
    return found;
}

// Decimal with an optional sign, or "0x" hexadecimal (up to 32 bits, wrapping as a signed
// value); false for anything else.
bool ParseInteger(const std::string& text, int& out)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 10)
            return false;
        unsigned long value = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            char c = text[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            value = value * 16 + static_cast<unsigned long>(digit);
        }
        out = static_cast<int>(static_cast<unsigned int>(value));
        return true;
    }
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Snapshot

namespace {

const char ByteOrderMark[] = "\xEF\xBB\xBF";

// Each letter of the eight bytes folded to upper case as FoldCase folds it: a byte below 0x80
// that lies between 'a' and 'z' loses 0x20.
INI_INLINE std::uint64_t FoldedWord(std::uint64_t word)
{
    constexpr std::uint64_t High = 0x8080808080808080ull;
    const std::uint64_t seven = word & ~High; // no carry crosses a byte below
    const std::uint64_t fromA = seven + 0x1F1F1F1F1F1F1F1Full; // high bit set from 'a' on
    const std::uint64_t pastZ = seven + 0x0505050505050505ull; // high bit set past 'z'
    const std::uint64_t lower = fromA & ~pastZ & ~word & High;
    return word - (lower >> 2);
}

// The key of the name table: the case-folded name, and for a key its section. Whole words of the
// name, the last one ending where the name ends (a short name in two overlapping halves or three
// of its bytes), so a name costs a few multiplications rather than one a byte.
INI_INLINE std::uint32_t NameHash(std::string_view name, std::uint32_t section, std::uint64_t seed)
{
    constexpr std::uint64_t Multiplier = 0xFF51AFD7ED558CCDull;
    const char* const bytes = name.data();
    const std::size_t size = name.size();
    std::uint64_t hash = (0x9E3779B97F4A7C15ull ^ seed ^ section) + size;
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 < size; at += 8)
            hash = (hash ^ FoldedWord(Load<std::uint64_t>(bytes + at))) * Multiplier;
        hash = (hash ^ FoldedWord(Load<std::uint64_t>(bytes + size - 8))) * Multiplier;
    } else if (size >= 4) {
        const std::uint64_t word = Load<std::uint32_t>(bytes) | std::uint64_t(Load<std::uint32_t>(bytes + size - 4)) << 32;
        hash = (hash ^ FoldedWord(word)) * Multiplier;
    } else if (size > 0) {
        const std::uint64_t word = static_cast<unsigned char>(bytes[0]) |
                                   std::uint64_t(static_cast<unsigned char>(bytes[size / 2])) << 8 |
                                   std::uint64_t(static_cast<unsigned char>(bytes[size - 1])) << 16;
        hash = (hash ^ FoldedWord(word)) * Multiplier;
    }
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 33;
    return static_cast<std::uint32_t>(hash);
}

// Whether two texts of the same size are alike, once case is folded when Fold: whole words
// compared, the last one ending where the texts end, as NameHash reads them.
template <bool Fold>
INI_INLINE bool SameBytes(const char* a, const char* b, std::size_t size)
{
    // Words that differ in more than the case bit of a byte differ in any case.
    const auto same = [](std::uint64_t x, std::uint64_t y) INLINE_LAMBDA {
        const std::uint64_t differ = x ^ y;
        return differ == 0 ||
               (Fold && (differ & ~(EveryByte * 0x20)) == 0 && FoldedWord(x) == FoldedWord(y));
    };
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 < size; at += 8)
            if (!same(Load<std::uint64_t>(a + at), Load<std::uint64_t>(b + at)))
                return false;
        return same(Load<std::uint64_t>(a + size - 8), Load<std::uint64_t>(b + size - 8));
    }
    if (size >= 4) {
        const auto word = [size](const char* p) INLINE_LAMBDA {
            return Load<std::uint32_t>(p) | std::uint64_t(Load<std::uint32_t>(p + size - 4)) << 32;
        };
        return same(word(a), word(b));
    }
    for (std::size_t i = 0; i < size; ++i)
        if (Fold ? FoldCase(a[i]) != FoldCase(b[i]) : a[i] != b[i])
            return false;
    return true;
}

INI_INLINE bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && SameBytes<true>(a.data(), b.data(), a.size());
}

// The high bit of each byte of the word that is a CR or an LF.
INI_INLINE std::uint64_t LineBreakBytes(std::uint64_t word)
{
    return BytesOf(word, '\r') | BytesOf(word, '\n');
}

// How many LFs the text holds.
std::size_t CountLineFeeds(std::string_view text)
{
    std::size_t count = 0;
    std::size_t at = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    // Sixteen bytes at a time: a counter a byte for up to 255 steps, then their sum.
    while (at + 16 <= text.size()) {
        __m128i counts = _mm_setzero_si128();
        for (int step = 0; step < 255 && at + 16 <= text.size(); ++step, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; at + 8 <= text.size(); at += 8)
        count += static_cast<std::size_t>(((BytesOf(Load<std::uint64_t>(text.data() + at), '\n') >> 7) * EveryByte) >> 56);
    for (; at < text.size(); ++at)
        count += text[at] == '\n' ? 1 : 0;
    return count;
}

// A copy of the few bytes of a name or value without a call: two words that may overlap.
INI_INLINE void CopyShort(char* to, std::string_view from)
{
    const std::size_t size = from.size();
    if (size >= 8 && size <= 16) {
        const std::uint64_t head = Load<std::uint64_t>(from.data());
        const std::uint64_t tail = Load<std::uint64_t>(from.data() + size - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4 && size < 8) {
        const std::uint32_t head = Load<std::uint32_t>(from.data());
        const std::uint32_t tail = Load<std::uint32_t>(from.data() + size - 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else if (size < 4) {
        for (std::size_t i = 0; i < size; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from.data(), size);
    }
}

// Where the line that starts at pos ends, and where the next one starts: CR LF, LF and a lone CR
// all end a line. equals is where the line's first "=" is (npos when it has none), found in the
// same pass.
INI_INLINE std::size_t LineEnd(std::string_view content, std::size_t pos, std::size_t& next, std::size_t& equals)
{
    std::size_t end = pos;
    equals = std::string_view::npos;
    bool ended = false;
#if defined(__SSE2__) && defined(__x86_64__)
    // Sixteen bytes at a time (most lines end within them), one bit a byte.
    while (!ended && end + 16 <= content.size()) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(content.data() + end));
        const unsigned breaks = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))));
        unsigned signs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('='))));
        if (breaks != 0)
            signs &= breaks ^ (breaks - 1); // those before the line's end
        if (signs != 0 && equals == std::string_view::npos)
            equals = end + static_cast<std::size_t>(__builtin_ctz(signs));
        ended = breaks != 0;
        end += ended ? static_cast<std::size_t>(__builtin_ctz(breaks)) : 16;
    }
#endif
    // Eight bytes at a time, the high bit of each byte.
    while (!ended && end + 8 <= content.size()) {
        const std::uint64_t word = Load<std::uint64_t>(content.data() + end);
        const std::uint64_t breaks = LineBreakBytes(word);
        std::uint64_t signs = BytesOf(word, '=');
        if (breaks != 0)
            signs &= breaks ^ (breaks - 1);
        if (signs != 0 && equals == std::string_view::npos)
            equals = end + static_cast<std::size_t>(__builtin_ctzll(signs)) / 8;
        ended = breaks != 0;
        end += ended ? static_cast<std::size_t>(__builtin_ctzll(breaks)) / 8 : 8;
    }
    for (; end < content.size() && content[end] != '\r' && content[end] != '\n'; ++end)
        if (content[end] == '=' && equals == std::string_view::npos)
            equals = end;
    next = end;
    if (end < content.size()) {
        ++next;
        if (content[end] == '\r' && next < content.size() && content[next] == '\n')
            ++next;
    }
    return end;
}

// A section line's name: the trimmed text between its "[" and the first "]" (or the line's end).
std::string_view SectionName(std::string_view trimmed)
{
    const std::size_t close = trimmed.find(']');
    return Trim(trimmed.substr(1, close == std::string_view::npos ? close : close - 1));
}

// The name of a section line ("[name]") or of a key line ("name=value"), trimmed.
std::string_view LineName(std::string_view line, bool section)
{
    if (section)
        return SectionName(Trim(line));
    return Trim(line.substr(0, line.find('=')));
}

// Whether a section or key line has the name (trimmed, case folded). Most lines spell their name
// without blanks around it, "[name]" or "name=": then the name's bytes are where the line starts,
// and no search for its end is needed.
INI_INLINE bool HasName(std::string_view line, bool section, std::string_view name)
{
    const std::size_t start = section ? 1 : 0;
    const std::size_t end = name.size() + start;
    if (line.size() > end && (!section || line[0] == '[') && !IsBlank(line[start])) {
        if (line[end] == (section ? ']' : '='))
            return SameBytes<true>(line.data() + start, name.data(), name.size());
        // The line's name starts where the name would, and goes on past its end.
        if (!IsBlank(line[end]))
            return false;
    }
    return SameName(LineName(line, section), name);
}

} // namespace

namespace {

// A value as WriteString gives it: text the caller chose, checked for line breaks.
struct TextValue
{
    std::string_view text;

    std::size_t size() const { return text.size(); }
    std::uint8_t Classes() const { return ClassesIn(text); }
    void CopyTo(char* to) const { CopyShort(to, text); }
};

// "00" to "99", for writing numbers two digits at a time.
constexpr std::array<char, 200> DigitPairTable = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

constexpr unsigned PowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// A number, written in decimal straight into its line: no text of it is made first, which a
// line's copy would read back in wider pieces than it was written in.
struct NumberValue
{
    explicit NumberValue(int value)
        : magnitude(value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value)), negative(value < 0)
    {
        // The digits: log10 from the highest bit, one fewer below the power of ten it names.
        const unsigned odd = magnitude | 1; // below the same powers of ten (all even but 1)
        const unsigned guess = static_cast<unsigned>((32 - __builtin_clz(odd)) * 1233) >> 12;
        digits = guess + (odd < PowersOfTen[guess] ? 0 : 1);
    }

    std::size_t size() const { return digits + (negative ? 1 : 0); }
    std::uint8_t Classes() const { return 0; }
    void CopyTo(char* to) const
    {
        char* at = to + size();
        unsigned rest = magnitude;
        for (; rest >= 100; rest /= 100)
            std::memcpy(at -= 2, DigitPairTable.data() + 2 * (rest % 100), 2);
        if (rest >= 10)
            std::memcpy(at - 2, DigitPairTable.data() + 2 * rest, 2);
        else
            at[-1] = static_cast<char>('0' + rest);
        if (negative)
            *to = '-';
    }

    unsigned magnitude;
    bool negative;
    std::size_t digits = 0;
};

} // namespace

namespace {

// A taken slot's byte: seven bits of the hash above those that choose the slot, and the high bit,
// so that it is never 0.
INI_INLINE std::uint8_t TagOf(std::uint32_t hash)
{
    return static_cast<std::uint8_t>(0x80 | hash >> 25);
}

// The tags of eight slots from this one on, the first in the lowest byte.
INI_INLINE std::uint64_t TagsFrom(const std::vector<std::uint8_t>& table, std::size_t slot)
{
    const char* const tags = reinterpret_cast<const char*>(table.data());
    const std::size_t size = table.size();
    if (slot + 8 <= size)
        return Load<std::uint64_t>(tags + slot);
    // Fewer than eight before the end: those, then the first ones (the table has at least 16).
    const std::size_t tail = size - slot;
    return Load<std::uint64_t>(tags + size - 8) >> (8 * (8 - tail)) | Load<std::uint64_t>(tags) << (8 * tail);
}

} // namespace

INI_INLINE std::size_t IniFile::Snapshot::Probe(std::uint32_t hash, Kind kind, std::uint32_t section, std::string_view name) const
{
    // Eight tags at a time: whether the home slot is taken decides nothing by itself, so a search
    // for a new name (about as often taken as not) has no branch the processor cannot foresee. A
    // slot matters when its tag matches and no empty slot comes before it.
    const std::size_t mask = tags_.size() - 1;
    const std::uint64_t tag = TagOf(hash);
    for (std::size_t from = hash & mask;; from = (from + 8) & mask) {
        const std::uint64_t word = TagsFrom(tags_, from);
        const std::uint64_t empty = ZeroBytes(word);
        // The bytes before the first empty one (all eight when none is).
        const std::uint64_t before = empty == 0 ? ~std::uint64_t(0) : (empty & -empty) - 1;
        for (std::uint64_t matches = ZeroBytes(word ^ (EveryByte * tag)) & before; matches != 0;
             matches &= matches - 1) {
            const std::size_t slot = (from + static_cast<std::size_t>(__builtin_ctzll(matches)) / 8) & mask;
            if (slots_[slot].hash != hash)
                continue;
            const Line& line = lines_[slots_[slot].line];
            if (line.kind == kind && (kind == Kind::Section || line.section == section) &&
                HasName(TextOf(line), kind == Kind::Section, name))
                return slot;
        }
        if (empty != 0)
            return (from + static_cast<std::size_t>(__builtin_ctzll(empty)) / 8) & mask;
    }
}

void IniFile::Snapshot::MakeTable(std::size_t size)
{
    tags_.assign(size, 0);
    // Left as they are: only a slot whose tag is set is read.
    slots_ = std::make_unique_for_overwrite<Slot[]>(size);
}

INI_INLINE void IniFile::Snapshot::Enter(std::size_t slot, std::uint32_t hash, std::uint32_t line)
{
    tags_[slot] = TagOf(hash);
    slots_[slot] = Slot{hash, line};
    if (10 * ++slotsUsed_ > 7 * tags_.size())
        Grow();
}

void IniFile::Snapshot::Grow()
{
    // Twice the room, every name in its new place.
    std::vector<std::uint8_t> oldTags;
    oldTags.swap(tags_);
    const std::unique_ptr<Slot[]> old = std::move(slots_);
    MakeTable(oldTags.size() * 2);
    const std::size_t mask = tags_.size() - 1;
    for (std::size_t from = 0; from < oldTags.size(); ++from) {
        if (oldTags[from] == 0)
            continue;
        std::size_t at = old[from].hash & mask;
        while (tags_[at] != 0)
            at = (at + 1) & mask;
        tags_[at] = oldTags[from];
        slots_[at] = old[from];
    }
}

template <class Value>
INI_INLINE std::string_view IniFile::Snapshot::Store(std::string_view name, char between, const Value& value)
{
    const std::size_t size = name.size() + 1 + value.size();
    if (size > None)
        throw Exception("INI File line too long");
    // Blocks that are never moved keep every view valid, and stay small enough to be taken from
    // the heap's free memory rather than from fresh pages.
    if (written_.empty() || written_.back().size - written_.back().used < size) {
        const std::size_t blockSize = std::max<std::size_t>(size, 64 * 1024 - 64);
        written_.push_back(Block{std::make_unique_for_overwrite<char[]>(blockSize), blockSize, 0});
    }
    Block& block = written_.back();
    char* const text = block.bytes.get() + block.used;
    block.used += size;
    CopyShort(text, name);
    text[name.size()] = between;
    value.CopyTo(text + name.size() + 1);
    return std::string_view(text, size);
}

INI_INLINE std::uint32_t IniFile::Snapshot::AddLine(std::string_view text, Kind kind, std::uint32_t section, std::uint32_t after)
{
    const std::uint32_t at = static_cast<std::uint32_t>(lines_.size());
    // Made in its place: a line put together on the stack and copied would be read back in
    // wider pieces than it was written in, which waits for the stores to reach the cache.
    Line& line = lines_.emplace_back();
    line.text = text.data();
    line.size = static_cast<std::uint32_t>(text.size());
    chainBytes_ += text.size() + 2;
    line.kind = kind;
    line.section = section;
    line.first = kind == Kind::Key;
    line.prev = after;
    line.next = after == None ? head_ : lines_[after].next;
    (line.prev == None ? head_ : lines_[line.prev].next) = at;
    (line.next == None ? tail_ : lines_[line.next].prev) = at;
    return at;
}

void IniFile::Snapshot::Lines::reserve(std::size_t room)
{
    // Lines are plain values: a larger block takes them as bytes, and none needs destroying.
    static_assert(std::is_trivially_copyable_v<Line> && std::is_trivially_destructible_v<Line>);
    if (room <= room_)
        return;
    Line* const lines = std::allocator<Line>().allocate(room);
    if (size_ > 0)
        std::memcpy(static_cast<void*>(lines), lines_, size_ * sizeof(Line));
    std::allocator<Line>().deallocate(lines_, room_);
    lines_ = lines;
    room_ = room;
}

IniFile::Snapshot::Snapshot(std::string content) : content_(std::make_unique<const std::string>(std::move(content)))
{
    const std::string_view text = *content_;
    std::size_t pos = 0;
    // Editors on other systems put a byte-order mark before the first section; it is no part of
    // the section's name.
    if (text.substr(0, 3) == ByteOrderMark) {
        byteOrderMark_ = true;
        pos = 3;
    }
    const std::size_t lineCount = CountLineFeeds(text) + 1;
    lines_.reserve(2 * lineCount);
    std::size_t slots = 16;
    while (slots < 2 * lineCount)
        slots *= 2; // room for the file's names and about as many again
    MakeTable(slots);

    std::uint32_t current = None; // None while in a later duplicate of a section, or before any
    bool inSection = false;
    while (pos < text.size()) {
        const std::size_t start = pos;
        std::size_t next = 0;
        std::size_t equals = 0;
        const std::size_t end = LineEnd(text, pos, next, equals);
        // The lines go in file order, each one chained to the next one read, and are made in
        // their place (see AddLine).
        const std::uint32_t at = static_cast<std::uint32_t>(lines_.size());
        Line& line = lines_.emplace_back();
        line.text = text.data() + pos;
        line.size = static_cast<std::uint32_t>(end - pos);
        chainBytes_ += end - pos + 2;
        line.prev = at == 0 ? None : at - 1;
        line.next = at + 1;
        const std::string_view lineText(text.data() + pos, end - pos);
        pos = next;
        if (next - end != 2)
            inWrittenForm_ = false; // ended by a lone CR or LF, or by the end of the text

        const std::string_view trimmed = Trim(lineText);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const std::string_view name = SectionName(trimmed);
            line.kind = Kind::Section;
            inSection = true;
            const std::uint32_t hash = NameHash(name, None, seed_);
            const std::size_t slot = Probe(hash, Kind::Section, None, name);
            if (LineIn(slot) != None) {
                sections_[lines_[LineIn(slot)].section].later.push_back(at);
                current = None;
            } else {
                current = static_cast<std::uint32_t>(sections_.size());
                sections_.push_back(Section{at, at, {}, 0});
                line.section = current;
                Enter(slot, hash, at);
            }
            continue;
        }
        std::string_view name;
        if (inSection && !trimmed.empty() && trimmed.front() != ';') {
            if (equals != std::string_view::npos) {
                name = Trim(std::string_view(lineText.data(), equals - start));
                if (!name.empty())
                    line.kind = Kind::Key;
            }
        }
        line.section = current;
        if (current == None)
            continue;
        if (!trimmed.empty())
            sections_[current].lastFilled = at;
        if (line.kind != Kind::Key)
            continue;
        const std::uint32_t hash = NameHash(name, current, seed_);
        const std::size_t slot = Probe(hash, Kind::Key, current, name);
        if (LineIn(slot) == None) {
            lines_[at].first = true;
            ++sections_[current].keys;
            Enter(slot, hash, at);
        } else {
            // A duplicate: only the first is read, and a delete takes them all, so their order
            // after the first does not matter.
            Line& first = lines_[LineIn(slot)];
            lines_[at].sameName = first.sameName;
            first.sameName = at;
        }
    }
    if (!lines_.empty()) {
        lines_.back().next = None;
        head_ = 0;
        tail_ = static_cast<std::uint32_t>(lines_.size() - 1);
    }
}

IniFile::Snapshot::Snapshot(const Snapshot& other) : Snapshot(other.Text())
{
}

IniFile::Snapshot& IniFile::Snapshot::operator=(const Snapshot& other)
{
    if (&other != this)
        *this = Snapshot(other.Text());
    return *this;
}

IniFile::Snapshot::Snapshot(Snapshot&& other) noexcept
{
    *this = std::move(other);
}

IniFile::Snapshot& IniFile::Snapshot::operator=(Snapshot&& other) noexcept
{
    if (&other == this)
        return *this;
    content_ = std::exchange(other.content_, {});
    written_ = std::exchange(other.written_, {});
    lines_ = std::exchange(other.lines_, {});
    head_ = std::exchange(other.head_, None);
    tail_ = std::exchange(other.tail_, None);
    chainBytes_ = std::exchange(other.chainBytes_, 0);
    byteOrderMark_ = std::exchange(other.byteOrderMark_, false);
    sections_ = std::exchange(other.sections_, {});
    tags_ = std::exchange(other.tags_, {});
    slots_ = std::exchange(other.slots_, {});
    slotsUsed_ = std::exchange(other.slotsUsed_, 0);
    lastKey_ = std::exchange(other.lastKey_, None);
    lastSection_ = std::exchange(other.lastSection_, None);
    lastSectionName_ = std::exchange(other.lastSectionName_, {});
    inWrittenForm_ = std::exchange(other.inWrittenForm_, true);
    seed_ = other.seed_; // the table's names were placed by it
    return *this;
}

std::uint64_t IniFile::Snapshot::HashSeed()
{
    // Chosen afresh by every run: names made to share one slot would each be compared with all
    // the others, and a file of a few hundred kilobytes would take minutes to parse.
    static const std::uint64_t seed = [] {
        std::random_device device;
        return std::uint64_t(device()) << 32 ^ device();
    }();
    return seed;
}

std::string_view IniFile::Snapshot::NameOf(const Line& line) const
{
    return LineName(TextOf(line), line.kind == Kind::Section);
}

std::string_view IniFile::Snapshot::ValueOf(const Line& line) const
{
    const std::string_view text = TextOf(line);
    return Trim(text.substr(text.find('=') + 1));
}

void IniFile::Snapshot::Forget(std::size_t slot)
{
    // Later names of the same run move back into the gap, so that every name stays reachable from
    // its home slot without markers of removed ones.
    const std::size_t mask = tags_.size() - 1;
    std::size_t gap = slot;
    for (std::size_t at = (gap + 1) & mask; tags_[at] != 0; at = (at + 1) & mask) {
        const std::size_t home = slots_[at].hash & mask;
        const bool staysPut = gap <= at ? (gap < home && home <= at) : (gap < home || home <= at);
        if (staysPut)
            continue;
        tags_[gap] = tags_[at];
        slots_[gap] = slots_[at];
        gap = at;
    }
    tags_[gap] = 0;
    --slotsUsed_;
}

std::uint32_t IniFile::Snapshot::FindSection(std::string_view section) const
{
    if (tags_.empty())
        return None; // a snapshot moved from
    const std::string_view name = Trim(section);
    const std::uint32_t line = LineIn(Probe(NameHash(name, None, seed_), Kind::Section, None, name));
    return line == None ? None : lines_[line].section;
}

std::uint32_t IniFile::Snapshot::FindKey(std::uint32_t section, std::string_view key) const
{
    const std::string_view name = Trim(key);
    return LineIn(Probe(NameHash(name, section, seed_), Kind::Key, section, name));
}

void IniFile::Snapshot::Unlink(std::uint32_t line)
{
    Line& gone = lines_[line];
    chainBytes_ -= gone.size + 2;
    (gone.prev == None ? head_ : lines_[gone.prev].next) = gone.next;
    (gone.next == None ? tail_ : lines_[gone.next].prev) = gone.prev;
    // Nothing that still finds it (the line after the last key written) takes it for a key.
    gone.kind = Kind::Other;
    gone.first = false;
}

void IniFile::Snapshot::EraseLine(Section& section, std::uint32_t line)
{
    if (line == section.lastFilled) {
        // Back over the blank lines before it, so blank lines that part this section from the
        // next stay between them when a key is added again.
        std::uint32_t before = lines_[line].prev;
        while (before != section.header && Trim(TextOf(lines_[before])).empty())
            before = lines_[before].prev;
        section.lastFilled = before;
    }
    Unlink(line);
}

std::string IniFile::Snapshot::ReadString(const std::string& section, const std::string& key,
                                          const std::string& defaultValue) const
{
    const std::uint32_t index = FindSection(section);
    const std::uint32_t line = index == None ? None : FindKey(index, key);
    return line == None ? defaultValue : std::string(ValueOf(lines_[line]));
}

int IniFile::Snapshot::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    int value = defaultValue;
    return ParseInteger(ReadString(section, key, std::string()), value) ? value : defaultValue;
}

bool IniFile::Snapshot::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::Snapshot::ReadSections(std::vector<std::string>& sections) const
{
    sections.clear();
    for (std::uint32_t at = head_; at != None; at = lines_[at].next)
        if (lines_[at].kind == Kind::Section && lines_[at].section != None)
            sections.emplace_back(NameOf(lines_[at]));
}

void IniFile::Snapshot::ReadSection(const std::string& section, std::vector<std::string>& keys) const
{
    keys.clear();
    std::vector<std::string> lines;
    ReadSectionValues(section, lines);
    for (std::string& line : lines)
        keys.push_back(line.substr(0, line.find('=')));
}

void IniFile::Snapshot::ReadSectionValues(const std::string& section, std::vector<std::string>& lines) const
{
    lines.clear();
    const std::uint32_t index = FindSection(section);
    if (index == None)
        return;
    // The section's lines in file order; of duplicate keys, the first one read.
    for (std::uint32_t at = lines_[sections_[index].header].next; at != None && lines_[at].kind != Kind::Section;
         at = lines_[at].next)
        if (lines_[at].first) {
            std::string& line = lines.emplace_back(NameOf(lines_[at]));
            line += '=';
            line += ValueOf(lines_[at]);
        }
}

bool IniFile::Snapshot::SectionExists(const std::string& section) const
{
    const std::uint32_t index = FindSection(section);
    return index != None && sections_[index].keys > 0;
}

bool IniFile::Snapshot::ValueExists(const std::string& section, const std::string& key) const
{
    const std::uint32_t index = FindSection(section);
    return index != None && FindKey(index, key) != None;
}

template <class Value>
INI_INLINE void IniFile::Snapshot::Write(std::string_view section, std::string_view key, const Value& value)
{
    // A line break in any part would plant keys or sections in a file other copies trust. A run
    // of writes names one section again and again: a name spelt exactly as the last one written
    // was checked then, and is neither checked nor looked up again.
    std::uint32_t index = lastSection_;
    const bool sameSection = index != None && sections_[index].header != None &&
                             section.size() == lastSectionName_.size() &&
                             SameBytes<false>(section.data(), lastSectionName_.data(), section.size());
    const std::string_view sectionName = sameSection ? section : Trim(section);
    const std::string_view keyName = Trim(key);
    const std::uint8_t inSection = sameSection ? 0 : ClassesIn(section);
    const std::uint8_t inKey = ClassesIn(key);
    if (((inSection | inKey | value.Classes()) & LineBreak) != 0)
        throw Exception("Unable to write a line break into an INI File");
    if (sectionName.empty() || keyName.empty() || (inSection & SectionEnd) != 0 || (inKey & KeyEnd) != 0 ||
        keyName.front() == '[' || keyName.front() == ';')
        throw Exception("Invalid INI File section or key name");

    if (tags_.empty())
        MakeTable(16);
    if (!sameSection) {
        index = FindSection(sectionName);
        lastSectionName_.assign(section);
    }
    if (index == None) {
        index = static_cast<std::uint32_t>(sections_.size());
        const std::uint32_t at = AddLine(Store("[" + std::string(sectionName), ']', TextValue{}), Kind::Section, index, tail_);
        sections_.push_back(Section{at, at, {}, 0});
        const std::uint32_t hash = NameHash(sectionName, None, seed_);
        Enter(Probe(hash, Kind::Section, None, sectionName), hash, at);
    }
    lastSection_ = index;
    // A key line that is the first of its name in the section is the one the table holds.
    const auto isKey = [&](std::uint32_t at) INLINE_LAMBDA {
        const Line& line = lines_[at];
        return line.kind == Kind::Key && line.first && line.section == index && HasName(TextOf(line), false, keyName);
    };
    std::uint32_t found = lastKey_ == None ? None : lines_[lastKey_].next;
    std::size_t slot = 0;
    std::uint32_t hash = 0;
    if (found == None || !isKey(found)) {
        hash = NameHash(keyName, index, seed_);
        slot = Probe(hash, Kind::Key, index, keyName);
        found = LineIn(slot);
    }
    if (found != None) {
        Line& named = lines_[found];
        // Keep the spelling the file already uses (a line "name=" spells it where it starts).
        const bool plain = named.size > keyName.size() && named.text[keyName.size()] == '=';
        const std::string_view spelt = plain ? std::string_view(named.text, keyName.size()) : NameOf(named);
        const std::string_view line = Store(spelt, '=', value);
        chainBytes_ += line.size() - named.size;
        named.text = line.data();
        named.size = static_cast<std::uint32_t>(line.size());
        lastKey_ = found;
        return;
    }
    // After the section's last non-blank line, so blank lines between sections stay between them.
    Section& target = sections_[index];
    target.lastFilled = AddLine(Store(keyName, '=', value), Kind::Key, index, target.lastFilled);
    ++target.keys;
    Enter(slot, hash, target.lastFilled);
}

void IniFile::Snapshot::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    Write(section, key, TextValue{value});
}

void IniFile::Snapshot::WriteInteger(const std::string& section, const std::string& key, int value)
{
    Write(section, key, NumberValue(value));
}

void IniFile::Snapshot::WriteBool(const std::string& section, const std::string& key, bool value)
{
    Write(section, key, NumberValue(value ? 1 : 0));
}

void IniFile::Snapshot::EraseSection(const std::string& section)
{
    const std::uint32_t index = FindSection(section);
    if (index == None)
        return;
    Section& gone = sections_[index];
    const std::string_view name = NameOf(lines_[gone.header]);
    Forget(Probe(NameHash(name, None, seed_), Kind::Section, None, name));
    // Every section of the name goes, or a later duplicate would surface.
    gone.later.insert(gone.later.begin(), gone.header);
    for (const std::uint32_t header : gone.later) {
        std::uint32_t at = header;
        do {
            const Line& line = lines_[at];
            if (line.first && line.section == index) {
                const std::string_view key = NameOf(line);
                Forget(Probe(NameHash(key, index, seed_), Kind::Key, index, key));
            }
            Unlink(at);
            at = line.next;
        } while (at != None && lines_[at].kind != Kind::Section);
    }
    gone = Section{};
}

void IniFile::Snapshot::DeleteKey(const std::string& section, const std::string& key)
{
    const std::uint32_t index = FindSection(section);
    if (index == None)
        return;
    const std::string_view name = Trim(key);
    const std::size_t slot = Probe(NameHash(name, index, seed_), Kind::Key, index, name);
    // Every duplicate in the section goes, or the next one would surface as the key's value.
    for (std::uint32_t at = LineIn(slot); at != None; at = lines_[at].sameName)
        EraseLine(sections_[index], at);
    if (LineIn(slot) != None) {
        Forget(slot);
        --sections_[index].keys;
    }
}

std::string IniFile::Snapshot::Text() const
{
    std::string text((byteOrderMark_ ? 3 : 0) + chainBytes_, '\0');
    char* out = text.data();
    if (byteOrderMark_)
        out = std::copy_n(ByteOrderMark, 3, out);
    for (std::uint32_t at = head_; at != None; at = lines_[at].next) {
        const Line& line = lines_[at];
        CopyShort(out, TextOf(line));
        out += line.size;
        *out++ = '\r';
        *out++ = '\n';
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// IniFile

namespace {

// A file of at most IniFile::MaxFileSize bytes; a larger one throws before it is read (and after,
// should it have grown in between). False when an existing file cannot be read.
bool ReadCapped(const std::string& path, std::string& content)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) > IniFile::MaxFileSize)
        throw Exception("INI File too large: " + path);
    if (!ReadFileIfPresent(path, content, IniFile::MaxFileSize))
        return false;
    if (content.size() > IniFile::MaxFileSize)
        throw Exception("INI File too large: " + path);
    return true;
}

// Holds the named lock of a shared file for one edit; nothing for a file without one.
class EditLock
{
public:
    EditLock(const std::string& name, const std::string& path)
    {
        if (name.empty())
            return;
        int error = 0;
        lock_ = NamedLock::Open(name, error);
        if (!lock_)
            throw Exception("Unable to lock INI File " + path + " - " + SysErrorMessage(error));
        const NamedLock::WaitResult wait = lock_->Wait(IniFile::LockWaitMs, error);
        // A holder that died left the file whole (its rename happened or not), so an abandoned
        // lock is ours.
        if (wait != NamedLock::WaitResult::Acquired && wait != NamedLock::WaitResult::Abandoned)
            throw Exception("Unable to lock INI File " + path + " - " + SysErrorMessage(error));
    }
    ~EditLock()
    {
        if (lock_)
            lock_->Release();
    }
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

private:
    std::unique_ptr<NamedLock> lock_;
};

} // namespace

IniFile::IniFile(std::string path, std::string lockName)
    : path_(std::move(path)), lockName_(std::move(lockName))
{
}

IniFile::Snapshot IniFile::Read() const
{
    std::string content;
    if (!ReadCapped(path_, content))
        content.clear();
    return Snapshot(std::move(content));
}

void IniFile::Edit(const std::function<void(Snapshot&)>& change)
{
    const EditLock lock(lockName_, path_);
    mode_t mode = 0600;
    struct stat st {};
    if (stat(path_.c_str(), &st) == 0) {
        // Root passes every permission check of the kernel, so the owner's write bit is checked
        // here: a read-only file must refuse writes for everybody.
        if ((st.st_mode & S_IWUSR) == 0 || (geteuid() != 0 && access(path_.c_str(), W_OK) != 0))
            throw Exception("Unable to write read-only INI File " + path_);
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw Exception("Unable to write INI File " + path_);
    }
    // Rewriting a file we could not read would lose its content.
    std::string before;
    if (!ReadCapped(path_, before))
        throw Exception("Unable to read INI File " + path_);
    // Compared in the written form, so a change that changes nothing leaves even an LF-only file
    // untouched. A file already in that form (the program writes no other) is compared as read.
    Snapshot snapshot(std::move(before));
    const bool written = snapshot.inWrittenForm_;
    const std::string unchanged = written ? std::string() : snapshot.Text();
    change(snapshot);
    const std::string after = snapshot.Text();
    const std::string& read = *snapshot.content_;
    // Replaced in one step, so readers see the old or the new text, never a mixture.
    if ((after != (written ? read : unchanged) || read.empty()) &&
        WriteFileAtomic(path_, after, mode) != TWriteResult::Written)
        throw Exception("Unable to write INI File " + path_);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    return Read().ReadString(section, key, defaultValue);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    return Read().ReadInteger(section, key, defaultValue);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return Read().ReadBool(section, key, defaultValue);
}

void IniFile::ReadSections(std::vector<std::string>& sections) const
{
    Read().ReadSections(sections);
}

void IniFile::ReadSection(const std::string& section, std::vector<std::string>& keys) const
{
    Read().ReadSection(section, keys);
}

void IniFile::ReadSectionValues(const std::string& section, std::vector<std::string>& lines) const
{
    Read().ReadSectionValues(section, lines);
}

bool IniFile::SectionExists(const std::string& section) const
{
    return Read().SectionExists(section);
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const
{
    return Read().ValueExists(section, key);
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    Edit([&](Snapshot& s) { s.WriteString(section, key, value); });
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    Edit([&](Snapshot& s) { s.WriteInteger(section, key, value); });
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    Edit([&](Snapshot& s) { s.WriteBool(section, key, value); });
}

void IniFile::EraseSection(const std::string& section)
{
    Edit([&](Snapshot& s) { s.EraseSection(section); });
}

void IniFile::DeleteKey(const std::string& section, const std::string& key)
{
    Edit([&](Snapshot& s) { s.DeleteKey(section, key); });
}
