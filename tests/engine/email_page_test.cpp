// The e-mail settings on the real main window: [Email] with its receivers read and written on real
// files, the page's exchange and its own handlers, and F6 pressed in the window as the desktop
// delivers it.
#include "engine_fixture.h"

#include "notify/email.h"
#include "notify/email_receiver.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/group_box.h"
#include "toolkit/label.h"
#include "toolkit/list_view.h"
#include "toolkit/memo.h"
#include "toolkit/timer.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

using enginetest::EngineTest;

// The settings live in three places, and the tests move them between these: the configuration
// file, the Settings() object and the boxes on the form. The IniFile calls connect the first two
// and the Panel calls the last two, so a test can change one place and check another.
class EmailPageTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
        // The engine's own file name must be set, because reads and writes given a null file work
        // on this one.
        engine->IniFile = folders.data.File("Quorvane.ini");
    }
    TEmail::TConfiguration& Settings() { return *engine->Email->Configuration; }
    // Reads the configuration file holding the [Email] lines.
    bool Read(const std::string& lines)
    {
        // The file is written before it is opened, so the reader sees exactly these lines and
        // other keys take their defaults.
        qvtest::WriteFile(engine->IniFile, "[Email]\r\n" + lines);
        IniFile ini(engine->IniFile);
        return Settings().ReadFromIniFile(&ini);
    }
    // Joins name and index, as in "alpha@0", so one comparison covers the order, the number of
    // receivers and whether each index matches its place.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& r : Settings().EmailReceivers)
            names.push_back(r->Name + "@" + std::to_string(r->Index));
        return names;
    }
    // Gives the three lines of one receiver. Numbers in the file start at 1, while the index in
    // memory starts at 0.
    static std::string Receiver(int n, const std::string& name)
    {
        // The end shared by the three keys, for example " 1=" for receiver 1.
        const std::string k = " " + std::to_string(n) + "=";
        return "Email Receiver Enabled" + k + "1\r\nEmail Receiver Name" + k + name + "\r\nEmail Receiver" + k +
               name + "@example.org\r\n";
    }
};

TEST_F(EmailPageTest, WithoutReceiversTheGroupIsSilverAndDisabledWithThePlaceholders)
{
    ASSERT_TRUE(Read("Notify By Email=1\r\n"));
    // With no receiver to point at, the index is -1 rather than 0.
    EXPECT_EQ(Settings().EmailReceiverIndex, -1);
    EXPECT_EQ(Settings().EmailServer, "Email Server URL...");
    EXPECT_EQ(Settings().EmailUsername, "Username...");
    EXPECT_EQ(Settings().EmailPassword, "Password...");
    EXPECT_EQ(Settings().EmailPort, 25);
    EXPECT_TRUE(Settings().AttachSingleImage);
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    EXPECT_EQ(form->EmailReceiverListView->Count(), 0);
    // 12632256 is 192 in each of the three colour bytes, the silver of the test's name.
    EXPECT_EQ(form->EmailReceiverGroupBox->CaptionColor(), static_cast<TColor>(12632256));
    EXPECT_FALSE(form->EmailReceiverEdit->Enabled());
    EXPECT_EQ(form->EmailReceiverNameEdit->Text(), "\"To\" Name...");
    EXPECT_EQ(form->EmailReceiverEdit->Text(), "\"To\" Address...");
    EXPECT_EQ(form->EmailMessageMemo->Text(), "Email Message...");
    EXPECT_EQ(form->EmailServerEdit->Text(), "Email Server URL...");
    // No masking character is set while the box holds its placeholder, so the hint stays readable.
    EXPECT_EQ(form->EmailPasswordEdit->PasswordChar(), 0);
}

// Loading stops at the first receiver without a name, then sorts, then renumbers. The stored index
// is moved along with the receiver it named in the file.
TEST_F(EmailPageTest, ReceiversLoadSortedWithTheIndexFollowingItsReceiverUpToTheFirstGap)
{
    struct Case
    {
        const char* why;
        std::string lines;
        std::vector<std::string> names;
        int index;
    };
    // In the first case index 0 means Zulu, who ends up last of three, so the index becomes 2; a
    // sort that minded case would have put alpha last. Index 7 names nobody and falls back to 0.
    // In the last two cases Bravo is not loaded, since number 2 is a gap whether its name is
    // absent or empty.
    const Case cases[] = {
        {"sorted ignoring case; index 0 named Zulu",
         "Email Receiver Index=0\r\n" + Receiver(1, "Zulu") + Receiver(2, "alpha") + Receiver(3, "Bravo"),
         {"alpha@0", "Bravo@1", "Zulu@2"}, 2},
        {"an index naming nothing", "Email Receiver Index=7\r\n" + Receiver(1, "Zulu") + Receiver(2, "alpha"),
         {"alpha@0", "Zulu@1"}, 0},
        {"receiver 2 has no name key", Receiver(1, "Zulu") + "Email Receiver Enabled 2=1\r\n" + Receiver(3, "Bravo"),
         {"Zulu@0"}, 0},
        {"receiver 2 has an empty name", Receiver(1, "Zulu") + Receiver(2, "") + Receiver(3, "Bravo"), {"Zulu@0"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(Read(c.lines));
        // The whole list is compared, so receivers left over from the case before would show up
        // here.
        EXPECT_EQ(Names(), c.names);
        EXPECT_EQ(Settings().EmailReceiverIndex, c.index);
    }
}

TEST_F(EmailPageTest, TheSectionIsWrittenInItsOrderAndReadsBackTheSame)
{
    ASSERT_TRUE(Read(Receiver(1, "Zulu") + Receiver(2, "alpha")));
    Settings().EmailServer = "mail.example.org";
    Settings().EmailPassword = "pa55";
    Settings().EmailCAFile = "/etc/ca.pem";
    // After sorting, receiver 0 is alpha. The message mixes a real line break with a literal
    // backslash R and backslash N in capitals: only the real break is written as small \r\n, and
    // the capitals have to survive both ways unchanged.
    Settings().EmailReceivers[0]->Message = "a\r\nb \\R\\N c";
    // The engine's full save writes a fresh file.
    std::filesystem::remove(engine->IniFile);
    ASSERT_TRUE(Settings().WriteToIniFile(nullptr));

    std::vector<std::string> keys;
    IniFile(engine->IniFile).ReadSection("Email", keys);
    // Thirteen general keys come before the first receiver key, and the rest are not compared. If
    // there were fewer than 14, resize would add empty names and the comparison would fail.
    keys.resize(14);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "Notify By Email", "Email Server", "Email Port", "Email Username", "Email Password",
                        "Require Authentication", "Require SSL", "Attach Single Image", "Attach All Images",
                        "Attach AVI Movie", "Email File Name Prefix", "Email Receiver Index", "Email CA File",
                        "Email Receiver Enabled 1"}));
    IniFile ini(engine->IniFile);
    EXPECT_EQ(ini.ReadString("Email", "Email Message 1", ""), "a\\r\\nb \\R\\N c");
    // The receivers are written in sorted order, so Zulu, number 1 in the file that was read, is
    // now number 2.
    EXPECT_EQ(ini.ReadString("Email", "Email Receiver Name 2", ""), "Zulu");
    // The password must not stand in the file as typed; reading it back below gives the original.
    EXPECT_NE(ini.ReadString("Email", "Email Password", ""), "pa55");

    ASSERT_TRUE(Settings().ReadFromIniFile(nullptr));
    EXPECT_EQ(Settings().EmailReceivers[0]->Message, "a\r\nb \\R\\N c");
    EXPECT_EQ(Settings().EmailPassword, "pa55");
    EXPECT_EQ(Settings().EmailCAFile, "/etc/ca.pem");
    // A missing password is no password.
    IniFile(engine->IniFile).DeleteKey("Email", "Email Password");
    ASSERT_TRUE(Settings().ReadFromIniFile(nullptr));
    // The value in memory was still "pa55", so this shows that a missing key resets the password
    // instead of keeping the old one.
    EXPECT_EQ(Settings().EmailPassword, "Password...");
}

TEST_F(EmailPageTest, ThePageStoresPlaceholdersAndDefaultsForEmptyBoxes)
{
    ASSERT_TRUE(Read(Receiver(1, "Zulu")));
    // The page is filled before it is read, because reading it takes the receiver's boxes as well
    // as the server's.
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    struct Case
    {
        // The first three fields are what is typed into the boxes, the last three what the
        // settings must then hold.
        const char* server;
        const char* port;
        const char* prefix;
        std::string storedServer;
        int storedPort;
        std::string storedPrefix;
    };
    // Blanks are trimmed first: a server of two spaces counts as empty and is stored as the
    // placeholder, and "  Cam " becomes "Cam". A port of 0, an empty one and "abc" all give 25,
    // and an empty prefix gives "Quorvane".
    const Case cases[] = {
        {"  ", "0", "", "Email Server URL...", 25, "Quorvane"},
        {"mail.example.org", "", "  Cam ", "mail.example.org", 25, "Cam"},
        {"mail.example.org", "abc", "Cam", "mail.example.org", 25, "Cam"},
        {"mail.example.org", "587", "Cam", "mail.example.org", 587, "Cam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        form->EmailServerEdit->SetText(c.server);
        form->EmailServerPortEdit->SetText(c.port);
        form->EmailFileNamePrefixEdit->SetText(c.prefix);
        ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
        EXPECT_EQ(Settings().EmailServer, c.storedServer);
        EXPECT_EQ(Settings().EmailPort, c.storedPort);
        EXPECT_EQ(Settings().EmailFileNamePrefix, c.storedPrefix);
    }
    // The memo's lines come back as the receiver's message.
    form->EmailMessageMemo->SetText("a\r\nb");
    ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    EXPECT_EQ(Settings().EmailReceivers[0]->Message, "a\r\nb");
}

TEST_F(EmailPageTest, TheBoxesFollowEachOtherAsThePageRules)
{
    // The file holds pairs that the page does not show together: SSL with port 25, and single
    // image with all images. Filling the page settles both, and all images wins over the single
    // one.
    ASSERT_TRUE(Read("Require SSL=1\r\nEmail Port=25\r\nAttach Single Image=1\r\nAttach All Images=1\r\n"));
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    // Filled with "Require SSL" on and port 25: the box's rule shows 465.
    EXPECT_EQ(form->EmailServerPortEdit->Text(), "465");
    EXPECT_TRUE(form->AttachAllImagesCheckBox->Checked());
    EXPECT_FALSE(form->AttachSingleImageCheckBox->Checked());
    EXPECT_FALSE(form->EmailUsernameEdit->Enabled());

    // The SSL box swaps the port only between its usual values: 465 goes back to 25 here, but the
    // 587 typed next stays when SSL is switched on again.
    form->EmailRequireSSLCheckBox->SetChecked(false);
    EXPECT_EQ(form->EmailServerPortEdit->Text(), "25");
    form->EmailServerPortEdit->SetText("587");
    form->EmailRequireSSLCheckBox->SetChecked(true);
    EXPECT_EQ(form->EmailServerPortEdit->Text(), "587");

    form->EmailUsernameEdit->SetText("watcher");
    form->EmailRequireAuthCheckBox->SetChecked(true);
    EXPECT_TRUE(form->EmailUsernameEdit->Enabled() && form->EmailPasswordEdit->Enabled());
    // Switching authentication off only disables the boxes; the typed user name is kept for when
    // it is switched on again.
    form->EmailRequireAuthCheckBox->SetChecked(false);
    EXPECT_FALSE(form->EmailUsernameEdit->Enabled() || form->EmailPasswordEdit->Enabled());
    EXPECT_EQ(form->EmailUsernameEdit->Text(), "watcher");

    // The movie does not exclude images. Only the two image boxes exclude each other, so ticking
    // the single image clears all images and leaves the movie ticked.
    form->AttachAVIMovieCheckBox->SetChecked(true);
    EXPECT_TRUE(form->AttachAllImagesCheckBox->Checked());
    form->AttachSingleImageCheckBox->SetChecked(true);
    EXPECT_FALSE(form->AttachAllImagesCheckBox->Checked());
    EXPECT_TRUE(form->AttachAVIMovieCheckBox->Checked());
}

TEST_F(EmailPageTest, ReceiversCompareByTheirSettingsNotTheirOwner)
{
    // Supplies a second configuration to act as owner. It is declared before the receivers, so it
    // still exists for as long as b points at it.
    TEmail other(hub.get());
    TEmailReceiver a(hub.get(), &Settings(), 0);
    a.Subject = "Alert";
    TEmailReceiver b(a);
    b.Owner = other.Configuration.get();
    EXPECT_TRUE(a == b);
    // Only the case of one letter differs, and that is enough to make the receivers unequal,
    // although sorting by name ignores case.
    b.Subject = "alert";
    EXPECT_TRUE(a != b);
}

TEST_F(EmailPageTest, F6InTheWindowSwitchesTheNoticesAndWritesTheSectionEachTime)
{
    qvtest::WriteFile(engine->IniFile, "[Email]\r\nNotify By Email=1\r\n" + Receiver(1, "Zulu"));
    ASSERT_TRUE(engine->ReadFromIniFile());
    // The saves below have to succeed on a file that is hidden and read-only.
    ASSERT_TRUE(SetFileHiddenReadOnly(engine->IniFile));
    ASSERT_TRUE(Settings().NotifyByEmail);
    form->StatusLabel->SetBounds(0, 0, 400, 21);
    // Glyph 6 shows the notices on and glyph 7 shows them off.
    EXPECT_EQ(engine->IndicatorGlyph(form->EmailActionIndicator), 6);

    struct Row
    {
        const char* status;
        int glyph;
        const char* saved;
    };
    // The rows build on each other: notices start on, the first press turns them off and the
    // second on again, so their order cannot be changed.
    for (const Row& row : {Row{"Email OFF", 7, "0"}, Row{"Email ON", 6, "1"}}) {
        SCOPED_TRACE(row.status);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
        // The key goes to a button, not to the window itself, so the window has to catch F6
        // whichever way it arrives there. sendEvent returns after the handling is done, so the
        // results can be checked at once.
        QCoreApplication::sendEvent(form->ExitButton->Widget(), &press);

        EXPECT_EQ(form->StatusLabel->Caption(), row.status);
        EXPECT_EQ(form->StatusLabel->FontColor(), clWhite);
        EXPECT_EQ(engine->TitleScrollTimer->Interval(), 5000);
        EXPECT_EQ(engine->IndicatorGlyph(form->EmailActionIndicator), row.glyph);
        EXPECT_EQ(form->NotifyByEmailCheckBox->Checked(), std::string(row.saved) == "1");
        // Opened anew after each press, so the value comes from what that press wrote.
        IniFile ini(engine->IniFile);
        EXPECT_EQ(ini.ReadString("Email", "Notify By Email", ""), row.saved);
        // Saving the switch must not lose the receivers stored in the same section.
        EXPECT_EQ(ini.ReadString("Email", "Email Receiver Name 1", ""), "Zulu");
    }
}

}  // namespace
