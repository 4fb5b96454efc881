/*
 * Keeps the e-mail settings and moves them between memory and the settings file. Reading first
 * resets the settings to their defaults, which then serve as fallbacks for missing keys, and loads
 * numbered receivers until one is missing. The list is then sorted and renumbered, because a
 * receiver's position also names its keys in the file. Writing puts the settings and the receivers
 * into one edit and then renews the saved copy of the list that RestoreEmailReceivers goes back
 * to. The hot key flips the main switch in memory and passes the change to the engine for display.
 */
#include "notify/email.h"

#include "notify/email_receiver.h"
#include "runtime/engine_link.h"
#include "runtime/list_snapshot.h"
#include "runtime/settings_file.h"
#include "runtime/settings_range.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

namespace {

constexpr const char* Section = "Email";

}  // namespace

std::string EmailSettingText(const std::string& value, const char* placeholder)
{
    // Trimming comes first, so a placeholder with blanks around it still counts as empty. The
    // comparison is exact: "username..." in small letters is kept as a real value.
    const std::string text = TrimText(value);
    return text == placeholder ? std::string() : text;
}

TEmail::TConfiguration::TConfiguration(TEmail* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

// Empty, but it has to be defined here, where TEmailReceiver is a complete type. The header just
// declares that class, and the vectors of unique_ptr need its full definition to delete the
// receivers.
TEmail::TConfiguration::~TConfiguration()
{
}

void TEmail::TConfiguration::Initialise()
{
    NotifyByEmail = false;
    RequireAuthentication = false;
    RequireSSL = false;
    AttachAllImages = false;
    AttachSingleImage = true;
    AttachAVIMovie = false;
    EmailPort = DefaultPort;
    EmailServer = ServerPlaceholder;
    EmailUsername = UsernamePlaceholder;
    EmailPassword = PasswordPlaceholder;
    EmailFileNamePrefix = DefaultFileNamePrefix;
    EmailCAFile.clear();
    // The first receiver is the fallback when the file names none; ReadFromIniFile changes this to
    // -1 if the list turns out empty. The list itself is not touched here.
    EmailReceiverIndex = 0;
}

void TEmail::TConfiguration::RefreshIndicator()
{
    // Without a utility or an engine the call does nothing.
    if (Utility && Utility->Engine)
        Utility->Engine->SetActionIndicator(TActionIndicator::Email, false);
}

void TEmail::TConfiguration::SortEmailReceivers()
{
    // The numbering matters for the file as well: TEmailReceiver builds its key names from Index,
    // so two receivers with the same Index would write over each other.
    SortAndRenumber(EmailReceivers, &TEmailReceiver::Name, &TEmailReceiver::Index, EmailReceiverIndex);
}

bool TEmail::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TEmail::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        // Without this reset, a key missing from the file would keep the value of an earlier read
        // instead of its default.
        Initialise();
        const IniFile::Snapshot s = file->Read();
        NotifyByEmail = s.ReadBool(Section, "Notify By Email", NotifyByEmail);
        EmailServer = s.ReadString(Section, "Email Server", EmailServer);
        // 0 stands for the default port.
        EmailPort = InRangeOrDefault(s.ReadInteger(Section, "Email Port", EmailPort), Utility, "Email Port", EmailPort, 0,
                                     65535);
        EmailUsername = s.ReadString(Section, "Email Username", EmailUsername);
        // A missing password, or one that no longer deciphers, is no password.
        const std::string password = s.ReadString(Section, "Email Password", "");
        EmailPassword = password.empty() ? std::string() : Utility->DecryptString(password);
        // The placeholder goes back in so that "no password" looks the same as after Initialise,
        // and EmailSettingText reads it as empty.
        if (EmailPassword.empty())
            EmailPassword = PasswordPlaceholder;
        RequireAuthentication = s.ReadBool(Section, "Require Authentication", RequireAuthentication);
        RequireSSL = s.ReadBool(Section, "Require SSL", RequireSSL);
        AttachSingleImage = s.ReadBool(Section, "Attach Single Image", AttachSingleImage);
        AttachAllImages = s.ReadBool(Section, "Attach All Images", AttachAllImages);
        AttachAVIMovie = s.ReadBool(Section, "Attach AVI Movie", AttachAVIMovie);
        EmailFileNamePrefix = s.ReadString(Section, "Email File Name Prefix", EmailFileNamePrefix);
        EmailReceiverIndex = s.ReadInteger(Section, "Email Receiver Index", EmailReceiverIndex);
        EmailCAFile = s.ReadString(Section, "Email CA File", EmailCAFile);

        // Receivers up to the first one missing.
        EmailReceivers.clear();
        for (int number = 0;; ++number) {
            auto receiver = std::make_unique<TEmailReceiver>(Utility, this, number);
            // The number given to the constructor selects the keys to read. With receivers 1, 2
            // and 4 in the file, the loop ends at the missing 3 and 4 is not loaded.
            if (!receiver->ReadFromIniFile(s))
                break;
            EmailReceivers.push_back(std::move(receiver));
        }
        // The file keeps the index as a position of the sorted list.
        if (EmailReceivers.empty())
            EmailReceiverIndex = -1;
        else
            SortEmailReceivers();
        RefreshIndicator();
    });
}

void TEmail::TConfiguration::SaveEmailReceivers()
{
    // The index is a position in this list, so the two are saved and restored together.
    TakeListSnapshot(EmailReceivers, EmailReceiverIndex, SavedEmailReceivers, SavedEmailReceiverIndex);
}

void TEmail::TConfiguration::RestoreEmailReceivers()
{
    RestoreListSnapshot(EmailReceivers, EmailReceiverIndex, SavedEmailReceivers, SavedEmailReceiverIndex);
}

bool TEmail::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TEmail::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->Edit([&](IniFile::Snapshot& s) {
            s.WriteBool(Section, "Notify By Email", NotifyByEmail);
            s.WriteString(Section, "Email Server", EmailServer);
            s.WriteInteger(Section, "Email Port", EmailPort);
            s.WriteString(Section, "Email Username", EmailUsername);
            // With no password entered, it is the placeholder that gets encrypted and stored.
            s.WriteString(Section, "Email Password", Utility->EncryptString(EmailPassword));
            s.WriteBool(Section, "Require Authentication", RequireAuthentication);
            s.WriteBool(Section, "Require SSL", RequireSSL);
            s.WriteBool(Section, "Attach Single Image", AttachSingleImage);
            s.WriteBool(Section, "Attach All Images", AttachAllImages);
            s.WriteBool(Section, "Attach AVI Movie", AttachAVIMovie);
            s.WriteString(Section, "Email File Name Prefix", EmailFileNamePrefix);
            s.WriteInteger(Section, "Email Receiver Index", EmailReceiverIndex);
            s.WriteString(Section, "Email CA File", EmailCAFile);
            for (const auto& receiver : EmailReceivers)
                receiver->WriteToIniFile(s);
        });
        // Comes after the edit: if that throws, this line is not reached and the saved copy stays
        // at its earlier state.
        SaveEmailReceivers();
    });
}

// The configuration receives this while TEmail is still being built, so its constructor may store
// the pointer but must not call through it.
TEmail::TEmail(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TEmail::~TEmail() = default;

bool TEmail::ParseHotKeys(unsigned short& key, TShiftState)
{
    // The shift state is ignored, so the key works with or without modifiers. Other keys return
    // false and change nothing.
    if (key != vk::F1 + 5)
        return false;
    Configuration->NotifyByEmail = !Configuration->NotifyByEmail;
    // The switch has already been flipped in memory; without an engine it is simply not shown
    // anywhere.
    if (TEngineLink* engine = Utility ? Utility->Engine : nullptr) {
        engine->WriteModuleToPanel(TModulePanel::Email);
        engine->SetActionIndicator(TActionIndicator::Email, false);
        engine->SetStatusMessage(true, std::string("Email ") + (Configuration->NotifyByEmail ? "ON" : "OFF"), 5);
    }
    return true;
}
