// The upload settings: [FTP] read and written on real files, their clamps and rules, and F7
// through the engine's interface.
#include "notify/ftp.h"

#include "platform/ini_file.h"
#include "module_settings_fixture.h"
#include "runtime/hub_fixture.h"
#include "toolkit/virtual_keys.h"

#include <gtest/gtest.h>

namespace {

// Checks the upload configuration on its way from INI text to fields and back, and the hot key
// that switches uploading. The base fixture supplies the module, its settings, the Read helper and
// the recorders. A test feeds text through Read, or writes the fields out itself, and then judges
// the values in Settings(). What the module tells the engine gathers in link.Calls, which is
// compared as a whole, so a missing, extra or reordered call fails.
class FtpSettingsTest : public qvtest::ModuleSettingsTest<TFTP>
{
protected:
    // Another name for the fixture's own module, so a key handled through it shows in Settings().
    TFTP& ftp = module;
};

TEST_F(FtpSettingsTest, NoSectionGivesTheDefaults)
{
    // These two fields are moved off their defaults first, so the checks show that reading a file
    // without the section resets them.
    Settings().UploadImages = true;
    Settings().FTPPort = 99;
    ASSERT_TRUE(Read("[General]\nFirst Run=0\n"));
    const TFTP::TConfiguration& c = Settings();
    EXPECT_FALSE(c.UploadImages);
    EXPECT_TRUE(c.UploadAllImages);
    EXPECT_FALSE(c.UploadSingleImage);
    EXPECT_FALSE(c.UploadAVIMovie);
    EXPECT_TRUE(c.FTPPassiveMode);
    EXPECT_EQ(c.FTPPort, 21);
    EXPECT_EQ(c.FTPTimeout, 60);
    EXPECT_EQ(c.FTPMaximumImageAge, 30);
    EXPECT_EQ(c.FTPMaximumImages, 50);
    EXPECT_EQ(c.FTPServer, "");
    EXPECT_EQ(link.Calls, std::vector<std::string>{"indicator 1"});
}

TEST_F(FtpSettingsTest, TheFileIsClampedAndNormalisedAsThePageIs)
{
    const struct
    {
        const char* line;
        int port, timeout;
        const char* folder;
        const char* prefix;
    } rows[] = {
        {"FTP Port=0\nFTP Timeout=0\nFTP Folder= \\cam1\\alerts\\ \nFTP File Name Prefix=front door\n", 21, 1,
         "/cam1/alerts", "frontdoor"},
        {"FTP Port=70000\nFTP Timeout=5000\nFTP Folder=//\nFTP File Name Prefix=\n", 65535, 999, "", ""},
        {"FTP Port=letters\nFTP Timeout=12\n", 21, 12, "", ""},
        {"FTP Port=65535\nFTP Maximum Image Age=-3\nFTP Maximum Images=-1\n", 65535, 60, "", ""},
    };
    // Out of range values do not all go to the nearest limit: port 0 gives the default 21, while
    // 70000 gives 65535. Timeouts of 0 and 5000 become 1 and 999. Folders lose outer blanks and
    // the trailing separator and take forward slashes, so "//" ends up empty, and a prefix loses
    // its inner blank.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // Keys a row leaves out go back to their defaults: the last row expects a timeout of 60
        // although the row before it read 12.
        ASSERT_TRUE(Read(std::string("[FTP]\n") + row.line));
        EXPECT_EQ(Settings().FTPPort, row.port);
        EXPECT_EQ(Settings().FTPTimeout, row.timeout);
        EXPECT_EQ(Settings().FTPFolder, row.folder);
        EXPECT_EQ(Settings().FTPFileNamePrefix, row.prefix);  // an empty prefix in the file stays empty
        // Only the last row sets these limits, to -3 and -1; the check asks that they are not
        // negative, not for an exact value.
        EXPECT_GE(Settings().FTPMaximumImageAge, 0);
        EXPECT_GE(Settings().FTPMaximumImages, 0);
    }
}

TEST_F(FtpSettingsTest, WrittenInKeyOrderAndReadBackTheSameWithThePasswordEnciphered)
{
    TFTP::TConfiguration& c = Settings();
    // The values from here on differ from the defaults, so the read back below cannot pass on
    // defaults alone.
    c.UploadImages = true;
    c.FTPServer = "ftp.example.org";
    c.FTPPort = 2121;
    c.FTPUsername = "cam";
    c.FTPPassword = "s3cret pass";
    c.FTPFolder = "/cam1/alerts";
    c.FTPFileNamePrefix = "front";
    c.FTPPassiveMode = false;
    c.FTPTimeout = 30;
    c.FTPMaximumImageAge = 7;
    c.FTPMaximumImages = 500;
    c.UploadSingleImage = true;
    c.UploadAllImages = false;
    c.UploadAVIMovie = true;
    IniFile ini(link.File);
    ASSERT_TRUE(c.WriteToIniFile(&ini));
    std::vector<std::string> keys;
    ini.ReadSection("FTP", keys);
    // Comparing the whole vector fixes the order of the keys as well as their names, so a new key
    // has to be added here in its place.
    EXPECT_EQ(keys, (std::vector<std::string>{"Upload Images", "FTP Server", "FTP Port", "FTP Username",
                                              "FTP Password", "FTP Folder", "FTP File Name Prefix",
                                              "FTP Passive Mode", "FTP Timeout", "FTP Maximum Image Age",
                                              "FTP Maximum Images", "Upload Single Image", "Upload All Images",
                                              "Upload AVI Movie"}));
    const std::string stored = ini.ReadString("FTP", "FTP Password", "");
    // An empty value would also pass the search below, so it is ruled out first.
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);

    // Resetting the same object makes the file the only source of the values checked next.
    c.Initialise();
    ASSERT_TRUE(c.ReadFromIniFile(&ini));
    EXPECT_TRUE(c.UploadImages);
    EXPECT_EQ(c.FTPServer, "ftp.example.org");
    EXPECT_EQ(c.FTPPort, 2121);
    EXPECT_EQ(c.FTPUsername, "cam");
    EXPECT_EQ(c.FTPPassword, "s3cret pass");
    EXPECT_EQ(c.FTPFolder, "/cam1/alerts");
    EXPECT_EQ(c.FTPFileNamePrefix, "front");
    EXPECT_FALSE(c.FTPPassiveMode);
    EXPECT_EQ(c.FTPTimeout, 30);
    EXPECT_EQ(c.FTPMaximumImageAge, 7);
    EXPECT_EQ(c.FTPMaximumImages, 500);
    EXPECT_TRUE(c.UploadSingleImage);
    EXPECT_FALSE(c.UploadAllImages);
    EXPECT_TRUE(c.UploadAVIMovie);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(FtpSettingsTest, F7SwitchesTheUploadAndTellsTheEngine)
{
    unsigned short key = vk::F1 + 6;
    // The order matters: the first press switches the upload on, the second switches it off again,
    // which the check after the loop relies on.
    for (const char* status : {"Upload ON", "Upload OFF"}) {
        // Without this the second pass would also find the calls of the first.
        link.Calls.clear();
        ASSERT_TRUE(ftp.ParseHotKeys(key, {}));
        EXPECT_EQ(link.Calls, (std::vector<std::string>{"page " + std::to_string(static_cast<int>(TModulePanel::FTP)), "indicator 1",
                                                        std::string("status ") + status + " 5"}));
    }
    EXPECT_FALSE(Settings().UploadImages);
    // The key just before it, F6, must be left unhandled.
    unsigned short other = vk::F1 + 5;
    EXPECT_FALSE(ftp.ParseHotKeys(other, {}));
}

} // namespace
