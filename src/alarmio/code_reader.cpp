/*
 * Recognises codes typed key by key and, once one is complete, asks the engine to start or stop.
 * The settings object holds the deciphered codes and derives from them the texts that keys are
 * compared with: a digest or the code itself, as the traits say. Each key narrows the list of
 * codes that still fit, and a code matched over the full length is logged, signalled on the
 * outputs and acted on. Position, the fitting list and the derived texts belong together, so they
 * are brought up to date before a key is compared.
 */
#include "alarmio/code_reader.h"

#include "alarmio/output_ports.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/process_list.h"
#include "runtime/engine_link.h"
#include "runtime/settings_file.h"
#include "runtime/shared/live_copies.h"
#include "runtime/shared/log.h"
#include "runtime/sound/volume.h"
#include "runtime/sound/wave_player.h"
#include "runtime/utility.h"

#include <chrono>
#include <thread>

namespace {

// Numbers are one above the vector index: the code at index 0 is stored under "Code 1", its flag
// under "Code 1 Enabled".
std::string CodeKey(int number)
{
    return "Code " + std::to_string(number);
}

std::string EnabledKey(int number)
{
    return CodeKey(number) + " Enabled";
}

std::string Where(const TCodeReader* owner, const char* operation)
{
    return std::string(owner ? owner->ClassName : "TCodeReader") + operation;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------------------------

TCodeReader::TConfiguration::TConfiguration(TCodeReader* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TCodeReader::TConfiguration::~TConfiguration()
{
    Initialise();
}

// Leaves the saved codes and the derived texts alone; Prepare notices by comparison that the codes
// have changed.
int TCodeReader::TConfiguration::Initialise()
{
    CodeEnabled.clear();
    Codes.clear();
    Enable = false;
    EnableStartStopAll = false;
    Authenticated = false;
    Position = 0;
    Candidate = -1;
    fitting_.clear();
    return 1;
}

void TCodeReader::TConfiguration::SaveCodes()
{
    SavedCodeEnabled = CodeEnabled;
    SavedCodes = Codes;
}

// Goes back to the set last taken by SaveCodes. The fitting list may stay as it is, because with
// Position at 0 the next key builds a new one.
void TCodeReader::TConfiguration::RestoreCodes()
{
    CodeEnabled = SavedCodeEnabled;
    Codes = SavedCodes;
    Position = 0;
    Candidate = -1;
}

// The index must be below the number of codes. The call can end an entry under way, since Prepare
// runs first, and the reference holds only until the texts are next rebuilt.
const std::string& TCodeReader::TConfiguration::Spelled(std::size_t i)
{
    Prepare();
    return spelled_[i];
}

// Compares the codes and flags with those of the last build, so that digests are computed after a
// change and not at every key.
void TCodeReader::TConfiguration::Prepare()
{
    if (spelledCodes_ != Codes || spelledEnabled_ != CodeEnabled || spelled_.size() != Codes.size()) {
        spelled_.assign(Codes.size(), std::string());
        const std::size_t length = static_cast<std::size_t>(Owner->Traits.Length);
        for (std::size_t c = 0; c < Codes.size(); ++c) {
            // An empty code comes from a damaged entry or key file: its digest is public.
            if (c >= CodeEnabled.size() || !CodeEnabled[c] || Codes[c].empty())
                continue;
            std::string text = Owner->Traits.Digest ? Utility->HashString(Codes[c]) : Codes[c];
            // A text shorter than the required length stays empty and fits no key. A longer one
            // counts by its beginning: with length 4, "12345" is complete after 1234.
            if (text.size() >= length)
                spelled_[c] = std::move(text);
        }
        // Remembered only after the loop: if hashing throws, the old values still differ and the
        // next call builds again.
        spelledCodes_ = Codes;
        spelledEnabled_ = CodeEnabled;
        // An entry under way was matched against the old codes.
        fitting_.clear();
        Position = 0;
        Candidate = -1;
    }
}

bool TCodeReader::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    const std::string where = Where(Owner, "::TConfiguration::ReadFromIniFile");
    return GuardedBy(Utility, where.c_str(), [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        // Comes after the file is opened, so an exception there leaves the present settings
        // untouched.
        Initialise();
        const IniFile::Snapshot s = file->Read();
        Enable = s.ReadBool(Owner->Section, "Enabled", false);
        EnableStartStopAll = true;
        ReadNumberedItems(*file, Owner->Section, CodeKey, [&](int number, const std::string& value) {
            const std::string code = Utility->DecryptString(value);
            // Garbage deciphers to bytes too: a code is only what enciphers back to its entry.
            if (code.empty() || Utility->EncryptString(code) != TrimText(value)) {
                Utility->ReportError(where, CodeKey(number) + " cannot be deciphered");
                return;
            }
            Codes.push_back(code);
            CodeEnabled.push_back(s.ReadBool(Owner->Section, EnabledKey(number), false) ? 1 : 0);
        });
    });
}

bool TCodeReader::TConfiguration::WriteToIniFile(IniFile* ini)
{
    const std::string where = Where(Owner, "::TConfiguration::WriteToIniFile");
    return GuardedBy(Utility, where.c_str(), [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        // All codes are enciphered before the edit begins, so one that fails throws before any
        // entry is changed.
        std::vector<std::string> values;
        for (const std::string& code : Codes) {
            values.push_back(Utility->EncryptString(code));
            if (values.back().empty())
                throw Exception("Code cannot be enciphered");
        }
        file->Edit([&](IniFile::Snapshot& s) {
            s.WriteBool(Owner->Section, "Enabled", Enable);
            s.WriteBool(Owner->Section, "Enable Start/Stop All", EnableStartStopAll);
            for (std::size_t i = 0; i < values.size(); ++i) {
                const int number = static_cast<int>(i) + 1;
                s.WriteString(Owner->Section, CodeKey(number), values[i]);
                // A code without a flag of its own is written as disabled, just as Prepare treats
                // it.
                s.WriteBool(Owner->Section, EnabledKey(number), i < CodeEnabled.size() && CodeEnabled[i]);
            }
        });
        SaveCodes();
    });
}

// ---------------------------------------------------------------------------------------------
// The module
// ---------------------------------------------------------------------------------------------

TCodeReader::TCodeReader(TUtility* utility, const TCodeReaderTraits& traits)
    : TCorvaModule(utility)
    , Traits(traits)
    , ClassName(traits.ClassName)
    , Section(traits.Section)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TCodeReader::~TCodeReader() = default;

// Letters fit in either case. With the number pad allowed, '5' fits key 53 and also 101, which is
// 96 + 5.
bool TCodeReader::Fits(char character, unsigned short key, bool numberPad)
{
    const auto c = static_cast<unsigned char>(character);
    if (c > 127)
        return false;
    const unsigned upper = c >= 'a' && c <= 'z' ? c - 32u : c;
    const unsigned lower = c >= 'A' && c <= 'Z' ? c + 32u : c;
    if (key == upper || key == lower)
        return true;
    // The hook gives a number pad's digits as its own keys (96-105).
    return numberPad && c >= '0' && c <= '9' && key == 96 + (c - '0');
}

// Position is 0 between entries and otherwise the one-based place of the character expected next.
// With length 4 it goes 2, 3, 4, 5 over four fitting keys, and 5 exceeds the length, so the code
// is accepted. The result does not tell whether the key fitted, and an unfinished entry has no
// time limit.
bool TCodeReader::ParseHotKeys(unsigned short& key, TShiftState)
{
    const std::string where = Where(this, "::ParseHotKeys");
    return GuardedBy(Utility, where.c_str(), [&] {
        TConfiguration& s = *Configuration;
        if (!s.Enable || s.Codes.empty())
            return;
        const std::size_t length = static_cast<std::size_t>(Traits.Length);
        // Codes changed since the last key end the entry under way.
        s.Prepare();
        const auto fits = [&](std::size_t code, std::size_t at) {
            const std::string& text = s.spelled_[code];
            return text.size() > at && Fits(text[at], key, Traits.NumberPad);
        };
        std::vector<std::size_t> still;
        if (s.Position <= 0) {
            for (std::size_t i = 0; i < s.Codes.size(); ++i)
                if (fits(i, 0))
                    still.push_back(i);
            // A stray key that starts no code starts no entry either.
            if (still.empty())
                return;
            s.Position = 1;
        } else {
            const std::size_t at = static_cast<std::size_t>(s.Position - 1);
            for (std::size_t i : s.fitting_)
                if (fits(i, at))
                    still.push_back(i);
            // For the code 1212, the keys 1 1 2 1 2 are not accepted: the second 1 ends the entry,
            // the 2 starts none, and the last two keys are only the beginning of a new one.
            if (still.empty()) {
                // The key that broke the entry is not tried as a first key.
                s.fitting_.clear();
                s.Position = 0;
                s.Candidate = -1;
                return;
            }
        }
        s.fitting_ = std::move(still);
        // The list keeps ascending order, so of two codes with the same beginning the lower index
        // wins.
        s.Candidate = static_cast<int>(s.fitting_.front());
        ++s.Position;
        if (static_cast<std::size_t>(s.Position) > length)
            Accept(s.fitting_.front());
    });
}

void TCodeReader::Accept(std::size_t code)
{
    TConfiguration& s = *Configuration;
    s.Authenticated = true;
    // The code's number, never the code or its cipher text: the log is published.
    if (Utility->Log)
        Utility->Log->WriteRecord(std::string(Traits.LogText) + std::to_string(code + 1) + "]");
    // The entry is closed before Indicate runs, so whatever happens there, the next key starts
    // afresh. The index was passed by value and survives the clearing of the list it came from.
    s.Position = 0;
    s.Candidate = -1;
    s.fitting_.clear();
    Indicate();
}

void TCodeReader::Indicate()
{
    const std::string where = Where(this, "::Indicate");
    GuardedBy(Utility, where.c_str(), [&] {
        TEngineLink* engine = Utility->Engine;
        if (!engine)
            throw Exception("No engine");
        // Read once, before anything is switched: the signal and the command to all copies both
        // rest on the state being left.
        const bool running = engine->Running();
        TOutputPorts* outputs = engine->OutputPorts();
        if (outputs && outputs->Configuration) {
            TOutputPorts::TConfiguration& out = *outputs->Configuration;
            // The line and the sound are decided separately; each needs the outputs, its own
            // klaxon switch and its indicator switch. The line must be 0 to 7, the sound an
            // existing regular file.
            const bool line = out.EnableOutputs && out.EnableKlaxon && out.EnableKlaxonIndicator && out.KlaxonLine >= 0 &&
                              out.KlaxonLine <= 7;
            const bool sound = out.EnableOutputs && out.EnableKlaxonWav && out.EnableKlaxonWavIndicator &&
                               IsRegularFile(out.KlaxonWavFile);
            // Through the outputs, which leave a sounding siren or panic alone.
            if (line || sound)
                out.Indicate(line, sound, running);
        }
        // All copies get one explicit target, the opposite of this copy's state, so mixed copies
        // end up alike instead of each being reversed.
        if (Configuration->EnableStartStopAll && CountCopies() > 1)
            engine->StartStopAllCopies(!running);
        else
            engine->StartStopSystem();
    });
}
