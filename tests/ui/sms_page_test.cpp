// The SMS and MMS pages on the built main window with its engine: the empty page, the gateways,
// parameters and receivers as the page's buttons and grid change them, the enciphered values,
// Cancel, the MMS page's rules, and F5 in the running program.
#include "ui/thread_fixture.h"

#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "platform/ini_file.h"
#include "toolkit/draw_grid.h"
#include "toolkit/virtual_keys.h"
#include "ui/pages/sms_page.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

using namespace threadtest;

// Runs the SMS and MMS pages against an engine whose ini file lies in the test's data folder. Most
// tests start with Load, which carries text through the file and the settings to the page, then
// fire the page's event handlers and check the settings, the page or the stored keys.
// WriteAndReadBack goes the other way, page to settings to file, and reads the file again, so what
// is checked afterwards has survived storage. Gateways, parameters and receivers count from 0 in
// the settings but from 1 in the file's keys.
class SMSPageTest : public ThreadMessagesTest
{
protected:
    void SetUp() override
    {
        ThreadMessagesTest::SetUp();
        engine->IniFile = folders.data.File("Quorvane.ini");
    }

    TSMS::TConfiguration& Settings() { return *engine->SMS->Configuration; }
    // at() throws for a number out of range, and a negative i becomes a huge size_t and throws as
    // well.
    TSMSGateway& Gateway(int i) { return *Settings().Gateways.at(static_cast<size_t>(i)); }
    // [SMS] from these lines into the settings and onto the page.
    void Load(const std::string& lines)
    {
        qvtest::WriteFile(engine->IniFile, "[SMS]\n" + lines);
        IniFile ini(engine->IniFile);
        // A failed ASSERT leaves only this helper; the calling test goes on with whatever state
        // was reached.
        ASSERT_TRUE(Settings().ReadFromIniFile(&ini));
        ASSERT_TRUE(Settings().WriteConfigurationToPanel());
        // As the pane does when it opens: what Cancel goes back to.
        engine->TakeListSnapshots();
    }
    void WriteAndReadBack()
    {
        IniFile ini(engine->IniFile);
        // The page has to be read first, or edits made there would not reach the file.
        ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
        ASSERT_TRUE(Settings().WriteToIniFile(&ini));
        ASSERT_TRUE(Settings().ReadFromIniFile(&ini));
    }
    std::string Stored(const std::string& key) { return IniFile(engine->IniFile).ReadString("SMS", key, "<none>"); }
    void AddParameter(const std::string& name, const std::string& value)
    {
        form->SMSParameterNameEdit->SetText(name);
        form->SMSParameterValueEdit->SetText(value);
        form->AddSMSParameterButton->OnClick(nullptr);
    }
    std::vector<std::string> Captions(TListView* list)
    {
        std::vector<std::string> captions;
        for (int i = 0; i < list->Count(); ++i)
            captions.push_back(list->Item(i)->Caption());
        return captions;
    }
    TStringGrid* Grid() { return form->SMSReceiverGrid; }
};

// Key numbers start at 1 while the Index entries start at 0, so "Parameter Index=0" selects
// "Parameter Name 1". "SMS1 Receiver 1" holds the phone number.
const char* const OneGateway = "Gateway Index=0\nSMS1 Enabled=1\nSMS1 Name=Mobile\nSMS1 URL=https://gw.example/send\n"
                               "SMS1 Parameter Index=0\n"
                               "SMS1 Parameter Enabled 1=1\nSMS1 Parameter Name 1=user\nSMS1 Parameter Value 1=me\n"
                               "SMS1 Receiver Index=0\n"
                               "SMS1 Receiver Enabled 1=1\nSMS1 Receiver Name 1=ann\nSMS1 Receiver 1=412\n";

TEST_F(SMSPageTest, ThePageWithoutGatewaysShowsPlaceholdersAndADisabledEmptyGrid)
{
    Load("");
    EXPECT_EQ(form->SMSGatewayNameEdit->Text(), "Gateway Name...");
    EXPECT_EQ(form->SMSURLEdit->Text(), "Gateway URL...");
    EXPECT_EQ(form->SMSSenderEdit->Text(), "\"From\" Number/Name...");
    EXPECT_EQ(form->SMSMessageMemo->Text(), "SMS Message...");
    EXPECT_EQ(form->SMSGatewayGroupBox->Caption(), "SMS Gateway ");
    EXPECT_EQ(form->SMSParameterListView->Count(), 0);
    EXPECT_EQ(form->SMSGatewayListView->Count(), 0);
    EXPECT_FALSE(form->SMSGatewayGroupBox->Enabled());
    EXPECT_FALSE(Grid()->Enabled());
    // With no receivers one row remains, hidden by zero height and zero line width. RowCount is 1
    // with a single receiver too, so the count alone does not show that the list is empty.
    EXPECT_EQ(Grid()->RowCount(), 1);
    EXPECT_EQ(Grid()->RowHeights(0), 0);
    EXPECT_EQ(Grid()->GridLineWidth(), 0);
    EXPECT_EQ(Grid()->Tag, 1);

    // A gateway whose item shows the placeholder has no name.
    TSMSGateway blank(hub.get(), &Settings(), 0);
    form->SMSGatewayListView->Add("Gateway Name...");
    EXPECT_FALSE(blank.ReadConfigurationFromPanel());
    EXPECT_EQ(blank.Name, "");
}

TEST_F(SMSPageTest, AGatewayAddedAheadMovesEveryKeyOfTheOthersToTheirNewNumber)
{
    Load(OneGateway + std::string("SMS1 MMS FTP Server=ftp.example.org\n"));
    // "Alpha" sorts before "Mobile", so it takes number 1 and Mobile's keys must move from SMS1 to
    // SMS2.
    form->SMSGatewayNameEdit->SetText("Alpha");
    form->AddSMSGatewayButton->OnClick(nullptr);
    ASSERT_EQ(Settings().Gateways.size(), 2u);
    WriteAndReadBack();
    ASSERT_EQ(Gateway(1).Name, "Mobile");
    EXPECT_EQ(Stored("SMS2 Name"), "Mobile");
    EXPECT_EQ(Stored("SMS2 Parameter Name 1"), "user");
    EXPECT_EQ(Stored("SMS2 Receiver Name 1"), "ann");
    EXPECT_EQ(Stored("SMS2 MMS FTP Server"), "ftp.example.org");
    // Alpha has no parameters. A key left behind under SMS1 could be read back as Alpha's own,
    // giving it Mobile's user parameter; the empty receiver list below checks the same for
    // receivers.
    EXPECT_EQ(Stored("SMS1 Parameter Name 1"), "<none>");
    ASSERT_EQ(Gateway(1).Parameters.size(), 1u);
    ASSERT_EQ(Gateway(1).Receivers.size(), 1u);
    EXPECT_EQ(Gateway(1).Receivers[0]->Receiver, "412");
    EXPECT_TRUE(Gateway(0).Receivers.empty());
}

TEST_F(SMSPageTest, AValueTypedWithAHashIsStoredEncipheredAndNeverShownInClear)
{
    Load(OneGateway);
    AddParameter("password", "#secret");
    // The value box masks what it holds while it begins with '#'.
    EXPECT_EQ(form->SMSParameterValueEdit->PasswordChar(), '*');
    for (const std::string& caption : Captions(form->SMSParameterListView))
        EXPECT_EQ(caption.find("secret"), std::string::npos) << caption;
    WriteAndReadBack();
    EXPECT_EQ(Stored("SMS1 Parameter Name 1"), "password");
    EXPECT_EQ(Stored("SMS1 Parameter Encrypted 1"), "1");
    // The leading # is only a marker: the text after it is enciphered without it. The check relies
    // on EncryptString giving the same result for the same text.
    EXPECT_EQ(Stored("SMS1 Parameter Value 1"), hub->EncryptString("secret"));
    const TSMSParameter& read = *Gateway(0).Parameters.at(0);
    EXPECT_EQ(read.Value, "secret");
    EXPECT_TRUE(read.Encrypted);
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    // The mask has eight stars for a value of six letters, so it does not show the length.
    EXPECT_EQ(form->SMSParameterListView->Item(0)->Caption(), "password=#********");
    // The page read takes the real value behind the mask.
    ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    EXPECT_EQ(Gateway(0).Parameters.at(0)->Value, "secret");
    EXPECT_EQ(LogText().find("secret"), std::string::npos);
}

TEST_F(SMSPageTest, AParameterReadsFromItsItemBySplittingAtTheFirstEquals)
{
    Load(OneGateway);
    struct Row
    {
        const char* why;
        const char* caption;
        bool read;
        const char* name;
        const char* value;
        bool encrypted;
    };
    // The first = ends the name and the rest is the value, so "q=a=b" gives q and "a=b", and the
    // blank in "text= hello" stays. A failed read still fills the fields: "pass=#" returns false
    // yet leaves the name pass and Encrypted set.
    const Row rows[] = {
        {"a lone #", "pass=#", false, "pass", "", true},
        {"a blank after =", "text= hello", true, "text", " hello", false},
        {"no =", "text", false, "text", "", false},
        {"a second = stays in the value", "q=a=b", true, "q", "a=b", false},
    };
    TSMSGateway& g = Gateway(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        form->SMSParameterListView->Item(0)->SetCaption(row.caption);
        TSMSParameter p(hub.get(), &g, 0, 0);
        EXPECT_EQ(p.ReadConfigurationFromPanel(), row.read);
        EXPECT_EQ(p.Name, row.name);
        EXPECT_EQ(p.Value, row.value);
        EXPECT_EQ(p.Encrypted, row.encrypted);
    }
    // A write beyond the next free item is refused before anything is added.
    const int items = form->SMSParameterListView->Count();
    // With one item in the list, index 1 is the next free place and this one is 2.
    TSMSParameter far(hub.get(), &g, 0, items + 1);
    far.Name = "x";
    far.Value = "y";
    EXPECT_FALSE(far.WriteConfigurationToPanel());
    EXPECT_EQ(form->SMSParameterListView->Count(), items);
    EXPECT_NE(LogText().find("TSMSParameter::WriteConfigurationToPanel: Invalid Index"), std::string::npos);
}

TEST_F(SMSPageTest, TheGridAddsEditsAndDeletesTheCurrentGatewaysReceivers)
{
    Load("Gateway Index=0\nSMS1 Enabled=1\nSMS1 Name=Mobile\n");
    ASSERT_FALSE(Grid()->Enabled());
    form->AddSMSReceiverButton->OnClick(nullptr);
    form->AddSMSReceiverButton->OnClick(nullptr);
    TSMSGateway& g = Gateway(0);
    ASSERT_EQ(g.Receivers.size(), 2u);
    EXPECT_EQ(g.ReceiverIndex, 1);
    EXPECT_TRUE(Grid()->Enabled());
    EXPECT_EQ(Grid()->RowCount(), 2);
    EXPECT_EQ(Grid()->Tag, 0);
    EXPECT_EQ(Grid()->Row(), 1);

    std::string shown;
    // The handlers take the column before the row: column 1 is the country code, 2 the number and
    // 3 the name. A receiver without a number shows the placeholder.
    Grid()->OnGetEditText(Grid(), 2, 1, shown);
    EXPECT_EQ(shown, "Number...");
    // "0061" loses its leading zeros, "0412 x" also its tail, and the name its outer blanks. Row 5
    // does not exist with two receivers, so that edit must leave "Bo" as it is.
    Grid()->OnSetEditText(Grid(), 1, 1, "0061");
    Grid()->OnSetEditText(Grid(), 2, 1, "0412 x");
    Grid()->OnSetEditText(Grid(), 3, 1, "  Bo  ");
    Grid()->OnSetEditText(Grid(), 3, 5, "beyond the rows");
    EXPECT_EQ(g.Receivers[1]->CountryCode, "61");
    EXPECT_EQ(g.Receivers[1]->Receiver, "412");
    EXPECT_EQ(g.Receivers[1]->Name, "Bo");
    char letter = 'a';
    Grid()->SetCell(1, 0);
    Grid()->OnKeyPress(Grid(), letter);
    EXPECT_EQ(letter, 0);

    form->DeleteSMSReceiverButton->OnClick(nullptr);
    ASSERT_EQ(g.Receivers.size(), 1u);
    EXPECT_EQ(g.ReceiverIndex, 0);
    EXPECT_EQ(Grid()->RowCount(), 1);
    form->DeleteSMSReceiverButton->OnClick(nullptr);
    EXPECT_TRUE(g.Receivers.empty());
    // At -1 no receiver is current. The further delete below has nothing to remove and must leave
    // the list empty.
    EXPECT_EQ(g.ReceiverIndex, -1);
    EXPECT_FALSE(Grid()->Enabled());
    EXPECT_EQ(Grid()->Tag, 1);
    form->DeleteSMSReceiverButton->OnClick(nullptr);
    EXPECT_TRUE(g.Receivers.empty());
}

TEST_F(SMSPageTest, TheSenderTakesTwelveCharactersOfItsSetAndTheMessageCountsExpandedTime)
{
    Load("Gateway Index=0\nSMS1 Enabled=1\nSMS1 Name=Mobile\n");
    form->SMSSenderEdit->SetText("");
    struct Row
    {
        const char* text;
        char key;
        char passes;
    };
    // A refused key becomes 0. The '+' is refused even in an empty field; at twelve characters a
    // letter is refused but backspace passes, or a full field could not be shortened by it.
    const Row rows[] = {{"", '7', '7'}, {"", '+', 0}, {"", ' ', ' '}, {"123456789012", 'a', 0}, {"123456789012", '\b', '\b'}};
    for (const Row& row : rows) {
        form->SMSSenderEdit->SetText(row.text);
        char key = row.key;
        form->SMSSenderEdit->OnKeyPress(form->SMSSenderEdit, key);
        EXPECT_EQ(key, row.passes) << row.text << " + " << row.key;
    }
    form->SMSMessageMemo->SetText("abcdef$TIME");
    // "abcdef" is 6 characters and the expanded time adds 22, which makes 28; counted as typed,
    // the text would give 11.
    EXPECT_EQ(form->SMSMessageMemo->Hint(), "28 Characters Entered");
}

TEST_F(SMSPageTest, CancelPutsGatewaysParametersReceiversAndTheirIndexesBack)
{
    Load(OneGateway);
    const TSMSGateway before(Gateway(0));
    AddParameter("api", "key");
    form->AddSMSReceiverButton->OnClick(nullptr);
    form->SMSReceiverGrid->OnSetEditText(form->SMSReceiverGrid, 3, 0, "renamed");
    Gateway(0).MMSConfig->FTPServer = "changed.example.org";
    // Had the edits not taken hold, the checks after restoring would pass without proving
    // anything.
    ASSERT_EQ(Gateway(0).Parameters.size(), 2u);
    ASSERT_EQ(Gateway(0).ReceiverIndex, 1);
    // The index is spoilt by hand, so restoring has to put it back as well as the list.
    Settings().GatewayIndex = -1;
    engine->RestoreListSnapshots();
    ASSERT_EQ(Settings().Gateways.size(), 1u);
    EXPECT_EQ(Settings().GatewayIndex, 0);
    EXPECT_EQ(Gateway(0), before);
    EXPECT_EQ(Gateway(0).Parameters.size(), 1u);
    EXPECT_EQ(Gateway(0).Receivers.size(), 1u);
    EXPECT_EQ(Gateway(0).ParameterIndex, 0);
    EXPECT_EQ(Gateway(0).ReceiverIndex, 0);
    // Owner must point at the gateway now in the list, not at a snapshot's copy or a gateway that
    // was replaced.
    EXPECT_EQ(Gateway(0).Parameters[0]->Owner, &Gateway(0));
}

TEST_F(SMSPageTest, TheMMSPageNormalisesItsTextsAndHoldsTheImageIndexWithinTheFrames)
{
    Load("Gateway Index=0\nSMS1 Enabled=1\nSMS1 Name=Mobile\nSMS1 Notify By MMS=1\n");
    // These set the range used below: 10 frames before and 20 after allow indexes from -10 to 19,
    // so "-15" is raised to -10 while "20" and "25" are lowered to 19.
    engine->Camera->Configuration->ImagesBefore = 10;
    engine->Camera->Configuration->ImagesAfter = 20;
    TMMSConfig& mms = *Gateway(0).MMSConfig;
    EXPECT_EQ(form->MMSDomainNameEdit->Text(), "www.yourdomain.com/mms/");
    EXPECT_EQ(form->MMSFTPServerEdit->Text(), "FTP Server URL...");
    EXPECT_TRUE(form->ConfigMMSButton->Enabled());
    form->MMSFTPFolderEdit->SetText("\\pics\\mms\\");
    for (const char* server : {"FTP Server URL...", "FTP Server...", "FTP Server ..."}) {
        form->MMSFTPServerEdit->SetText(server);
        ASSERT_TRUE(mms.ReadConfigurationFromPanel());
        EXPECT_EQ(mms.FTPServer, "") << server;
    }
    EXPECT_EQ(mms.DomainName, "");
    EXPECT_EQ(mms.FTPFolder, "/pics/mms");
    form->MMSDomainNameEdit->SetText("http://pics.example.org/mms/");
    form->MMSFTPTimeoutEdit->SetText("");
    form->MMSFTPFileNamePrefixEdit->SetText("");
    // The domain loses its scheme and its last slash; the emptied timeout and prefix fall back to
    // 60 and "Quorvane".
    ASSERT_TRUE(mms.ReadConfigurationFromPanel());
    EXPECT_EQ(mms.DomainName, "pics.example.org/mms");
    EXPECT_EQ(mms.FTPTimeout, 60);
    EXPECT_EQ(mms.FTPFileNamePrefix, "Quorvane");
    const std::pair<const char*, int> indexes[] = {{"-15", -10}, {"25", 19}, {"-3", -3}, {"19", 19}, {"20", 19}};
    for (const auto& [typed, read] : indexes) {
        form->MMSImageIndexEdit->SetText(typed);
        ASSERT_TRUE(mms.ReadConfigurationFromPanel());
        EXPECT_EQ(mms.ImageIndex, read) << typed;
    }
    form->UploadMMSImageCheckBox->SetChecked(false);
    form->UploadMMSImageCheckBox->OnClick(nullptr);
    EXPECT_FALSE(form->ConfigMMSButton->Enabled());
}

// The running program: the engine reads its file, and F5 arrives as the desktop delivers a key.
TEST_F(SMSPageTest, F5TwiceSwitchesTheActionOffAndOnAndWritesTheSectionEachTime)
{
    qvtest::WriteFile(engine->IniFile, "[SMS]\nNotify By SMS=1\n");
    ASSERT_TRUE(engine->ReadFromIniFile());
    ASSERT_TRUE(Settings().NotifyBySMS);
    EXPECT_EQ(engine->IndicatorGlyph(form->MobileActionIndicator), 8);
    const std::pair<bool, const char*> steps[] = {{false, "SMS OFF"}, {true, "SMS ON"}};
    for (const auto& [on, status] : steps) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        // The key goes to a button's widget and not to the form, so the shortcut must also work
        // from a child control. sendEvent delivers before it returns and does not take ownership,
        // so a local event is enough.
        QCoreApplication::sendEvent(form->ExitButton->Widget(), &press);
        EXPECT_EQ(Settings().NotifyBySMS, on);
        EXPECT_EQ(Status(), status);
        EXPECT_EQ(form->StatusLabel->FontColor(), clWhite);
        EXPECT_EQ(engine->IndicatorGlyph(form->MobileActionIndicator), on ? 8 : 9);
        EXPECT_EQ(form->NotifyBySMSCheckBox->Checked(), on);
        // Checked after each press, so a section written only once at the end would fail.
        EXPECT_EQ(Stored("Notify By SMS"), on ? "1" : "0");
    }
}

} // namespace

namespace {

const char* const TwoParameters = "Gateway Index=0\nSMS1 Enabled=1\nSMS1 Name=Mobile\nSMS1 Parameter Index=0\n"
                                  "SMS1 Parameter Enabled 1=1\nSMS1 Parameter Name 1=a\nSMS1 Parameter Value 1=1\n"
                                  "SMS1 Parameter Enabled 2=1\nSMS1 Parameter Name 2=b\nSMS1 Parameter Value 2=2\n";

TEST_F(SMSPageTest, LeavingAParameterKeepsWhatItsFieldsHold)
{
    struct Row
    {
        const char* why;
        const char* name;
        const char* value;
        const char* kept;  // the caption of the parameter left
        bool encrypted;
        const char* shown;  // its item's caption: an enciphered value masked
    };
    // Each row types over the fields of a=1 and then leaves it. A lone # holds no value to
    // encipher, so a=1 stays. The name "x=y" would make the caption "x=y=1", which reads back as
    // name x with value "y=1". A rename to z keeps the parameter at position 0, ahead of b.
    const Row rows[] = {
        {"a new value", "a", "9", "a=9", false, "a=9"},
        {"a value typed with # is to be enciphered", "a", "#s3", "a=#s3", true, "a=#********"},
        {"# alone changes nothing", "a", "#", "a=1", false, "a=1"},
        {"placeholders change nothing", "Name...", "Value...", "a=1", false, "a=1"},
        {"empty fields change nothing", "", "", "a=1", false, "a=1"},
        {"a new name", "z", "1", "z=1", false, "z=1"},
        {"a name holding = is not taken", "x=y", "1", "a=1", false, "a=1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Load(TwoParameters);
        TSMSGateway& g = Gateway(0);
        ASSERT_EQ(g.ParameterIndex, 0);
        form->SMSParameterNameEdit->SetText(row.name);
        form->SMSParameterValueEdit->SetText(row.value);
        // Selecting the other item is what makes the page keep the fields; they have to be taken
        // before b's texts replace them.
        form->SMSParameterListView->SetItemIndex(1);
        ASSERT_EQ(g.ParameterIndex, 1);
        EXPECT_EQ(g.Parameters[0]->Caption(), row.kept);
        EXPECT_EQ(g.Parameters[0]->Encrypted, row.encrypted);
        EXPECT_EQ(form->SMSParameterListView->Item(0)->Caption(), row.shown);
        // The fields now show the parameter chosen.
        EXPECT_EQ(form->SMSParameterNameEdit->Text(), "b");
        EXPECT_EQ(form->SMSParameterValueEdit->Text(), "2");
    }
}

TEST_F(SMSPageTest, TheGridsHintNamesTheColumnUnderTheMouseAndTheGridNeverScrollsSideways)
{
    Load(OneGateway);
    for (int col = 0; col < 4; ++col)
        Grid()->SetColWidth(col, 40);
    const char* const hints[] = {"Enable/Disable the SMS receiver", "Edit the SMS receiver Country Code",
                                 "Edit the SMS receiver Phone Number", "Edit the SMS receiver Name"};
    for (int col = 0; col < 4; ++col) {
        SCOPED_TRACE(col);
        const TRect cell = Grid()->CellRect(col, 0);
        Grid()->OnMouseMove(Grid(), {}, cell.Left + 2, cell.Top + 2);
        EXPECT_EQ(Grid()->Hint(), hints[col]);
    }
    const TRect last = Grid()->CellRect(3, 0);
    Grid()->OnMouseMove(Grid(), {}, last.Left + 2, last.Bottom + 40);  // below the only row
    EXPECT_EQ(Grid()->Hint(), "Edit the SMS receiver names and numbers");

    // A name column far wider than the grid makes room to scroll.
    Grid()->SetColWidth(3, 4000);
    {
        // The guard takes the handler out for this block only. The ASSERT shows that the grid can
        // scroll, so the last check tests the handler and not a lack of room.
        TEventGuard<TNotifyEvent> off(Grid()->OnTopLeftChanged);
        Grid()->SetLeftCol(2);
        ASSERT_NE(Grid()->LeftCol(), 0);  // without the handler the grid does scroll
        Grid()->SetLeftCol(0);
    }
    // The guard has ended and the handler is back, so this scroll must be undone to column 0.
    Grid()->SetLeftCol(2);
    EXPECT_EQ(Grid()->LeftCol(), 0);
}

}  // namespace
