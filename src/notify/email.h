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
    // The texts that stand for "not entered": stored as the values themselves, read as empty by
    // whoever uses them.
    static constexpr const char* ServerPlaceholder = "Email Server URL...";
    static constexpr const char* UsernamePlaceholder = "Username...";
    static constexpr const char* PasswordPlaceholder = "Password...";
    static constexpr const char* DefaultFileNamePrefix = "Quorvane";
    static constexpr int DefaultPort = 25;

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
        bool RequireAuthentication = false;  // LOGIN authentication with the user name and password
        bool RequireSSL = false;  // TLS from the first byte (implicit TLS)
        // The images an alert carries: the single trigger image wins when both are on.
        bool AttachAllImages = false;
        bool AttachSingleImage = true;
        bool AttachAVIMovie = false;
        int EmailPort = DefaultPort;
        std::string EmailServer = ServerPlaceholder;
        std::string EmailUsername = UsernamePlaceholder;
        std::string EmailPassword = PasswordPlaceholder;
        std::string EmailFileNamePrefix = DefaultFileNamePrefix;
        // A PEM file of the authority that signed a private server's certificate, trusted besides
        // the system's store; empty: the system's store alone.
        std::string EmailCAFile;
        // The receivers, sorted by name ignoring case, each holding its position; the current
        // one's index ("Email Receiver Index"), -1 when there are none.
        std::vector<std::unique_ptr<TEmailReceiver>> EmailReceivers;
        int EmailReceiverIndex = -1;
        // The copies that Cancel returns to: taken when the page is filled and after each write.
        std::vector<std::unique_ptr<TEmailReceiver>> SavedEmailReceivers;
        int SavedEmailReceiverIndex = -1;
        void SaveEmailReceivers();
        void RestoreEmailReceivers();
        // Sorts the receivers by name and renumbers them; the index follows its receiver (0 when
        // it named none).
        void SortEmailReceivers();
        // The e-mail indicator of the status bar drawn from NotifyByEmail.
        void RefreshIndicator();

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

    // F6 switches "Notify By Email", shows the switch on the page, the indicator and the status
    // line; the engine then writes the section.
    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};

// The value of a text setting with its placeholder read as empty, trimmed.
std::string EmailSettingText(const std::string& value, const char* placeholder);
