/*
 * Turns dotted text into numeric parts and compares them. Construction from text, copying and
 * assignment go through Parse, which empties the parts and, given a hub, rebuilds parts and text
 * together piece by piece. Compare then works on the parts alone, and the header's operators rest
 * on its result.
 */
#include "runtime/version.h"

#include "runtime/text_helpers.h"

#include <boost/regex.hpp>

namespace {

// Some digit, bar, dot or blank anywhere. Compiled once and only read afterwards, so versions on
// different threads never share mutable matching state.
const boost::regex& VersionPattern()
{
    static const boost::regex pattern("[0-9|\\.|\\s]+", boost::regex::perl | boost::regex::icase);
    return pattern;
}

} // namespace

TVersion::TVersion(TUtility* hub, const std::string& text) : hub_(hub)
{
    Parse(text);
}

// Copying parses the text again rather than taking the parts, so a copy of a cleared version that
// has a hub gets its parts back.
TVersion::TVersion(const TVersion& other) : hub_(other.hub_)
{
    Parse(other.text_);
}

TVersion& TVersion::operator=(const TVersion& other)
{
    if (this != &other) {
        hub_ = other.hub_;
        const std::string text = other.text_;
        Parse(text);
    }
    return *this;
}

TVersion::~TVersion()
{
    Clear();
}

void TVersion::Clear()
{
    parts_.clear();
}

void TVersion::Parse(const std::string& source)
{
    try {
        Clear();
        if (!hub_)
            return;
        const std::string text = TrimText(source);
        text_.clear();
        if (text.empty())
            return;
        if (!boost::regex_search(text, VersionPattern()))
            return;
        std::vector<std::string> pieces;
        SplitString(text, ".", pieces);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::string piece = TrimText(pieces[i]);
            parts_.push_back(StrToIntSafe(piece));
            if (i)
                text_ += '.';
            text_ += piece;
        }
    } catch (...) {
        // Keeps what was parsed so far, as a failed parse always has.
    }
}

int TVersion::Compare(const TVersion& a, const TVersion& b)
{
    const std::size_t n = std::min(a.parts_.size(), b.parts_.size());
    if (n == 0) {
        if (!a.parts_.empty())
            return 1;
        if (!b.parts_.empty())
            return -1;
        return 0;
    }
    // Numbers decide, not characters, so 1.10 is above 1.9. As extra parts are ignored, 1.2 equals
    // both 1.2.1 and 1.2.9 although those two differ.
    for (std::size_t i = 0; i < n; ++i) {
        if (a.parts_[i] > b.parts_[i])
            return 1;
        if (a.parts_[i] < b.parts_[i])
            return -1;
    }
    return 0;
}

// An index outside the parts gives 0, the same as a real zero part; GetCount tells them apart.
std::int32_t TVersion::GetPart(int index) const
{
    if (index < 0 || index >= GetCount())
        return 0;
    return parts_[static_cast<std::size_t>(index)];
}
