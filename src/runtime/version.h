// A dotted version number such as 3.0.0.0, kept as its text and its numeric parts, compared part by
// part over the parts both versions have (so 1.2 equals 1.2.1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TUtility;

class TVersion
{
public:
    TVersion() = default;
    explicit TVersion(TUtility* hub) : hub_(hub) {}
    TVersion(TUtility* hub, const std::string& text);
    TVersion(const TVersion& other);
    TVersion& operator=(const TVersion& other);
    ~TVersion();

    // Replaces the contents with the parsed text; a version without a hub parses nothing.
    void Parse(const std::string& text);
    // Removes the parts (the text stays).
    void Clear();

    static int Compare(const TVersion& a, const TVersion& b);
    bool operator==(const TVersion& other) const { return Compare(*this, other) == 0; }
    bool operator<(const TVersion& other) const { return Compare(*this, other) == -1; }

    std::int32_t GetPart(int index) const;
    int GetCount() const { return static_cast<int>(parts_.size()); }
    const std::string& Text() const { return text_; }
    TUtility* Hub() const { return hub_; }
    void SetHub(TUtility* hub) { hub_ = hub; }

private:
    std::string text_;
    std::vector<std::int32_t> parts_;
    TUtility* hub_ = nullptr;
};
