// TCorvaModule: the base of the engine's feature modules (camera, SMS, e-mail, image archive, ...).
//
// Every module keeps its settings in a nested class <Module>::TConfiguration of one shape:
//
//     class TConfiguration {
//     public:
//         TRun* Owner;          // the owning module
//         TUtility* Utility;    // the module's hub; the engine through Utility->Engine
//         ... settings fields; lists of items owned here ...
//         void Initialise();    // defaults, empty lists (constructor, destructor, start of reading)
//         bool ReadConfigurationFromPanel();
//         bool WriteConfigurationToPanel();
//         bool ReadFromIniFile(IniFile* ini);   // null: the engine's configuration file
//         bool WriteToIniFile(IniFile* ini);
//     };
//
// The page exchange (ReadConfigurationFromPanel, WriteConfigurationToPanel) is defined with the
// pages in ui/pages/<module>_page.cpp. Reading checks for the main form or the engine
// (TSettingsFile), opens the file when none is given (OpenConfigurationFile), calls Initialise,
// reads every key with the field's default as the default, reads numbered items up to the first
// gap (ReadNumberedItems), sorts named lists (SortByName) and refreshes the module's indicators.
// Failures are reported through the hub under the operation's qualified name and give false.
//
// List items (network cameras, gateways, receivers, schedules, ...) carry a hub and an owner
// pointer, copy construction, assignment and equality over every settings field.
#pragma once

#include "platform/ini_file.h"
#include "runtime/text_helpers.h"
#include "toolkit/control.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class TUtility;

class TCorvaModule
{
public:
    explicit TCorvaModule(TUtility* utility)
        : Utility(utility)
    {
    }
    TCorvaModule(const TCorvaModule&) = delete;
    TCorvaModule& operator=(const TCorvaModule&) = delete;

    // A module that owns the key acts on it and answers true (the engine then writes the module's
    // section); any other key gives false.
    virtual bool ParseHotKeys(unsigned short& key, TShiftState shift) = 0;

    TUtility* Utility;  // the main thread's hub; not owned

protected:
    // Not virtual: the engine holds and deletes each module through its own type, never the base.
    ~TCorvaModule() = default;
};

// Raises "Pointer to Quorvane main form is NULL" when the settings have no module or the hub has
// no main form (the pages' exchange, which reads and sets its controls).
void CheckMainForm(const void* owner, const TUtility* utility);

// The configuration file at path, for a settings class that was given no INI object. For reading
// a missing file raises "Configuration File does not exist"; for writing a missing file is created
// with its folders ("Cannot create Configuration File" when that fails).
std::unique_ptr<IniFile> OpenConfigurationFile(const std::string& path, bool forWriting);

// Reads numbered items from 1 on: readItem(number, value) for each value of keyOf(number), up to
// the first number whose key is missing or empty. Gives the count read.
// Sorts as SortByName and gives every item its position; current, an old position, follows its
// item (the first of that position), and becomes 0 when no item held it.
template <class Item>
void SortAndRenumber(std::vector<std::unique_ptr<Item>>& items, std::string Item::*name, int Item::*index, int& current)
{
    SortByName(items, name);
    int found = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        int& position = items[i].get()->*index;
        if (found < 0 && position == current)
            found = static_cast<int>(i);
        position = static_cast<int>(i);
    }
    current = found < 0 ? 0 : found;
}

template <class KeyOf, class ReadItem>
int ReadNumberedItems(const IniFile& ini, const std::string& section, KeyOf keyOf, ReadItem readItem);

// Order of video-size texts "W x H" in the list: smaller area first, at equal area the smaller
// W + H; -1, 0 or 1. 0 when an index lies outside the list. A part that is not a number counts 0.
int CompareVideoSizes(const std::vector<std::string>& list, int index1, int index2);

// Order of two names: lower-cased, byte by byte; -1, 0 or 1.
int CompareNames(const std::string& name1, const std::string& name2);

// Order of two list items by their name field; 0 when either is missing.
template <class Item>
int CompareByName(const Item* item1, const Item* item2, std::string Item::*name)
{
    if (!item1 || !item2)
        return 0;
    return CompareNames(item1->*name, item2->*name);
}

// Sorts a list of owned items by their name field (items of equal names keep their order).
template <class Item>
void SortByName(std::vector<std::unique_ptr<Item>>& items, std::string Item::*name)
{
    std::stable_sort(items.begin(), items.end(), [name](const auto& a, const auto& b) {
        return CompareByName(a.get(), b.get(), name) < 0;
    });
}

template <class KeyOf, class ReadItem>
int ReadNumberedItems(const IniFile& ini, const std::string& section, KeyOf keyOf, ReadItem readItem)
{
    // One parse of the file for the whole list.
    const IniFile::Snapshot snapshot = ini.Read();
    int count = 0;
    for (int number = 1;; ++number) {
        const std::string value = snapshot.ReadString(section, keyOf(number), "");
        if (TrimText(value).empty())
            return count;
        readItem(number, value);
        ++count;
    }
}
