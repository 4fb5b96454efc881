// TEmail: The e-mail module: alerts sent by SMTP with images, archives or a movie attached.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <memory>
#include <string>
#include <vector>

class IniFile;
class TEmailReceiver;
class TUtility;

class TEmail : public TCorvaModule
{
    TLifetimeNote note_{"TEmail"};

public:
    // Settings of section "Email".
    class TConfiguration
    {
    public:
        TConfiguration(TEmail* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TEmail* Owner;
        TUtility* Utility;
        bool NotifyByEmail = false;  // "Notify By Email": the e-mail action is on
        bool AttachAllImages = false;  // "Attach All Images": the images after the trigger go too
        // The receivers, sorted by name ignoring case, each holding its position; the current
        // one's index ("Email Receiver Index"), -1 when there are none.
        std::vector<std::unique_ptr<TEmailReceiver>> EmailReceivers;
        int EmailReceiverIndex = -1;
        // The copies that Cancel returns to: taken when the page is filled and after each write.
        std::vector<std::unique_ptr<TEmailReceiver>> SavedEmailReceivers;
        int SavedEmailReceiverIndex = -1;
        void SaveEmailReceivers();
        void RestoreEmailReceivers();

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // The receiver list of the page: every receiver's item and the current one's fields, or
        // the empty state.
        bool WriteReceiversToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TEmail(TUtility* utility);
    ~TEmail();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
