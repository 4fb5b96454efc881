#include "notify/email.h"

#include "runtime/list_snapshot.h"
#include "runtime/settings_file.h"
#include "notify/email_receiver.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TEmail::TConfiguration::TConfiguration(TEmail* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TEmail::TConfiguration::~TConfiguration()
{
}

void TEmail::TConfiguration::Initialise()
{
    NotifyByEmail = false;
    AttachAllImages = false;
    EmailReceivers.clear();
    EmailReceiverIndex = -1;
}

bool TEmail::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TEmail::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        NotifyByEmail = file->ReadBool("Email", "Notify By Email", NotifyByEmail);
        AttachAllImages = file->ReadBool("Email", "Attach All Images", AttachAllImages);
    });
}

void TEmail::TConfiguration::SaveEmailReceivers()
{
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
        file->WriteBool("Email", "Notify By Email", NotifyByEmail);
        file->WriteBool("Email", "Attach All Images", AttachAllImages);
        SaveEmailReceivers();
    });
}

TEmail::TEmail(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TEmail::~TEmail() = default;

bool TEmail::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F6 switches "Notify By Email"; the engine then writes the section.
    if (key != vk::F1 + 5)
        return false;
    Configuration->NotifyByEmail = !Configuration->NotifyByEmail;
    return true;
}
