// INI files with the semantics of the Windows profile functions the program's files were designed
// around: case-insensitive section and key names, sections and keys in file order, the first of
// duplicate keys wins, values trimmed, booleans written as "1"/"0".
//
// Several running copies share these files, so every operation reads the file as it is now, and
// every write replaces it atomically (temporary file in the same folder, fsync, rename): a reader
// never sees half a file and a crash never truncates one. Lines are written with CR LF; LF-only
// files read as well. Text is kept byte for byte.
#pragma once

#include <functional>
#include <string>
#include <vector>

class IniFile
{
public:
    // One parsed state of a file: a run of reads parses the file once, and an edit applies several
    // changes in one write (see Read and Edit).
    class Snapshot
    {
    public:
        Snapshot() = default;
        explicit Snapshot(const std::string& content);

        std::string ReadString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) const;
        // Decimal or "0x" hexadecimal; anything else (or a missing key) gives the default.
        int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
        // Any integer other than 0 is true; text that is not an integer gives the default.
        bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
        void ReadSections(std::vector<std::string>& sections) const;
        void ReadSection(const std::string& section, std::vector<std::string>& keys) const;
        void ReadSectionValues(const std::string& section, std::vector<std::string>& lines) const;
        // As with the Windows profile, a section "exists" when it holds at least one key.
        bool SectionExists(const std::string& section) const;
        bool ValueExists(const std::string& section, const std::string& key) const;

        // Changes of this snapshot only; Edit writes them. Section, key or value texts that would
        // change the file's structure (line breaks, "=" in a key, "]" in a section) throw Exception.
        void WriteString(const std::string& section, const std::string& key, const std::string& value);
        void WriteInteger(const std::string& section, const std::string& key, int value);
        void WriteBool(const std::string& section, const std::string& key, bool value);
        void EraseSection(const std::string& section);
        void DeleteKey(const std::string& section, const std::string& key);

        // The file text, every line ended with CR LF.
        std::string Text() const;

    private:
        enum class Kind { Other, Section, Key };
        struct Line
        {
            std::string text; // the line as it stands in the file, without its line end
            Kind kind = Kind::Other;
            std::string name;  // trimmed section or key name
            std::string value; // trimmed value of a key line
        };
        // Lines [first, last) of the first section with this name; first == npos when missing.
        void FindSection(const std::string& section, std::size_t& first, std::size_t& last) const;
        std::size_t FindKey(std::size_t first, std::size_t last, const std::string& key) const;

        std::vector<Line> lines_;
    };

    explicit IniFile(std::string path);

    const std::string& FileName() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    void ReadSections(std::vector<std::string>& sections) const;
    void ReadSection(const std::string& section, std::vector<std::string>& keys) const;
    void ReadSectionValues(const std::string& section, std::vector<std::string>& lines) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

    // Each write rewrites the file at once and throws Exception on failure, among others when the
    // file is read-only (0400): the program keeps its shared files read-only between writes and
    // relies on a write failing then, also for root, who the kernel would let through.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);
    // Writes are immediate; kept for callers written against buffered INI files.
    void UpdateFile() {}

    // The file as it is now (a missing or unreadable file reads as empty).
    Snapshot Read() const;
    // Reads the file, applies the changes and writes the result once. A new file gets mode 0600,
    // an existing one keeps its mode.
    void Edit(const std::function<void(Snapshot&)>& change);

private:
    std::string path_;
};
