// The SMS settings on real files: [SMS] with its gateways, their parameters, receivers and MMS
// keys read and written, the records' copies and comparisons, and F5 through the engine's
// interface.
#include "notify/sms.h"
#include "notify/sms_gateway.h"

#include "platform/ini_file.h"
#include "module_settings_fixture.h"
#include "runtime/hub_fixture.h"
#include "toolkit/virtual_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The fixture loads [SMS] text into a TSMS through the file at link.File. Tests change the loaded
// gateways in memory, send them through the same file with WriteAndReadBack, and compare both the
// reloaded records and, through Stored, the raw text. Engine calls collect in link.Calls and
// failures in reports.
class SMSSettingsTest : public qvtest::ModuleSettingsTest<TSMS>
{
protected:
    // With at(), a gateway that did not load throws and fails the test instead of reading past the
    // list. A negative number turns into a huge size_t and throws as well.
    TSMSGateway& Gateway(int i) { return *Settings().Gateways.at(static_cast<size_t>(i)); }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& g : Settings().Gateways)
            names.push_back(g->Name);
        return names;
    }
    // Reads [SMS] from a file holding these lines.
    bool Read(const std::string& lines) { return ModuleSettingsTest::Read("[SMS]\n" + lines); }
    // A failed write skips the read. Reading can drop gateways, so take Gateway() again afterwards
    // rather than keep a reference across this call.
    bool WriteAndReadBack()
    {
        IniFile ini(link.File);
        return Settings().WriteToIniFile(&ini) && Settings().ReadFromIniFile(&ini);
    }
    std::string Stored(const std::string& key) { return IniFile(link.File).ReadString("SMS", key, "<none>"); }

    TSMS& sms = module;
};

TEST_F(SMSSettingsTest, TheSectionReadsGatewaysInNameOrderUpToTheFirstGap)
{
    struct Row
    {
        const char* why;
        const char* lines;
        std::vector<std::string> names;
        // -1 goes with an empty list; otherwise it is a valid position counted from 0. In the row
        // with b, A, c, the stored 0 means b, which the sort moves to place 1, so 1 is expected.
        int index;
    };
    const Row rows[] = {
        {"an empty section", "", {}, -1},
        {"gateway 2 missing: 3 is never reached",
         "Gateway Index=0\nSMS1 Enabled=1\nSMS1 Name=one\nSMS3 Enabled=1\nSMS3 Name=three\n", {"one"}, 0},
        {"an Enabled key with an empty name ends the list",
         "SMS1 Enabled=1\nSMS1 Name=one\nSMS2 Enabled=1\nSMS2 Name=\nSMS3 Enabled=1\nSMS3 Name=three\n", {"one"}, 0},
        {"a name without its Enabled key is no gateway", "SMS1 Name=one\n", {}, -1},
        {"b, A, c read as A, b, c; the stored index follows b",
         "Gateway Index=0\nSMS1 Enabled=1\nSMS1 Name=b\nSMS2 Enabled=0\nSMS2 Name=A\nSMS3 Enabled=1\nSMS3 Name=c\n",
         {"A", "b", "c"}, 1},
        {"an index naming nothing becomes 0", "Gateway Index=7\nSMS1 Enabled=1\nSMS1 Name=one\n", {"one"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        link.Calls.clear();
        ASSERT_TRUE(Read(row.lines));
        EXPECT_EQ(Names(), row.names);
        EXPECT_EQ(Settings().GatewayIndex, row.index);
        // Each record's Index must match its place after the sort, because the key names are built
        // from it: place 1 is written under SMS2.
        for (int i = 0; i < static_cast<int>(Settings().Gateways.size()); ++i)
            EXPECT_EQ(Gateway(i).Index, i);
        // Reading draws the mobile indicator afresh.
        EXPECT_EQ(link.Calls, std::vector<std::string>{"indicator 4"});
    }
    // No row holds a Notify By SMS key, so the action stays off even where gateways are enabled.
    EXPECT_FALSE(Settings().NotifyBySMS);
    EXPECT_TRUE(reports.Items().empty());
}

// Parameter 2 has an empty value, which ends that list before parameter 3. Receiver 1 has an empty
// number and is still kept; it is the empty name of receiver 3 that leaves it out.
TEST_F(SMSSettingsTest, ParametersEndAtAMissingOrEmptyValueAndReceiversNeedOnlyAName)
{
    ASSERT_TRUE(Read("SMS1 Enabled=1\nSMS1 Name=gw\nSMS1 Parameter Index=1\n"
                     "SMS1 Parameter Enabled 1=1\nSMS1 Parameter Name 1=user\nSMS1 Parameter Value 1=me\n"
                     "SMS1 Parameter Enabled 2=1\nSMS1 Parameter Name 2=pass\nSMS1 Parameter Value 2=\n"
                     "SMS1 Parameter Enabled 3=1\nSMS1 Parameter Name 3=to\nSMS1 Parameter Value 3=$to\n"
                     "SMS1 Receiver Enabled 1=1\nSMS1 Receiver Name 1=Zed\nSMS1 Receiver 1=\n"
                     "SMS1 Receiver Enabled 2=0\nSMS1 Receiver Name 2=ann\nSMS1 Receiver 2=412\nSMS1 Country Code 2=61\n"
                     "SMS1 Receiver Enabled 3=1\nSMS1 Receiver Name 3=\nSMS1 Receiver 3=999\n"));
    const TSMSGateway& g = Gateway(0);
    ASSERT_EQ(g.Parameters.size(), 1u);
    EXPECT_EQ(g.Parameters[0]->Name, "user");
    // The stored index named a parameter that was not read.
    EXPECT_EQ(g.ParameterIndex, 0);
    ASSERT_EQ(g.Receivers.size(), 2u);
    // The sort ignores case. By character code "Zed" would come first, as Z is 90 and a is 97.
    EXPECT_EQ(g.Receivers[0]->Name, "ann");
    EXPECT_EQ(g.Receivers[0]->CountryCode, "61");
    EXPECT_EQ(g.Receivers[0]->Receiver, "412");
    EXPECT_EQ(g.Receivers[1]->Name, "Zed");
    EXPECT_EQ(g.Receivers[1]->Receiver, "");
    EXPECT_TRUE(g.Receivers[1]->Enabled);
    // Zed was number 1 in the file, which is place 0, and takes its new place from the sort.
    EXPECT_EQ(g.Receivers[1]->Index, 1);
    // The file stores no receiver index, and with receivers present the first one is selected.
    EXPECT_EQ(g.ReceiverIndex, 0);
}

TEST_F(SMSSettingsTest, EveryKeyOfAGatewayFollowsItsNumberAfterASort)
{
    ASSERT_TRUE(Read("Notify By SMS=1\nGateway Index=0\nSMS1 Enabled=1\nSMS1 Name=Mobile\nSMS1 URL=https://gw/send\n"
                     "SMS1 Parameter Enabled 1=1\nSMS1 Parameter Name 1=user\nSMS1 Parameter Value 1=me\n"
                     "SMS1 Receiver Enabled 1=1\nSMS1 Receiver Name 1=ann\nSMS1 Receiver 1=412\n"
                     "SMS1 MMS FTP Server=ftp.example.org\nSMS1 MMS FTP Port=2121\n"));
    // A gateway that sorts first moves Mobile to the second place.
    auto first = std::make_unique<TSMSGateway>(&hub, &Settings(), 1);
    first->Name = "Alpha";
    Settings().Gateways.push_back(std::move(first));
    // Alpha was added at the end and moves to place 0, which pushes Mobile from 0 to 1.
    // GatewayIndex has to move with Mobile, and the sort has to come before the write, since the
    // places decide the key numbers.
    Settings().SortGateways();
    ASSERT_TRUE(WriteAndReadBack());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Mobile"}));
    EXPECT_EQ(Settings().GatewayIndex, 1);
    EXPECT_TRUE(Settings().NotifyBySMS);
    const TSMSGateway& mobile = Gateway(1);
    ASSERT_EQ(mobile.Parameters.size(), 1u);
    EXPECT_EQ(mobile.Parameters[0]->Value, "me");
    // A parameter carries its gateway's place too, so it has to agree with Mobile's new one.
    EXPECT_EQ(mobile.Parameters[0]->GatewayIndex, 1);
    ASSERT_EQ(mobile.Receivers.size(), 1u);
    EXPECT_EQ(mobile.Receivers[0]->Receiver, "412");
    EXPECT_EQ(mobile.MMSConfig->FTPServer, "ftp.example.org");
    EXPECT_EQ(mobile.MMSConfig->FTPPort, 2121);
    EXPECT_EQ(mobile.URL, "https://gw/send");
    // Alpha now uses the SMS1 keys that were Mobile's. Had the write left the old ones in the
    // file, Mobile's parameters and FTP server would show up here as Alpha's.
    EXPECT_TRUE(Gateway(0).Parameters.empty());
    EXPECT_EQ(Gateway(0).MMSConfig->FTPServer, "");
    EXPECT_EQ(Stored("SMS2 Parameter Name 1"), "user");
    EXPECT_EQ(Stored("SMS2 MMS FTP Port"), "2121");
}

TEST_F(SMSSettingsTest, AnEncipheredValueIsStoredAsCipherTextAndReadsBackPlain)
{
    ASSERT_TRUE(Read("SMS1 Enabled=1\nSMS1 Name=gw\n"));
    auto p = std::make_unique<TSMSParameter>(&hub, &Gateway(0), 0, 0);
    p->Name = "password";
    p->Value = "secret";
    p->Encrypted = true;
    p->Enabled = true;
    Gateway(0).Parameters.push_back(std::move(p));
    // Adding to the vector does not touch the selection, so it is set by hand.
    Gateway(0).ParameterIndex = 0;
    ASSERT_TRUE(WriteAndReadBack());
    EXPECT_EQ(Stored("SMS1 Parameter Encrypted 1"), "1");
    // This comparison needs EncryptString to give the same text for the same input every time; a
    // random part in the result would break it.
    EXPECT_EQ(Stored("SMS1 Parameter Value 1"), hub.EncryptString("secret"));
    // The check above would also pass if EncryptString returned its input unchanged, and this one
    // rules that out.
    EXPECT_NE(Stored("SMS1 Parameter Value 1"), "secret");
    const TSMSParameter& read = *Gateway(0).Parameters.at(0);
    EXPECT_EQ(read.Value, "secret");
    EXPECT_TRUE(read.Encrypted);
    EXPECT_TRUE(reports.Items().empty());
}

// A real line break would end the entry in the file, so breaks are stored as the visible
// characters \r\n. The lone \n before "back" is stored the same way and returns as \r\n, so a
// message can differ from what was typed after one save.
TEST_F(SMSSettingsTest, AMessageOfSeveralLinesIsStoredOnOneLine)
{
    ASSERT_TRUE(Read("SMS1 Enabled=1\nSMS1 Name=gw\n"));
    Gateway(0).Message = "Alert at $Time\r\nfront door\nback";
    ASSERT_TRUE(WriteAndReadBack());
    EXPECT_EQ(Stored("SMS1 Message"), "Alert at $Time\\r\\nfront door\\r\\nback");
    EXPECT_EQ(Gateway(0).Message, "Alert at $Time\r\nfront door\r\nback");
}

TEST_F(SMSSettingsTest, MMSKeysAreBoundedAndNormalisedWhenRead)
{
    struct Row
    {
        const char* why;
        const char* lines;
        // Each row looks at different fields, so it brings its own checks; SCOPED_TRACE adds the
        // row's reason to any that fail.
        std::function<void(const TMMSConfig&)> check;
    };
    const Row rows[] = {
        {"no MMS keys: the defaults", "",
         [](const TMMSConfig& m) {
             EXPECT_TRUE(m.FTPPassiveMode);
             EXPECT_EQ(m.FTPPort, 21);
             EXPECT_EQ(m.FTPTimeout, 60);
             EXPECT_EQ(m.FTPMaximumImageAge, 30);
             EXPECT_EQ(m.FTPMaximumImages, 10);
             EXPECT_EQ(m.ImageWidth, 160);
             EXPECT_EQ(m.ImageHeight, 120);
             EXPECT_EQ(m.ImageIndex, 0);
             // The joined text is empty only if all four strings are.
             EXPECT_EQ(m.FTPServer + m.FTPFolder + m.DomainName + m.FTPFileNamePrefix, "");
         }},
        {"low numbers", "SMS1 MMS FTP Timeout=0\nSMS1 MMS FTP Port=0\nSMS1 MMS Image Width=0\nSMS1 MMS Image Height=-3\n"
                        "SMS1 MMS FTP Maximum Image Age=-1\nSMS1 MMS FTP Maximum Images=-5\n",
         [](const TMMSConfig& m) {
             // Low values are handled in two ways. The timeout, the image age and the image count
             // rise to their lowest allowed value (1, 0 and 0), while the port, width and height
             // return to their defaults, so a width of 0 gives 160 and not 1.
             EXPECT_EQ(m.FTPTimeout, 1);
             EXPECT_EQ(m.FTPPort, 21);
             EXPECT_EQ(m.ImageWidth, 160);
             EXPECT_EQ(m.ImageHeight, 120);
             EXPECT_EQ(m.FTPMaximumImageAge, 0);
             EXPECT_EQ(m.FTPMaximumImages, 0);
         }},
        {"high numbers", "SMS1 MMS FTP Timeout=5000\nSMS1 MMS FTP Port=70000\nSMS1 MMS Image Width=2000\n"
                         "SMS1 MMS Image Height=5000\nSMS1 MMS Image Index=-99\n",
         [](const TMMSConfig& m) {
             // Values that are too high are cut to the upper limit and do not fall back to the
             // default: port 70000 becomes 65535, not 21.
             EXPECT_EQ(m.FTPTimeout, 999);
             EXPECT_EQ(m.FTPPort, 65535);
             EXPECT_EQ(m.ImageWidth, 1600);
             EXPECT_EQ(m.ImageHeight, 1200);
             EXPECT_EQ(m.ImageIndex, -99);  // bounded on the page only
         }},
        {"a domain with http:// and two closing slashes, a backslash inside",
         "SMS1 MMS Domain Name=HTTP://pics.example.org\\mms//\nSMS1 MMS FTP Folder=\\pics\\mms\\\n",
         [](const TMMSConfig& m) {
             // The scheme is dropped whatever its case, the backslash becomes a slash and both
             // closing slashes go. The folder gets the same slash treatment but keeps its leading
             // one.
             EXPECT_EQ(m.DomainName, "pics.example.org/mms");
             EXPECT_EQ(m.FTPFolder, "/pics/mms");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(Read(std::string("SMS1 Enabled=1\nSMS1 Name=gw\n") + row.lines));
        row.check(*Gateway(0).MMSConfig);
    }
}

// Only the second gateway has the key. The first must keep the default of true, which fails if the
// flag is shared between gateways or carried from one to the next.
TEST_F(SMSSettingsTest, EachGatewayReadsItsOwnPassiveMode)
{
    ASSERT_TRUE(Read("SMS1 Enabled=1\nSMS1 Name=a\nSMS2 Enabled=1\nSMS2 Name=b\n"
                     "SMS2 MMS FTP Server=passive.example.org\nSMS2 MMS FTP Passive Mode=0\n"));
    EXPECT_TRUE(Gateway(0).MMSConfig->FTPPassiveMode);
    EXPECT_FALSE(Gateway(1).MMSConfig->FTPPassiveMode);
}

TEST_F(SMSSettingsTest, ComparisonsCountTheListsAndTheMMSSettingsButNotTheSnapshots)
{
    ASSERT_TRUE(Read("SMS1 Enabled=1\nSMS1 Name=gw\n"
                     "SMS1 Parameter Enabled 1=1\nSMS1 Parameter Name 1=user\nSMS1 Parameter Value 1=me\n"
                     "SMS1 Receiver Enabled 1=1\nSMS1 Receiver Name 1=ann\n"));
    const TSMSGateway& g = Gateway(0);
    TSMSGateway value(g);
    // This also proves the copy is deep: if both gateways shared the parameter record, the edit
    // would change g as well and the two would still compare equal.
    value.Parameters[0]->Value = "you";
    EXPECT_NE(value, g);
    TSMSGateway number(g);
    number.Receivers[0]->Receiver = "1";
    EXPECT_NE(number, g);
    TSMSGateway picture(g);
    picture.MMSConfig->ImageFile = "/tmp/alert.jpg";
    EXPECT_NE(picture, g);
    TSMSGateway snapshots(g);
    snapshots.SavedParameters.clear();
    snapshots.SavedReceiverIndex = 5;
    // The Saved members stay out of the comparison, so a gateway whose live settings match counts
    // as unchanged whatever its snapshots hold.
    EXPECT_EQ(snapshots, g);
    // The copy's records belong to the copy.
    EXPECT_EQ(snapshots.Parameters[0]->Owner, &snapshots);
    EXPECT_EQ(snapshots.MMSConfig->Owner, &snapshots);

    TSMSParameter moved(*g.Parameters[0]);
    // Name and value still match, but the place counts too, so reordering parameters is a change.
    moved.Index = 1;
    EXPECT_NE(moved, *g.Parameters[0]);
}

TEST_F(SMSSettingsTest, F5SwitchesTheActionAndShowsItThroughTheEngine)
{
    // F6 is tried first and link.Calls is not cleared after it, so the exact list at the end also
    // shows that the refused key caused no calls.
    unsigned short other = vk::F1 + 5;
    EXPECT_FALSE(sms.ParseHotKeys(other, {}));
    unsigned short f5 = vk::F1 + 4;
    ASSERT_TRUE(sms.ParseHotKeys(f5, {}));
    EXPECT_TRUE(Settings().NotifyBySMS);
    ASSERT_TRUE(sms.ParseHotKeys(f5, {}));
    EXPECT_FALSE(Settings().NotifyBySMS);
    EXPECT_EQ(link.Calls, (std::vector<std::string>{"page 3", "indicator 4", "status SMS ON 5", "page 3",
                                                    "indicator 4", "status SMS OFF 5"}));
}

// A hand-edited file: many gateways, a huge value and a cipher text of another key.
TEST_F(SMSSettingsTest, AHugeHandEditedSectionLoadsAndABadCipherTextReadsEmpty)
{
    std::string lines = "Gateway Index=499\n";
    for (int g = 1; g <= 500; ++g) {
        const std::string p = "SMS" + std::to_string(g);
        // Starting at 1001 keeps the numbers at four digits, so name order equals file order. With
        // plain numbers "gateway 10" would sort ahead of "gateway 2", and Gateway(1) would not be
        // SMS2.
        lines += p + " Enabled=1\n" + p + " Name=gateway " + std::to_string(1000 + g) + "\n";
        lines += p + " Parameter Enabled 1=1\n" + p + " Parameter Name 1=to\n" + p + " Parameter Value 1=$to\n";
    }
    lines += "SMS1 Parameter Enabled 2=1\nSMS1 Parameter Name 2=text\nSMS1 Parameter Value 2=" +
             std::string(100 * 1024, 'x') + "\n";
    lines += "SMS2 Parameter Enabled 2=1\nSMS2 Parameter Encrypted 2=1\nSMS2 Parameter Name 2=pass\n"
             "SMS2 Parameter Value 2=QUJD\n";
    ASSERT_TRUE(Read(lines));
    ASSERT_EQ(Settings().Gateways.size(), 500u);
    EXPECT_EQ(Settings().GatewayIndex, 499);
    // Parameters are sorted by name as well: "text" comes before "to", so the second one in the
    // file is at place 0.
    EXPECT_EQ(Gateway(0).Parameters.at(0)->Value.size(), 100u * 1024);
    const TSMSParameter& bad = *Gateway(1).Parameters.at(0);
    EXPECT_EQ(bad.Name, "pass");
    // An undecipherable value leaves the parameter in the list with its name and an empty value,
    // unlike a value stored empty, which ends the list.
    EXPECT_EQ(bad.Value, "");
    const auto items = reports.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, "TSMSParameter::ReadFromIniFile");
    // The report quotes the key as it stands in the file, numbered from 1, so the entry can be
    // found there.
    EXPECT_NE(items[0].second.find("\"SMS2 Parameter Value 2\" does not decipher"), std::string::npos);
}

} // namespace
