// The engine's settings on the general, network and status pages: filled from the engine and read
// back, with the placeholders, masks and clamps; what lives outside the file is stored by the write.
#include "config_fixture.h"

#include "engine/corva_configuration_steps.h"
#include "platform/date_time.h"
#include "platform/file_modes.h"
#include "runtime/net/http_client.h"
#include "runtime/shared/log.h"

#include <filesystem>

namespace {

using enginetest::ConfigTest;

class PagesTest : public ConfigTest
{
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        BuildInstance(1);
        engine->IniFile = Data("Quorvane.ini");
        ASSERT_TRUE(engine->ReadFromIniFile());
    }
};

TEST_F(PagesTest, TheBackupListNamesTheBackupsThatExist)
{
    struct Case
    {
        std::vector<int> backups;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {"Previous", "2nd Last", "3rd Last", "4th last", "5th last", "6th last", "7th last", "8th last", "9th last",
          "10th last"}},
        {{2, 5}, {"2nd Last", "5th last"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        for (int n = 1; n <= 10; ++n)
            std::filesystem::remove(engine->BackupIniFileName(n));
        for (int n : c.backups)
            qvtest::WriteFile(engine->BackupIniFileName(n), "[General]\r\n");
        ASSERT_TRUE(engine->WriteConfigurationToPanel());
        EXPECT_EQ(form->ConfigVersionComboBox->Items(), c.labels);
        EXPECT_EQ(form->ConfigVersionComboBox->Enabled(), !c.labels.empty());
        EXPECT_EQ(form->ConfigVersionButton->Enabled(), !c.labels.empty());
        if (!c.labels.empty()) {
            EXPECT_EQ(form->ConfigVersionComboBox->Text(), c.labels.front());
        }
    }
    EXPECT_FALSE(engine->FillingPages);
}

TEST_F(PagesTest, PlaceholdersShowUnmaskedAndValuesMasked)
{
    engine->WindowTitle = "";
    engine->ConfigurationPassword = "abc";
    engine->WindowsPassword = "Password...";
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    EXPECT_EQ(form->WindowTitleEdit->Text(), "Window Title...");
    EXPECT_EQ(form->ConfigPasswordEdit->Text(), "abc");
    EXPECT_EQ(form->ConfigPasswordEdit->PasswordChar(), '*');
    EXPECT_EQ(form->WindowsPasswordEdit->PasswordChar(), '\0');

    engine->ConfigurationPassword = "";
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    EXPECT_EQ(form->ConfigPasswordEdit->Text(), "Password...");
    EXPECT_EQ(form->ConfigPasswordEdit->PasswordChar(), '\0');

    // Saving the page untouched gives the empty title and the versioned caption again.
    ASSERT_TRUE(engine->ReadConfigurationFromPanel());
    EXPECT_EQ(engine->WindowTitle, "");
    EXPECT_EQ(engine->ConfigurationPassword, "");
    EXPECT_EQ(form->Caption(), engine->VersionedDefaultTitle());
    EXPECT_EQ(form->Caption().rfind("Quorvane Security System v", 0), 0u);
    EXPECT_EQ(form->TitleLabel->Caption(), form->Caption());
    EXPECT_EQ(form->Title1->Caption(), "Quorvane v" + hub->FileVersion.Text());
    EXPECT_EQ(form->JvTrayIcon->Hint(), "");

    form->WindowTitleEdit->SetText("  Front door  ");
    ASSERT_TRUE(engine->ReadConfigurationFromPanel());
    EXPECT_EQ(engine->WindowTitle, "Front door");
    EXPECT_EQ(form->Caption(), "Front door");
    EXPECT_EQ(form->Title1->Caption(), "Front door");
    EXPECT_EQ(form->JvTrayIcon->Hint(), "Front door");
    // The log names the copy by its title under the slot it holds at the time of each record: a
    // swap of tiled windows changes the slot while the title stays.
    hub->Log->WriteRecord("Titled");
    hub->InstanceId = 4;
    hub->Log->WriteRecord("Swapped");
    EXPECT_NE(LogText().find("  1: Front door - Titled\r\n"), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("  4: Front door - Swapped\r\n"), std::string::npos) << LogText();
}

TEST_F(PagesTest, TheAddressIsCleanedAndTheDaysAddUp)
{
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    form->InternetCheckAddressEdit->SetText("HTTP://www.Example.org\\status\\page\\\\");
    form->RebootMondayCheckBox->SetChecked(true);
    form->RebootSundayCheckBox->SetChecked(true);
    form->InternetCheckPingCheckBox->SetChecked(true);
    ASSERT_TRUE(engine->ReadConfigurationFromPanel());
    EXPECT_EQ(engine->InternetCheckAddress, "www.Example.org/status/page");
    EXPECT_EQ(engine->RebootDaysOfWeek, 65);
    EXPECT_EQ(engine->ConnectionCheckType, 2);

    // And back: the bits tick their boxes.
    engine->RebootDaysOfWeek = 2 | 16;
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    EXPECT_TRUE(form->RebootTuesdayCheckBox->Checked());
    EXPECT_TRUE(form->RebootFridayCheckBox->Checked());
    EXPECT_FALSE(form->RebootMondayCheckBox->Checked());
}

TEST_F(PagesTest, ClampsShowInTheEditsAsTheyAreMeant)
{
    struct Case
    {
        const char* cpu;
        const char* alerts;
        const char* period;
        double cpuValue;
        const char* cpuShown;
        int alertsValue;
        const char* alertsShown;
        int periodValue;
        const char* periodShown;
    };
    const std::vector<Case> cases = {
        {"95", "150", "0", 90.0, "90.0", 99, "150", 1, "1"},
        {"-5", "7", "150", 10.0, "10.0", 7, "7", 99, "99"},
        {"12.5", "", "5", 12.5, "12.5", 0, "", 5, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu);
        ASSERT_TRUE(engine->WriteConfigurationToPanel());
        form->MaxCpuUsageEdit->SetText(c.cpu);
        form->MaxAlertsEdit->SetText(c.alerts);
        form->MaxAlertsPeriodEdit->SetText(c.period);
        ASSERT_TRUE(engine->ReadConfigurationFromPanel());
        EXPECT_DOUBLE_EQ(engine->MaxCpuUsage, c.cpuValue);
        EXPECT_EQ(form->MaxCpuUsageEdit->Text(), c.cpuShown);
        EXPECT_EQ(engine->MaxAlerts, c.alertsValue);
        EXPECT_EQ(form->MaxAlertsEdit->Text(), c.alertsShown);
        EXPECT_EQ(engine->MaxAlertsPeriod, c.periodValue);
        EXPECT_EQ(form->MaxAlertsPeriodEdit->Text(), c.periodShown);
    }
}

// Reading the pages stores nothing outside the settings: the kiosk keys, the shell's restart switch
// and the last reboot time reach the state file and the configuration file with the write that
// follows a good read, so a read or a write that fails leaves them as they were.
TEST_F(PagesTest, AnEmptyPortIsReportedAndNothingIsStoredBeforeTheWrite)
{
    engine->WindowTitle = "Saved title";
    ASSERT_TRUE(engine->WriteToIniFile());
    const std::string file = qvtest::ReadFile(engine->IniFile);
    const auto stateKey = [&](const char* key) {
        bool on = false;
        hub->ReadStateBool("Application", key, on, false);
        return on;
    };

    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    form->WindowTitleEdit->SetText("Typed title");
    form->KioskOnStartupCheckBox->SetChecked(true);
    form->KioskModeButton->Tag = 1;
    // A reboot tick stands only for a start at log-on with a user name.
    form->RunAtStartupCheckBox->SetChecked(true);
    form->WindowsUsernameEdit->SetText("operator");
    form->RebootCheckBox->SetChecked(true);
    form->HTTPProxyPortEdit->SetText("");
    const TDateTime now = EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 8);
    SetClockForTesting([now] { return now; });
    EXPECT_FALSE(engine->ReadConfigurationFromPanel());
    SetClockForTesting({});

    EXPECT_NE(LogText().find("TCorvaForm::TCorva::ReadConfigurationFromPanel: "), std::string::npos);
    // Taken into the settings, stored nowhere.
    EXPECT_TRUE(engine->KioskOnStartup);
    EXPECT_TRUE(engine->KioskMode);
    EXPECT_EQ(engine->LastRebootTime, now);
    EXPECT_FALSE(stateKey("Kiosk On Startup"));
    EXPECT_FALSE(stateKey("Kiosk Mode"));
    EXPECT_EQ(qvtest::ReadFile(engine->IniFile), file);
    EXPECT_EQ(Mode(engine->IniFile), 0400u);

    // The write stores them.
    engine->RunAtStartup = false;  // no start with the session written from a test
    ASSERT_TRUE(engine->WriteToIniFile());
    EXPECT_TRUE(stateKey("Kiosk On Startup"));
    EXPECT_TRUE(stateKey("Kiosk Mode"));
    EXPECT_EQ(IniFile(engine->IniFile).ReadString("General", "Last Reboot Time", ""), "2026-03-04 05:06:07.008");
    EXPECT_NE(qvtest::ReadFile(Data("QuorvaneRegistry.reg")).find("\"AutoRestartShell\"=dword:00000000"),
              std::string::npos)
        << qvtest::ReadFile(Data("QuorvaneRegistry.reg"));
}

TEST_F(PagesTest, TheProxyOfThePageReachesTheClientAndTheEditsFollowTheSwitch)
{
    engine->UseHttpProxy = false;
    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    EXPECT_FALSE(form->HTTPProxyServerEdit->Enabled());
    EXPECT_FALSE(form->HTTPProxyPasswordEdit->Enabled());
    form->HTTPProxyServerCheckBox->SetChecked(true);
    form->HTTPProxyBasicAuthCheckBox->SetChecked(true);
    form->HTTPProxyServerEdit->SetText("proxy.local");
    form->HTTPProxyPortEdit->SetText("3128");
    form->HTTPProxyUsernameEdit->SetText("Username...");  // the placeholder is no user
    ASSERT_TRUE(engine->ReadConfigurationFromPanel());
    EXPECT_EQ(hub->HttpClient->Proxy, "proxy.local");
    EXPECT_EQ(hub->HttpClient->ProxyPort, "3128");
    EXPECT_EQ(hub->HttpClient->ProxyUsername, "");
    EXPECT_EQ(hub->HttpClient->ProxyAuth, TProxyAuth::None);

    ASSERT_TRUE(engine->WriteConfigurationToPanel());
    EXPECT_TRUE(form->HTTPProxyServerEdit->Enabled());
}

} // namespace
