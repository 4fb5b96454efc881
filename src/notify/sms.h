// TSMS: The SMS and MMS module: alerts sent through HTTP SMS gateways.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <memory>
#include <string>
#include <vector>

class IniFile;
class TSMSGateway;
class TUtility;

class TSMS : public TCorvaModule
{
    TLifetimeNote note_{"TSMS"};

public:
    // Settings of section "SMS".
    class TConfiguration
    {
    public:
        TConfiguration(TSMS* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TSMS* Owner;
        TUtility* Utility;
        bool NotifyBySMS = false;  // "Notify By SMS": the SMS/MMS action is on
        // The gateways, sorted by name ignoring case, each holding its position; the current
        // one's index ("Gateway Index"), -1 when there are none.
        std::vector<std::unique_ptr<TSMSGateway>> Gateways;
        int GatewayIndex = -1;
        // The copies that Cancel returns to: taken when the page is filled and after each write.
        // A gateway's copy carries its own parameters and receivers; each gateway also keeps
        // copies of its lists with their selection.
        std::vector<std::unique_ptr<TSMSGateway>> SavedGateways;
        int SavedGatewayIndex = -1;
        void SaveGateways();
        // Puts the gateways, their lists and the three indexes back as the copies hold them.
        void RestoreGateways();
        // Sorts the gateways by name, GatewayIndex following its gateway.
        void SortGateways();
        // Draws the mobile action indicator from NotifyBySMS.
        void RefreshIndicator();
        // The current gateway, or null.
        TSMSGateway* CurrentGateway() const;

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // The gateway list of the page: every gateway's item and the current one's fields, or
        // the empty state.
        bool WriteGatewaysToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TSMS(TUtility* utility);
    ~TSMS();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
