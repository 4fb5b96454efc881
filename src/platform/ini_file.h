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
// an edit of n keys costs n steps, each without an allocation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
        explicit Snapshot(std::string content);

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

        // A copy parses the copied text again: the index points into its own lines. A snapshot
        // moved from is empty.
        Snapshot(const Snapshot& other);
        Snapshot& operator=(const Snapshot& other);
        Snapshot(Snapshot&& other) noexcept;
        Snapshot& operator=(Snapshot&& other) noexcept;

    private:
        enum class Kind : std::uint8_t { Other, Section, Key };
        static constexpr std::uint32_t None = 0xFFFFFFFFu;
        // A line as it stands in the file, without its line end: a view into the file's bytes as
        // read or into the store of written lines. Lines live in one vector and are chained in
        // file order, so a line added or taken out moves no other line and an edit of n keys
        // costs n steps; a line taken out stays in the vector, off the chain. Small, so that a
        // large file's lines stay in the cache: names and values are found again in the text.
        struct Line
        {
            const char* text = nullptr;
            std::uint32_t size = 0;
            std::uint32_t prev = None;
            std::uint32_t next = None;
            // The section the line belongs to (its place in sections_): None before any section
            // and in a later section of a name already seen, which no lookup reaches.
            std::uint32_t section = None;
            std::uint32_t sameName = None; // a key's next duplicate in its section
            Kind kind = Kind::Other;       // Other once taken out
            bool first = false; // a key line that is the first of its name, the one read
        };
        // The lines in one block that doubles when full. A line is made where it goes by a few
        // instructions in the loop that makes it: std::vector's emplace_back stays a call.
        class Lines
        {
        public:
            Lines() = default;
            Lines(Lines&& other) noexcept
                : lines_(std::exchange(other.lines_, nullptr)), size_(std::exchange(other.size_, 0)),
                  room_(std::exchange(other.room_, 0))
            {
            }
            Lines& operator=(Lines&& other) noexcept
            {
                Lines gone(std::move(*this));
                std::swap(lines_, other.lines_);
                std::swap(size_, other.size_);
                std::swap(room_, other.room_);
                return *this;
            }
            ~Lines() { std::allocator<Line>().deallocate(lines_, room_); }

            Line& operator[](std::size_t at) { return lines_[at]; }
            const Line& operator[](std::size_t at) const { return lines_[at]; }
            std::size_t size() const { return size_; }
            bool empty() const { return size_ == 0; }
            Line& back() { return lines_[size_ - 1]; }
            void reserve(std::size_t room);
            Line& emplace_back()
            {
                if (size_ == room_)
                    reserve(room_ < 16 ? 16 : 2 * room_);
                return *::new (lines_ + size_++) Line();
            }

        private:
            Line* lines_ = nullptr;
            std::size_t size_ = 0;
            std::size_t room_ = 0;
        };
        // The first section of each name (the one every lookup sees).
        struct Section
        {
            std::uint32_t header = None;        // None once erased
            std::uint32_t lastFilled = None;    // new keys go after it: the last non-blank line
            std::vector<std::uint32_t> later;   // the later sections of the name
            std::uint32_t keys = 0;             // key names in it
        };
        // One open-addressed table finds sections by name and keys by section and name (case
        // folded); a slot holds the name's hash and its first line. Beside it, a byte a slot tells
        // an empty slot (0) from a taken one and holds seven more bits of the hash. A search tests
        // eight of these bytes at once and reads a slot only when its byte matches: a search for a
        // name not there yet (every name of a parse, every new key) reads one word of a small
        // array, and takes no branch on whether its first slot is taken, which no processor can
        // foresee.
        struct Slot
        {
            std::uint32_t hash;
            std::uint32_t line;
        };

        // WriteString and its kinds; Value gives the value's size, the classes of its characters
        // (see ClassesIn) and copies its text into the line.
        template <class Value>
        void Write(std::string_view section, std::string_view key, const Value& value);
        std::string_view TextOf(const Line& line) const { return std::string_view(line.text, line.size); }
        // The trimmed name of a section or key line, the trimmed value of a key line.
        std::string_view NameOf(const Line& line) const;
        std::string_view ValueOf(const Line& line) const;
        std::uint32_t FindSection(std::string_view section) const;
        std::uint32_t FindKey(std::uint32_t section, std::string_view key) const;
        // The table's slot of the name, or the empty slot where it would go.
        std::size_t Probe(std::uint32_t hash, Kind kind, std::uint32_t section, std::string_view name) const;
        // The line a slot holds; None for an empty one.
        std::uint32_t LineIn(std::size_t slot) const { return tags_[slot] == 0 ? None : slots_[slot].line; }
        // An empty table of the size (a power of two).
        void MakeTable(std::size_t size);
        void Enter(std::size_t slot, std::uint32_t hash, std::uint32_t line);
        // Twice the room, once the table is 70% full.
        void Grow();
        void Forget(std::size_t slot);
        // A new line of the text after the line `after` (None: first); the line's place.
        std::uint32_t AddLine(std::string_view text, Kind kind, std::uint32_t section, std::uint32_t after);
        void Unlink(std::uint32_t line);
        // Takes a key line out, keeping the section's end where new keys go.
        void EraseLine(Section& section, std::uint32_t line);
        // New text "name" between "value" in the store of written lines.
        template <class Value>
        std::string_view Store(std::string_view name, char between, const Value& value);

        // The file's bytes as read, where they stay while the snapshot lives (held apart, so that a
        // move leaves the views into a short text valid).
        std::unique_ptr<const std::string> content_;
        struct Block
        {
            std::unique_ptr<char[]> bytes;
            std::size_t size = 0;
            std::size_t used = 0;
        };
        std::vector<Block> written_;
        Lines lines_;
        std::uint32_t head_ = None;
        std::uint32_t tail_ = None;
        // The size of Text's result less the byte-order mark: each line on the chain with its
        // CR LF, kept as lines are added, changed and taken out, so that Text walks the chain once.
        std::size_t chainBytes_ = 0;
        bool byteOrderMark_ = false;
        // Whether the text read is as Text writes it: every line ended with CR LF.
        bool inWrittenForm_ = true;
        std::vector<Section> sections_;
        std::vector<std::uint8_t> tags_; // a power of two in size, at most 70% full
        std::unique_ptr<Slot[]> slots_;  // as many; a slot whose tag is 0 holds no value
        std::size_t slotsUsed_ = 0;
        // A save writes keys in the order the file holds them: the key after the last one
        // written is tried before the table, and the last section written likewise.
        std::uint32_t lastKey_ = None;
        std::uint32_t lastSection_ = None;
        std::string lastSectionName_; // as the caller spelt it
        // Mixed into every name's hash, so that which names share a slot cannot be known from
        // outside.
        std::uint64_t seed_ = HashSeed();
        static std::uint64_t HashSeed();

        friend class IniFile; // Edit compares the text written with the bytes read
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
