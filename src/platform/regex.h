// Regular expressions over Boost.Regex with the program's options: Perl-style syntax (escapes in
// sets, character classes, intervals, back references), case-insensitive unless switched off, no
// locale-dependent collation, leftmost match.
//
// A match is stored as parts in two parallel lists, Matches (texts) and MatchPositions (byte
// positions counted from 1): entry 0 the whole match, entries 1..n the groups in the order of their
// opening brackets (position 0 and an empty text for a group that took no part), n + 1 the text
// before the match and n + 2 the text after it. The positions of those two are where they start,
// also when they are empty. A grep appends n + 3 entries per match; the text before a later match
// starts where the previous match ended.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TRegex
{
public:
    TRegex();
    ~TRegex();
    TRegex(const TRegex& other);
    TRegex& operator=(const TRegex& other);

    std::string Expression;
    std::string Subject;
    bool CaseInsensitive = true;
    // For validation patterns: "^" and "$" match only at the ends of the subject (never at an
    // embedded or final line break) and "." does not match a line break.
    bool SingleLine = false;

    // Replaces the lists with the first match; empties them when there is none. A bad expression
    // gives false with its description in LastError.
    bool Search();
    // Appends every match of the subject to the lists (callers empty them first) and returns how
    // many there were; 0 for a bad expression (see LastError).
    int Grep();

    // Every match of the subject in order, as its whole text and groups only (neither the lists
    // nor the owner's events): a long subject with many matches costs its length, where a grep's
    // text after each match costs its length times the matches. The count; 0 for a bad expression
    // or a match too complex to finish (see LastError), after which nothing was delivered.
    int ForEachMatch(const std::function<void(const std::vector<std::string>& groups)>& each);

    std::vector<std::string> Matches;
    std::vector<int> MatchPositions;
    std::string LastError;

    // Events of an owner that keeps the parts in lists of its own (the hub does). Searching: once
    // per successful Search, with its parts. Grepping: once per match of a successful Grep, with
    // that match's n + 3 parts; clearing goOn stops the delivery. A copy of the object starts
    // without handlers.
    using TParts = std::function<void(const TRegex&, const std::vector<std::string>& texts,
                                      const std::vector<int>& positions)>;
    using TGrepParts = std::function<void(const TRegex&, const std::vector<std::string>& texts,
                                          const std::vector<int>& positions, bool& goOn)>;
    TParts OnSearching;
    TGrepParts OnGrepping;

private:
    struct Compiled;
    // The compiled expression, kept while Expression and the options stay the same.
    const Compiled* Compile();

    std::shared_ptr<const Compiled> compiled_;
};
