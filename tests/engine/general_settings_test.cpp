// Reading and writing the general settings and the whole configuration file: defaults, clamps,
// the round trip of every key, the write that keeps the old file until the new one is whole, and
// a process killed in the middle of it.
#include "config_fixture.h"

#include "engine/corva_configuration_steps.h"
#include "platform/file_modes.h"
#include "runtime/net/http_client.h"

#include <filesystem>
#include <set>

namespace {

using enginetest::ConfigTest;

// Checks how the engine's configuration travels between its fields, the configuration file and the
// hub. Tests put a file in place or let the engine create one, read or write it through the
// engine, then look at the fields, the raw keys and the folder. Writing announces named steps to a
// hook, and tests use these to watch the order, to throw at a chosen point, or to have a helper
// process die there. The hooks belong to the whole process and not to one engine, so they have to
// be cleared after each test.
class GeneralSettingsTest : public ConfigTest
{
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        BuildInstance(1);
        // Set after the instance is built, since the path is a field of that engine.
        engine->IniFile = Data("Quorvane.ini");
    }
    void TearDown() override
    {
        // Hooks may hold references to a test's local variables, so they go before the base
        // teardown gets a chance to reach them.
        TCorvaForm::TCorva::SetConfigurationStepHookForTesting({});
        SetFileModeFaultHook({});
        ConfigTest::TearDown();
    }
    void WriteIni(const std::string& text)
    {
        // The engine leaves its file read-only (mode 0400), so the attributes have to be lifted
        // before a test can replace the text.
        SetFileNormal(engine->IniFile);
        qvtest::WriteFile(engine->IniFile, text);
    }
    std::string Key(const std::string& key) const
    {
        // The default is a text no setting uses, which tells an absent key from one that is
        // present but empty.
        return IniFile(engine->IniFile).ReadString("General", key, "<missing>");
    }
    std::set<std::string> FolderEntries() const
    {
        std::set<std::string> names;
        // Keeps only names tied to the write: the file itself, its backups such as
        // Quorvane.ini.bak1, and the _Old_ and _New_ files. Anything else in the folder, such as
        // the log, cannot upset a comparison.
        for (const auto& entry : std::filesystem::directory_iterator(Data("")))
            if (entry.path().filename().string().find("Quorvane.ini") != std::string::npos ||
                entry.path().filename().string().find("_Old_") != std::string::npos ||
                entry.path().filename().string().find("_New_") != std::string::npos)
                names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(GeneralSettingsTest, AMissingFileIsCreatedAndEveryFieldTakesItsDefault)
{
    // A value that is not the default, to show that reading a missing file resets the fields and
    // does not merely leave them alone.
    engine->ConnectionCheckPeriod = 77;
    ASSERT_TRUE(engine->ReadFromIniFile());
    EXPECT_TRUE(std::filesystem::exists(engine->IniFile));
    EXPECT_EQ(engine->WindowTitle, "Quorvane Security System");
    EXPECT_TRUE(engine->USDateFormat);
    EXPECT_TRUE(engine->HttpProxyBasicAuth);
    EXPECT_EQ(engine->ConnectionCheckPeriod, 3);
    EXPECT_EQ(engine->ConnectionCheckFails, 3);
    EXPECT_EQ(engine->HttpProxyPort, 8080);
    EXPECT_EQ(engine->InternetCheckAddress, "Server Address...");
    EXPECT_EQ(engine->HttpProxyServer, "HTTP Proxy Server...");
    EXPECT_EQ(engine->FtpListTimeout, 180000);
    EXPECT_EQ(engine->EmailSendTimeout, 600000);
    EXPECT_EQ(engine->MaxPlayerImages, 10000000);
    EXPECT_EQ(engine->MaxAlertsPeriod, 1);
    EXPECT_EQ(engine->MaxCpuUsage, 50.0);
    // A missing protected key leaves the field empty, not its placeholder.
    EXPECT_EQ(engine->WindowsPassword, "");
    EXPECT_EQ(engine->HttpProxyUsername, "");
}

TEST_F(GeneralSettingsTest, EveryGeneralKeyReadsBackAsWritten)
{
    // Starts from the defaults, so what is assigned below stands out from them.
    ASSERT_TRUE(engine->ReadFromIniFile());
    auto& e = *engine;
    e.FirstRun = e.HeapAdjusted = e.HelpAuthoring = e.Stripped = true;
    e.LastUpdateCheck = 46000.123456789;
    e.WindowTitle = "Front door";
    e.ConfigurationPassword = "abc";
    // This flag lives on the hub and not on the engine, yet it is saved and read with the general
    // settings.
    hub->OfferErrorReports = true;
    e.USDateFormat = false;
    e.CheckForUpdates = e.LockOnTrigger = e.MinimizeToTray = e.MinimizeAtStartup = e.TileOnStartup = true;
    e.MaxPlayerImages = 500;
    e.MaxImageDelta = 4;
    // The ten time-outs get 1000 to 1009 in list order, so EmailConnectTimeout holds 1000 and
    // FtpReceiveTimeout, the tenth, holds 1009 when the file is read back.
    int timeout = 1000;
    for (int* field : {&e.EmailConnectTimeout, &e.EmailSendTimeout, &e.FtpConnectTimeout, &e.FtpDeleteTimeout,
                       &e.FtpPwdTimeout, &e.FtpChdirTimeout, &e.FtpListTimeout, &e.FtpSizeTimeout,
                       &e.FtpSendTimeout, &e.FtpReceiveTimeout})
        *field = timeout++;
    e.NotifyOnStart = e.NotifyOnStop = e.NotifyBySMS = e.NotifyByEmail = e.NotifyOnConnect = true;
    e.ConnectionCheckType = 2;
    e.ConnectionCheckPeriod = 9;
    e.ConnectionCheckFails = 5;
    e.InternetCheckAddress = "example.org/check";
    e.RunAtStartup = e.StartAtStartup = e.LockOnStartup = e.PreserveStatusAfterReboot = e.RebootEnabled = true;
    e.WindowsUsername = "operator";
    e.WindowsPassword = "s3cret";
    e.RebootTime = 0.75;
    e.LastRebootTime = 46001.5;
    e.RebootDaysOfWeek = 65;
    e.UseHttpProxy = true;
    e.HttpProxyBasicAuth = false;
    e.HttpProxyPort = 3128;
    e.HttpProxyServer = "proxy.local";
    e.HttpProxyUsername = "pu";
    e.HttpProxyPassword = "pp";
    e.UseFtpProxy = true;
    e.FtpProxyPort = 2121;
    e.FtpProxyServer = "ftp.proxy";
    e.FtpProxyUsername = "fu";
    e.FtpProxyPassword = "fp";
    e.MaxCpuUsage = 33.3;
    e.MaxAlerts = 12;
    e.MaxAlertsPeriod = 24;
    e.HelpDeskServer = "help.example.org:8443";
    ASSERT_TRUE(e.WriteToIniFile());

    // Secrets never stand in the file in clear.
    const std::string text = qvtest::ReadFile(e.IniFile);
    // The two-letter passwords are searched for with the equals sign in front, because such short
    // texts could turn up by chance inside other words.
    for (const char* secret : {"s3cret", "operator", "abc", "=pp", "=fp"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;

    // Both fields are spoilt after the write, so the values checked below must have come from the
    // file.
    e.Stripped = false;
    e.MaxCpuUsage = 0;
    ASSERT_TRUE(e.ReadFromIniFile());
    EXPECT_TRUE(e.FirstRun && e.HeapAdjusted && e.HelpAuthoring && e.Stripped);
    // Times are counted in days, so 1.0 / 86400000 is one millisecond and the tolerance is one and
    // a half. The fraction .123456789 of a day is 10666.6665696 seconds, which does not fall on a
    // whole millisecond.
    EXPECT_NEAR(e.LastUpdateCheck, 46000.123456789, 1.0 / 86400000 * 1.5);
    EXPECT_EQ(e.WindowTitle, "Front door");
    EXPECT_EQ(e.ConfigurationPassword, "abc");
    EXPECT_TRUE(hub->OfferErrorReports);
    EXPECT_FALSE(e.USDateFormat);
    EXPECT_TRUE(e.CheckForUpdates && e.LockOnTrigger && e.MinimizeToTray && e.MinimizeAtStartup && e.TileOnStartup);
    EXPECT_EQ(e.MaxPlayerImages, 500);
    EXPECT_EQ(e.MaxImageDelta, 4);
    EXPECT_EQ(e.EmailConnectTimeout, 1000);
    EXPECT_EQ(e.FtpReceiveTimeout, 1009);
    EXPECT_TRUE(e.NotifyOnStart && e.NotifyOnStop && e.NotifyBySMS && e.NotifyByEmail && e.NotifyOnConnect);
    EXPECT_EQ(e.ConnectionCheckType, 2);
    EXPECT_EQ(e.ConnectionCheckPeriod, 9);
    EXPECT_EQ(e.ConnectionCheckFails, 5);
    EXPECT_EQ(e.InternetCheckAddress, "example.org/check");
    EXPECT_TRUE(e.RunAtStartup && e.StartAtStartup && e.LockOnStartup && e.PreserveStatusAfterReboot && e.RebootEnabled);
    EXPECT_EQ(e.WindowsUsername, "operator");
    EXPECT_EQ(e.WindowsPassword, "s3cret");
    // 0.75 of a day is 18:00 and .5 is 12:00, both exact in binary, so these two times can be
    // compared without a tolerance.
    EXPECT_DOUBLE_EQ(e.RebootTime, 0.75);
    EXPECT_DOUBLE_EQ(e.LastRebootTime, 46001.5);
    EXPECT_EQ(e.RebootDaysOfWeek, 65);
    EXPECT_TRUE(e.UseHttpProxy);
    EXPECT_FALSE(e.HttpProxyBasicAuth);
    EXPECT_EQ(e.HttpProxyPort, 3128);
    EXPECT_EQ(e.HttpProxyServer, "proxy.local");
    EXPECT_EQ(e.HttpProxyUsername, "pu");
    EXPECT_EQ(e.HttpProxyPassword, "pp");
    EXPECT_TRUE(e.UseFtpProxy);
    EXPECT_EQ(e.FtpProxyPort, 2121);
    EXPECT_EQ(e.FtpProxyServer, "ftp.proxy");
    EXPECT_EQ(e.FtpProxyUsername, "fu");
    EXPECT_EQ(e.FtpProxyPassword, "fp");
    // 33.3 survives unchanged because it has a single decimal, which is as much as the file keeps.
    EXPECT_DOUBLE_EQ(e.MaxCpuUsage, 33.3);
    EXPECT_EQ(e.MaxAlerts, 12);
    EXPECT_EQ(e.MaxAlertsPeriod, 24);
    EXPECT_EQ(e.HelpDeskServer, "help.example.org:8443");
    // Tickets and error reports go to the server of the file.
    EXPECT_EQ(hub->HelpDeskHost, "help.example.org:8443");
    // The proxy reached the main thread's client.
    EXPECT_EQ(hub->HttpClient->Proxy, "proxy.local");
    EXPECT_EQ(hub->HttpClient->ProxyPort, "3128");
    EXPECT_EQ(hub->HttpClient->ProxyUsername, "pu");
    EXPECT_EQ(hub->HttpClient->ProxyPassword, "pp");
    // Basic authentication was switched off above, and with a proxy in use the client then falls
    // to NTLM.
    EXPECT_EQ(hub->HttpClient->ProxyAuth, TProxyAuth::Ntlm);
}

// One faulty or extreme entry of the file and what the engine must make of it. The check receives
// the engine after a successful read.
struct EdgeCase
{
    const char* why;
    // Placed directly under the section header with a line end added after it, so a case holds
    // only the key and its value.
    const char* lines;  // of section "General"
    std::function<void(const TCorvaForm::TCorva&)> check;
};

TEST_F(GeneralSettingsTest, EdgeCasesOfTheFileAreBroughtIntoRange)
{
    // Bad values are corrected and the read still succeeds: a CPU limit of 95 becomes 90, -1
    // becomes 10, and an alert period of 150 becomes 99. Text that is no number leaves the CPU
    // limit as it was, whereas an unreadable date falls back to 0.
    const std::vector<EdgeCase> cases = {
        {"a time-out of 0 is its default", "FTP List Timeout=0",
         [](const auto& e) { EXPECT_EQ(e.FtpListTimeout, 180000); }},
        {"CPU above 90", "Max CPU Usage=95", [](const auto& e) { EXPECT_DOUBLE_EQ(e.MaxCpuUsage, 90.0); }},
        {"CPU below 0", "Max CPU Usage=-1", [](const auto& e) { EXPECT_DOUBLE_EQ(e.MaxCpuUsage, 10.0); }},
        {"CPU not a number keeps the current value", "Max CPU Usage=lots",
         [](const auto& e) { EXPECT_DOUBLE_EQ(e.MaxCpuUsage, 50.0); }},
        {"alert period 0", "Max Alerts Period=0", [](const auto& e) { EXPECT_EQ(e.MaxAlertsPeriod, 1); }},
        {"alert period above 99", "Max Alerts Period=150", [](const auto& e) { EXPECT_EQ(e.MaxAlertsPeriod, 99); }},
        {"alerts above 99", "Max Alerts=150", [](const auto& e) { EXPECT_EQ(e.MaxAlerts, 99); }},
        {"failed checks", "Max Connection Fails=5", [](const auto& e) { EXPECT_EQ(e.ConnectionCheckFails, 5); }},
        {"a date that does not parse is the default", "Last Reboot Time=someday",
         [](const auto& e) { EXPECT_EQ(e.LastRebootTime, 0.0); }},
    };
    for (const EdgeCase& edge : cases) {
        SCOPED_TRACE(edge.why);
        // Needed because the "lots" case keeps the current value: the case before it leaves 10,
        // and without this reset the expected 50 would not be there.
        engine->MaxCpuUsage = 50.0;
        WriteIni(std::string("[General]\r\n") + edge.lines + "\r\n");
        ASSERT_TRUE(engine->ReadFromIniFile());
        edge.check(*engine);
    }
}

TEST_F(GeneralSettingsTest, DefaultsAreElidedAndTheRealIsWrittenToOneDecimal)
{
    WriteIni("[General]\r\nFTP List Timeout=0\r\nMax Image Delta=10\r\nMax CPU Usage=12.34\r\n");
    ASSERT_TRUE(engine->ReadFromIniFile());
    ASSERT_TRUE(engine->WriteToIniFile());
    // The 0 in the file was read as 180000, which is the default, so the writer leaves the key
    // out. Max Image Delta=10 vanishes for the same reason.
    EXPECT_EQ(Key("FTP List Timeout"), "<missing>");
    EXPECT_EQ(Key("Max Image Delta"), "<missing>");
    EXPECT_EQ(Key("Max Player Images"), "<missing>");
    // 12.34 is read in full and cut to one decimal only when it is written.
    EXPECT_EQ(Key("Max CPU Usage"), "12.3");
}

TEST_F(GeneralSettingsTest, WithTheProxyOffTheClientGoesDirect)
{
    WriteIni("[General]\r\nUse HTTP Proxy Server=0\r\nHTTP Proxy Server=proxy.local\r\nHTTP Proxy Port=3128\r\n");
    // Put there to prove that the read clears the client's old proxy and does not just skip it
    // when the proxy is off.
    hub->HttpClient->Proxy = "stale";
    ASSERT_TRUE(engine->ReadFromIniFile());
    EXPECT_EQ(hub->HttpClient->Proxy, "");
    // The client gets the default port, not the 3128 of the file, because the file's proxy values
    // do not count while the proxy is off.
    EXPECT_EQ(hub->HttpClient->ProxyPort, "8080");
    EXPECT_EQ(hub->HttpClient->ProxyUsername, "");
    EXPECT_EQ(hub->HttpClient->ProxyPassword, "");
    EXPECT_EQ(hub->HttpClient->ProxyAuth, TProxyAuth::None);
}

TEST_F(GeneralSettingsTest, TheOldFileStandsAsideDuringTheWriteAndOnlyTheFileAndItsBackupsRemain)
{
    // A file has to exist before the watched write, or there would be no old one to move aside.
    ASSERT_TRUE(engine->ReadFromIniFile());
    ASSERT_TRUE(engine->WriteToIniFile());
    std::vector<std::string> seen;
    const std::string old = Data("_Old_Quorvane.ini");
    TCorvaForm::TCorva::SetConfigurationStepHookForTesting([&](const std::string& step) {
        // A step is recorded only if the old file is present under its _Old_ name at that moment,
        // so the list below proves both the order of the steps and that the old file is still kept
        // at the last of them. The prefix test leaves out steps of other kinds, such as
        // "backup:copy".
        if (step.rfind("write:", 0) == 0 && std::filesystem::exists(old))
            seen.push_back(step);
    });
    engine->WindowTitle = "Changed";
    ASSERT_TRUE(engine->WriteToIniFile());
    EXPECT_EQ(seen, (std::vector<std::string>{"write:renamed", "write:general", "write:modules", "write:replaced"}));
    // The temporary names are gone once the write returns, and repeated writes have left a single
    // backup.
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"Quorvane.ini", "Quorvane.ini.bak1"}));
    // Owner read only: the new file gets the protection back after it takes over the name.
    EXPECT_EQ(Mode(engine->IniFile), 0400u);
    // The file holds "General" first and every module's sections after it.
    std::vector<std::string> sections;
    IniFile(engine->IniFile).ReadSections(sections);
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections.front(), "General");
}

TEST_F(GeneralSettingsTest, AFailedWriteLeavesTheOldFileByteForByte)
{
    engine->WindowTitle = "Original";
    ASSERT_TRUE(engine->WriteToIniFile());
    // Taken from the disk after a good write, as the exact bytes each failed write has to leave
    // behind.
    const std::string before = qvtest::ReadFile(engine->IniFile);
    for (const char* failing : {"write:renamed", "write:general", "write:modules", "write:replaced"}) {
        SCOPED_TRACE(failing);
        const std::string step = failing;
        // The step name is captured by value because the hook stays installed after this pass of
        // the loop, when the local string is gone.
        TCorvaForm::TCorva::SetConfigurationStepHookForTesting([step](const std::string& reached) {
            // Throwing here stands in for a failure at that point. Even at "write:replaced", the
            // last step, the old content has to come back under its name.
            if (reached == step)
                throw Exception("injected");
        });
        // Differs from the saved title, so any trace of the abandoned write would change the bytes
        // compared below.
        engine->WindowTitle = "Lost";
        EXPECT_FALSE(engine->WriteToIniFile());
        EXPECT_EQ(qvtest::ReadFile(engine->IniFile), before);
        EXPECT_EQ(Mode(engine->IniFile), 0400u);
        EXPECT_EQ(FolderEntries(), (std::set<std::string>{"Quorvane.ini", "Quorvane.ini.bak1"}));
    }
    // Removed so that the next failure can come only from the file's attributes.
    TCorvaForm::TCorva::SetConfigurationStepHookForTesting({});
    EXPECT_NE(LogText().find("TCorvaForm::TCorva::WriteToIniFile: injected"), std::string::npos);

    // A file whose attributes cannot be changed is not touched at all.
    const std::string file = engine->IniFile;
    // The fault hits this one path, so attribute changes on other files go on as usual.
    SetFileModeFaultHook([file](const std::string& path) { return path == file; });
    EXPECT_FALSE(engine->WriteToIniFile());
    SetFileModeFaultHook({});
    EXPECT_EQ(qvtest::ReadFile(engine->IniFile), before);
    EXPECT_NE(LogText().find("TCorvaForm::TCorva::WriteToIniFile: Unable to access Configuration File."),
              std::string::npos);
}

TEST_F(GeneralSettingsTest, FailingModulesReportThemselvesWithoutStoppingTheWrite)
{
    ASSERT_TRUE(engine->WriteToIniFile());
    // Without the main form and the engine's link on the hub every module's settings refuse to work.
    TEngineLink* const link = hub->Engine;
    hub->MainForm = nullptr;
    hub->Engine = nullptr;
    engine->WindowTitle = "Still written";
    // Only the results are taken while the hub is detached; it is restored before they are judged.
    const bool written = engine->WriteToIniFile();
    const bool read = engine->ReadFromIniFile();
    hub->MainForm = form.get();
    hub->Engine = link;
    // A module that fails logs its own error and the write goes on, so the call as a whole still
    // succeeds.
    EXPECT_TRUE(written);
    EXPECT_EQ(Key("Window Title"), "Still written");
    EXPECT_NE(LogText().find("TRun::TConfiguration::WriteToIniFile: Pointer to Quorvane main form is NULL"),
              std::string::npos);
    EXPECT_NE(LogText().find("TCorvaWebServer::WriteToIniFile: Pointer to Quorvane main form is NULL"),
              std::string::npos);  // the last writer ran too
    // A failed reader makes the whole read fail, though the engine's own part was read.
    EXPECT_FALSE(read);
    EXPECT_EQ(engine->WindowTitle, "Still written");
}

TEST_F(GeneralSettingsTest, AProcessKilledInTheWriteLeavesAWholeConfiguration)
{
    engine->WindowTitle = "Old title";
    ASSERT_TRUE(engine->WriteToIniFile());
    // The section list of a complete file, against which every file found after a kill is
    // measured.
    std::vector<std::string> whole;
    IniFile(engine->IniFile).ReadSections(whole);

    // Four kills fall in the replacement of the file and one in the copying of the backup.
    for (const char* step : {"write:renamed", "write:general", "write:modules", "write:replaced", "backup:copy"}) {
        SCOPED_TRACE(step);
        // The write runs in a separate process, since a kill signal would otherwise end the test
        // itself. The quotes keep the two-word title a single argument for the shell.
        const std::string command = qvtest::HelperPath("config_writer") + " '" + QV_HOOK_STANDIN + "' '" +
                                    engine->IniFile + "' 'New title' " + step + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // std::system reports on the shell: either the shell itself died by the signal, or it
        // outlived the helper and passed the kill on as exit code 128 + 9 = 137.
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL))
            << "the helper was to die at the step, status " << status;

        // The next start-up reads a whole file: the old one or the new one.
        ASSERT_TRUE(engine->ReadFromIniFile());
        EXPECT_TRUE(engine->WindowTitle == "Old title" || engine->WindowTitle == "New title") << engine->WindowTitle;
        std::vector<std::string> sections;
        IniFile(engine->IniFile).ReadSections(sections);
        EXPECT_EQ(sections, whole);
        // Killed after the new file took the name, the new one may stand; never a mixture.
        EXPECT_EQ(engine->WindowTitle == "New title", engine->FtpListTimeout == 1234);
        // The read above has to tidy up as well, so an old file left aside by the killed process
        // is gone by now.
        EXPECT_FALSE(std::filesystem::exists(Data("_Old_Quorvane.ini")));
        // Puts the old values back in memory and on disk, so the next kill starts from the same
        // file whichever version survived this one.
        engine->WindowTitle = "Old title";
        engine->FtpListTimeout = 180000;
        ASSERT_TRUE(engine->WriteToIniFile());
    }
}

TEST_F(GeneralSettingsTest, TheReaderDevicesThatNoPageShowsSurviveAWrite)
{
    // Two paths in one value, joined by a semicolon; the whole text has to come back unchanged.
    const std::string devices = "/dev/input/by-id/usb-Card-event-kbd;/dev/input/by-id/usb-Pad-event-kbd";
    WriteIni("[General]\r\nKeyboard Devices=" + devices + "\r\n");
    ASSERT_TRUE(engine->ReadFromIniFile());
    ASSERT_TRUE(engine->WriteToIniFile());
    EXPECT_EQ(Key("Keyboard Devices"), devices);
    ASSERT_TRUE(engine->WriteToIniFile());  // and again from the file just written
    EXPECT_EQ(Key("Keyboard Devices"), devices);

    // None named: the key is not invented.
    WriteIni("[General]\r\n");
    // No read comes between, so this also shows that the list loaded earlier is not written back
    // from memory once the file no longer names it.
    ASSERT_TRUE(engine->WriteToIniFile());
    EXPECT_EQ(Key("Keyboard Devices"), "<missing>");
}

} // namespace
