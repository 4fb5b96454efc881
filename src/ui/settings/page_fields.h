// The field behaviours every settings page shares: placeholder texts that clear when the field is
// entered, fields that put their default back when entered empty, and per-field character filters
// on typed keys. Each is one row of a table here; InstallPageFields binds a generic handler per row
// to the field found by its published name.
#pragma once

#include <string>
#include <vector>

class TCorvaForm;

// What entering a field does.
enum class TEntryVariant
{
    Placeholder,          // the text equal to the placeholder (exactly) is cleared
    PasswordPlaceholder,  // the same, and what is typed next is masked with '*'
    PlaceholderMemo,      // the trimmed text, line breaks included, equal to the placeholder is cleared
    DefaultRestoring,     // an empty text gets the default back
};

struct TEntryMember
{
    const char* Field;
    // The placeholder, or for a default-restoring field its default text.
    const char* Text;
    TEntryVariant Variant;
};

// The characters a filter lets through; backspace passes in every set.
enum class TCharSet
{
    Digits,
    DecimalDigits,
    SignedDigits,
    VideoSize,
    Url,
    Folder,
    FolderWithBlank,
    Domain,
    Host,
    Account,
    Code,
    Passphrase,
    ParameterValue,
    NoBlank,
};

struct TFilterMember
{
    const char* Field;
    // The handler's name; a few handlers serve several fields under one name.
    const char* Handler;
    TCharSet Set;
};

const std::vector<TEntryMember>& EntryMembers();
const std::vector<TFilterMember>& FilterMembers();

// True when a typed key passes the set. Keys are seen as signed 8-bit characters, so nothing
// above 127 passes any set but the no-blank rule; control characters other than backspace
// (Enter, Escape, Ctrl+C, Ctrl+V, ...) pass only the no-blank rule.
bool PassesCharSet(TCharSet set, char key);

// "TCorvaForm::<Field>Enter" and "TCorvaForm::<Field>KeyPress", or the shared filter's own name.
std::string EntryHandlerName(const TEntryMember& member);
std::string FilterHandlerName(const TFilterMember& member);

// A record's field read from the page: the trimmed text, empty while it shows its placeholder.
std::string PlaceholderValue(const std::string& text, const char* placeholder);
// A record's field shown on the page: the value, or the placeholder when it is empty.
std::string PlaceholderShown(const std::string& value, const char* placeholder);

// Binds the entry and filter handlers of every member to the form's fields. Each handler runs in
// the form's guard and reports under "TCorvaForm::<handler name>".
void InstallPageFields(TCorvaForm& form);
