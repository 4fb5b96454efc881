#include "platform/regex.h"

#include <boost/regex.hpp>

#include <exception>
#include <locale>
#include <map>
#include <memory>
#include <utility>

struct TRegex::Compiled
{
    std::string expression;
    bool caseInsensitive = true;
    boost::regex regex;
};

namespace {

boost::match_flag_type MatchFlags(bool singleLine)
{
    return singleLine ? boost::match_single_line | boost::match_not_dot_newline : boost::match_default;
}

int Position(std::string::const_iterator begin, std::string::const_iterator at)
{
    return static_cast<int>(at - begin) + 1;
}

// Appends the n + 3 parts of one match; "from" is where the text before the match starts.
void AppendParts(const boost::smatch& m, const std::string& subject, std::string::const_iterator from,
                 std::vector<std::string>& texts, std::vector<int>& positions)
{
    const auto begin = subject.begin();
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (m[i].matched) {
            texts.push_back(m[i].str());
            positions.push_back(Position(begin, m[i].first));
        } else {
            texts.emplace_back();
            positions.push_back(0);
        }
    }
    texts.emplace_back(from, m[0].first);
    positions.push_back(Position(begin, from));
    texts.emplace_back(m[0].second, subject.end());
    positions.push_back(Position(begin, m[0].second));
}

} // namespace

TRegex::TRegex() = default;
TRegex::~TRegex() = default;

TRegex::TRegex(const TRegex& other)
    : Expression(other.Expression)
    , Subject(other.Subject)
    , CaseInsensitive(other.CaseInsensitive)
    , SingleLine(other.SingleLine)
    , Matches(other.Matches)
    , MatchPositions(other.MatchPositions)
    , LastError(other.LastError)
{
}

TRegex& TRegex::operator=(const TRegex& other)
{
    if (this != &other) {
        Expression = other.Expression;
        Subject = other.Subject;
        CaseInsensitive = other.CaseInsensitive;
        SingleLine = other.SingleLine;
        Matches = other.Matches;
        MatchPositions = other.MatchPositions;
        LastError = other.LastError;
        compiled_.reset();
    }
    return *this;
}

const TRegex::Compiled* TRegex::Compile()
{
    if (compiled_ && compiled_->expression == Expression && compiled_->caseInsensitive == CaseInsensitive)
        return compiled_.get();
    compiled_.reset();
    // Compiling costs far more than most searches, and the same few expressions (the URL checks
    // of every camera request among them) come again and again: each thread keeps the ones it
    // compiled, up to a bound, as a new object of the class would otherwise compile them anew.
    constexpr std::size_t MaxKept = 64;
    thread_local std::map<std::pair<std::string, bool>, std::shared_ptr<const Compiled>> kept;
    const auto key = std::make_pair(Expression, CaseInsensitive);
    if (const auto found = kept.find(key); found != kept.end()) {
        compiled_ = found->second;
        return compiled_.get();
    }
    auto fresh = std::make_shared<Compiled>();
    fresh->expression = Expression;
    fresh->caseInsensitive = CaseInsensitive;
    // The classic locale keeps case folding and classes the same whatever the process locale is.
    fresh->regex.imbue(std::locale::classic());
    boost::regex::flag_type flags = boost::regex::perl;
    if (CaseInsensitive)
        flags |= boost::regex::icase;
    fresh->regex.assign(Expression, flags);  // throws on a bad expression, which is then not kept
    if (kept.size() >= MaxKept)
        kept.clear();
    kept.emplace(key, fresh);
    compiled_ = std::move(fresh);
    return compiled_.get();
}

bool TRegex::Search()
{
    Matches.clear();
    MatchPositions.clear();
    LastError.clear();
    try {
        const Compiled* c = Compile();
        boost::smatch m;
        if (!boost::regex_search(Subject, m, c->regex, MatchFlags(SingleLine)))
            return false;
        AppendParts(m, Subject, Subject.begin(), Matches, MatchPositions);
        if (OnSearching)
            OnSearching(*this, Matches, MatchPositions);
        return true;
    } catch (const std::exception& e) {
        // Bad expressions and matches too complex to finish both end here.
        LastError = e.what();
    } catch (...) {
        LastError = "Unknown Exception";
    }
    Matches.clear();
    MatchPositions.clear();
    return false;
}

int TRegex::Grep()
{
    const std::size_t keptTexts = Matches.size();
    const std::size_t keptPositions = MatchPositions.size();
    LastError.clear();
    try {
        const Compiled* c = Compile();
        int count = 0;
        auto from = Subject.cbegin();
        for (boost::sregex_iterator it(Subject.begin(), Subject.end(), c->regex, MatchFlags(SingleLine)), end;
             it != end; ++it) {
            AppendParts(*it, Subject, from, Matches, MatchPositions);
            from = (*it)[0].second;
            ++count;
        }
        // Delivered once the whole grep has succeeded, so a failure half-way gives the owner
        // nothing either.
        if (OnGrepping && count > 0) {
            const std::size_t each = (Matches.size() - keptTexts) / static_cast<std::size_t>(count);
            bool goOn = true;
            for (std::size_t at = keptTexts; goOn && at < Matches.size(); at += each) {
                const std::vector<std::string> texts(Matches.begin() + static_cast<std::ptrdiff_t>(at),
                                                     Matches.begin() + static_cast<std::ptrdiff_t>(at + each));
                const std::vector<int> positions(MatchPositions.begin() + static_cast<std::ptrdiff_t>(at),
                                                 MatchPositions.begin() + static_cast<std::ptrdiff_t>(at + each));
                OnGrepping(*this, texts, positions, goOn);
            }
        }
        return count;
    } catch (const std::exception& e) {
        LastError = e.what();
    } catch (...) {
        LastError = "Unknown Exception";
    }
    // A grep that fails half-way adds nothing.
    Matches.resize(keptTexts);
    MatchPositions.resize(keptPositions);
    return 0;
}

int TRegex::ForEachMatch(const std::function<void(const std::vector<std::string>& groups)>& each)
{
    LastError.clear();
    std::vector<std::vector<std::string>> found;
    try {
        const Compiled* c = Compile();
        for (boost::sregex_iterator it(Subject.begin(), Subject.end(), c->regex, MatchFlags(SingleLine)), end;
             it != end; ++it) {
            std::vector<std::string> groups;
            for (std::size_t i = 0; i < it->size(); ++i)
                groups.push_back((*it)[static_cast<int>(i)].str());
            found.push_back(std::move(groups));
        }
    } catch (const std::exception& e) {
        LastError = e.what();
        return 0;
    } catch (...) {
        LastError = "Unknown Exception";
        return 0;
    }
    for (const std::vector<std::string>& groups : found)
        each(groups);
    return static_cast<int>(found.size());
}
