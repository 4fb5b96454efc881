// INI files with the semantics of the Windows profile functions the program's files were designed
// around: case-insensitive section and key names, sections and keys in file order, the first of
// duplicate keys wins, values trimmed, booleans written as "1"/"0".
//
// Several running copies share these files, so every operation reads the file as it is now, and
// every write replaces it atomically (temporary file in the same folder, fsync, rename): a reader
// never sees half a file and a crash never truncates one. A rename alone does not stop two
// writers from losing each other's changes, so a shared file names a lock that every writer holds
// from its read to its rename. Lines are written with CR LF; LF-only files read as well. Text is
// kept byte for byte, a UTF-8 byte-order mark included. Names are looked up through an index that
// changes keep up to date, so a read costs one pass over the file however many keys it holds, and
// an edit of n keys costs n steps.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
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

        // A copy parses the copied text again: the index points into its own lines.
        Snapshot(const Snapshot& other);
        Snapshot& operator=(const Snapshot& other);
        Snapshot(Snapshot&&) noexcept = default;
        Snapshot& operator=(Snapshot&&) noexcept = default;

    private:
        enum class Kind { Other, Section, Key };
        struct Line
        {
            std::string text; // the line as it stands in the file, without its line end
            Kind kind = Kind::Other;
            std::string name;  // trimmed section or key name
            std::string value; // trimmed value of a key line
        };
        // A list, so that a line added or taken out moves no other line and leaves the index's
        // positions valid: a run of n changes costs n steps, not n rewrites of the whole index.
        using Lines = std::list<Line>;
        using LineAt = Lines::iterator;
        // The first section of each name (the one every lookup sees), with its keys under their
        // case-folded names: every line of a name in file order, the first being the one read.
        struct SectionIndex
        {
            LineAt header;
            LineAt lastFilled;            // new keys go after it: the section's last non-blank line
            std::vector<LineAt> headers;  // this and every later section of the name
            std::unordered_map<std::string, std::vector<LineAt>> keys;
        };
        void Index();
        SectionIndex* FindSection(const std::string& section);
        const SectionIndex* FindSection(const std::string& section) const;
        const Line* FindKey(const SectionIndex& index, const std::string& key) const;
        // Takes a line of the section out, keeping the section's end where new keys go.
        void EraseLine(SectionIndex& index, LineAt line);

        Lines lines_;
        bool byteOrderMark_ = false;
        std::unordered_map<std::string, SectionIndex> sections_;
    };

    // A reader refuses a larger file: the program's INI files are a few kilobytes, and a huge one
    // is damage or an attack that would only cost memory.
    static constexpr std::size_t MaxFileSize = 16u << 20;

    // lockName, when given, names the NamedLock that Edit holds from its read to its rename; use
    // the same name for every object of one shared file. A thread that already holds that name
    // may edit (the lock is re-entrant).
    explicit IniFile(std::string path, std::string lockName = std::string());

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

    // The file as it is now (a missing or unreadable file reads as empty; one larger than
    // MaxFileSize throws Exception).
    Snapshot Read() const;
    // Reads the file, applies the changes and writes the result once, under the file's lock when
    // it has one. A new file gets mode 0600, an existing one keeps its mode. Throws Exception
    // when the lock cannot be had within LockWaitMs, the file cannot be read or written, or is
    // larger than MaxFileSize.
    void Edit(const std::function<void(Snapshot&)>& change);

    const std::string& LockName() const { return lockName_; }
    static constexpr int LockWaitMs = 10000;

private:
    std::string path_;
    std::string lockName_;
};
