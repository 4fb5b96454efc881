// The swipe-card and key-pad modules: code entry from virtual keys, the sections "SwipeCard" and
// "KeyPad" with their enciphered codes, and the chirps and pulses of an accepted code.
#include "alarmio/key_pad.h"
#include "alarmio/swipe_card.h"

#include "alarmio/io_interface.h"
#include "alarmio/output_ports.h"
#include "message_wait.h"
#include "module_settings_fixture.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/process_list.h"
#include "recorded_copy.h"
#include "renamed_process.h"
#include "runtime/hub_fixture.h"
#include "runtime/shared/log.h"
#include "runtime/shared/registry.h"
#include "runtime/sound/volume.h"
#include "runtime/sound/wave_player.h"
#include "runtime/system/serial_port_map.h"
#include "runtime/system/threaded_serial_port.h"
#include "serial_board.h"
#include "sound_fixture.h"
#include "sound/fake_mixer_backend.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <tuple>
#include <unistd.h>

namespace {

// A known SHA-1 vector: the digest of "abc".
constexpr const char* AbcDigest = "A9993E364706816ABA3E25717850C26C9CD0D89D";

// The virtual keys a keyboard gives for a text: a digit or a letter its upper-case key; with
// lowerLetters, letters as the codes of their lower-case characters (97-122).
std::vector<unsigned short> Keys(const std::string& text, bool lowerLetters = false)
{
    std::vector<unsigned short> keys;
    for (char c : text) {
        const bool letter = std::isalpha(static_cast<unsigned char>(c));
        // A digit passes as its character code, '1' as 49; 'a' becomes 65, or 97 with
        // lowerLetters. The cast to unsigned char above is needed because std::isalpha is
        // undefined for a negative char.
        keys.push_back(static_cast<unsigned short>(letter ? (lowerLetters ? std::tolower(c) : std::toupper(c)) : c));
    }
    return keys;
}

// Common ground for both code readers: SetUp turns the module on, Codes fills its list, Type feeds
// it keys and counts the accepted codes through the "start/stop" calls that the engine link
// records.
template <class TModule>
class CodeEntry : public qvtest::ModuleSettingsTest<TModule>
{
protected:
    void SetUp() override
    {
        qvtest::ModuleSettingsTest<TModule>::SetUp();
        // An accepted code writes a log line, so the hub needs a log object; LogText reads the
        // lines back from the data folder.
        if (!this->hub.Log)
            this->hub.Log = std::make_unique<TLog>(&this->hub, "");
        auto& s = this->Settings();
        s.Enable = true;
        // With this option off an accepted code toggles this copy of the program alone. The link
        // records that as "start/stop", which is the call Type counts.
        s.EnableStartStopAll = false;
    }
    void Codes(const std::vector<std::string>& codes, std::vector<char> ticks = {})
    {
        auto& s = this->Settings();
        s.Codes = codes;
        // Gives both lists the same length: ticks that were left out are filled with 1, so
        // Codes({"abc"}) makes one enabled code.
        ticks.resize(codes.size(), 1);
        s.CodeEnabled = ticks;
    }
    // Types the keys; the number of codes accepted meanwhile (each clicks start/stop once).
    int Type(const std::vector<unsigned short>& keys)
    {
        // Calls left from earlier keys would be counted again without this.
        this->link.Calls.clear();
        for (unsigned short key : keys) {
            // ParseHotKeys takes the key by reference, so it gets a copy that can be compared with
            // the original afterwards. It has to return true for each key, whether the key fits a
            // code or not.
            unsigned short k = key;
            EXPECT_TRUE(this->module.ParseHotKeys(k, 0));
            EXPECT_EQ(k, key) << "the key is never changed";
        }
        return static_cast<int>(std::count(this->link.Calls.begin(), this->link.Calls.end(), "start/stop"));
    }
    std::string LogText()
    {
        // The log file may not exist while nothing has been logged; that counts as an empty log,
        // not as a failure.
        const std::string file = this->folders.data.File("Quorvane.log");
        return access(file.c_str(), F_OK) == 0 ? qvtest::ReadFile(file) : std::string();
    }
};

using SwipeCardEntry = CodeEntry<TSwipeCard>;
using KeyPadEntry = CodeEntry<TKeyPad>;

// The swipe card sends the 40 hexadecimal digits of a code's digest, not the code itself. The rows
// show that the digits must come from one digest, in one unbroken run, and that the code must be
// ticked.
TEST_F(SwipeCardEntry, OnlyAWholeDigestOfOneTickedCodeOpens)
{
    const std::string a = "alpha-one", b = "bravo-two";
    const std::string da = hub.HashString(a), db = hub.HashString(b);
    // These checks keep the mixed row meaningful. A's first 20 digits followed by B's last 20 must
    // equal neither digest: the different first halves rule out B, the different last digits rule
    // out A.
    ASSERT_EQ(da.size(), 40u);
    ASSERT_NE(da.substr(0, 20), db.substr(0, 20));
    ASSERT_NE(da.back(), db.back());
    auto join = [](std::vector<unsigned short> x, const std::vector<unsigned short>& y) {
        x.insert(x.end(), y.begin(), y.end());
        return x;
    };
    const unsigned short wrong = 'Z';  // no hexadecimal digit
    struct Row
    {
        const char* Why;
        std::vector<char> Ticks;
        std::vector<unsigned short> Keys;
        int Accepted;
    };
    // In the row with the wrong key, Z comes after 20 fitting digits and throws them away. The
    // other 20 digits then start a new entry and cannot finish it, so the result is 0; sending all
    // 40 after Z gives 1.
    const Row rows[] = {
        {"A's digest", {1, 1}, Keys(da), 1},
        {"B's digest", {1, 1}, Keys(db), 1},
        {"lower-case letters as keys 97-102", {1, 1}, Keys(da, true), 1},
        {"a wrong key after 20 resets, and is not tried again",
         {1, 1}, join(join(Keys(da.substr(0, 20)), {wrong}), Keys(da.substr(20))), 0},
        {"after the reset the whole digest opens",
         {1, 1}, join(join(Keys(da.substr(0, 20)), {wrong}), Keys(da)), 1},
        {"A's first 20, then B's last 20", {1, 1}, join(Keys(da.substr(0, 20)), Keys(db.substr(20))), 0},
        {"B unticked", {1, 0}, Keys(db), 0},
        {"a stray key, then the digest", {1, 1}, join({wrong}, Keys(da)), 1},
        {"39 keys", {1, 1}, Keys(da.substr(0, 39)), 0},
        {"the passphrase itself", {1, 1}, Keys(a), 0},
        {"twice", {1, 1}, join(Keys(da), Keys(db)), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        Codes({a, b}, row.Ticks);
        // A row such as the one with 39 keys ends in the middle of an entry. Without this the next
        // row would go on from that place instead of from the first digit.
        module.Configuration->Position = 0;
        EXPECT_EQ(Type(row.Keys), row.Accepted);
    }
    // Wrong or incomplete entries are ordinary input and must not be reported as errors.
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(SwipeCardEntry, AcceptanceMarksOnceAndLogsTheCodesNumberOnly)
{
    // The code with the known digest stands second, so that its index 1 and its logged number 2
    // can be told apart from those of the first code.
    Codes({"first-pass", "abc"});
    auto& s = Settings();
    ASSERT_EQ(Type(Keys(std::string(AbcDigest).substr(0, 39))), 0);
    EXPECT_FALSE(s.Authenticated);
    // Position is the number of the digit expected next, counted from 1: after 39 keys it is 40,
    // and 0 means that no entry is under way. Candidate is the index of the code being followed,
    // counted from 0, or -1 for none.
    EXPECT_EQ(s.Position, 40);
    EXPECT_EQ(s.Candidate, 1);
    // The entry lives on between two calls of Type, so the 40th digit alone completes it.
    ASSERT_EQ(Type(Keys(std::string(AbcDigest).substr(39))), 1);
    EXPECT_TRUE(s.Authenticated);
    EXPECT_EQ(s.Position, 0);
    EXPECT_EQ(s.Candidate, -1);
    const std::string log = LogText();
    // The log counts codes from 1, so Candidate 1 appears as Code = 2.
    EXPECT_NE(log.find("Swipe Card Authenticated: [Code = 2]"), std::string::npos) << log;
    EXPECT_EQ(log.find("abc"), std::string::npos) << "neither the code";
    EXPECT_EQ(log.find(hub.EncryptString("abc")), std::string::npos) << "nor its cipher text";
    // The first and the last place of the word are the same when it occurs once; the search for
    // the whole line above has already shown that it occurs.
    EXPECT_EQ(log.find("Authenticated"), log.rfind("Authenticated")) << "one line";
}

// Type also checks here that ParseHotKeys still returns true for each key, although the module is
// off or has no codes to compare.
TEST_F(SwipeCardEntry, ADisabledModuleOrAnEmptyListIgnoresEveryKey)
{
    Codes({"abc"});
    Settings().Enable = false;
    EXPECT_EQ(Type(Keys(AbcDigest)), 0);
    Settings().Enable = true;
    // The module is on again, so the empty list alone must keep the digest from opening.
    Codes({});
    EXPECT_EQ(Type(Keys(AbcDigest)), 0);
    EXPECT_FALSE(Settings().Authenticated);
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(link.Calls.empty());
}

// Unlike the swipe card, the key pad compares keys with the characters of the code itself. Six
// fitting keys complete an entry: ABCDEFGH opens at F, while AB123 is too short to open even when
// it is typed twice.
TEST_F(KeyPadEntry, SixCharactersOpenOnEitherKeyboard)
{
    struct Row
    {
        const char* Why;
        std::vector<std::string> Codes;
        std::vector<unsigned short> Keys;
        int Accepted;
    };
    using K = std::vector<unsigned short>;
    // Virtual keys 97 to 102 are the number pad's 1 to 6 and also the character codes of a to f,
    // so the same six keys open both "123456" and "abcdef". The digits of the main keys are 49 to
    // 54 and fit no letter.
    const Row rows[] = {
        {"the code", {"123456"}, Keys("123456"), 1},
        {"the number pad's digits", {"123456"}, K{97, 98, 99, 100, 101, 102}, 1},
        {"a code of 8 after its first 6", {"ABCDEFGH"}, Keys("ABCDEF"), 1},
        {"a code of 5 never", {"AB123"}, Keys("AB123AB123"), 0},
        {"number-pad keys 97-102 fit a-f too", {"abcdef"}, K{97, 98, 99, 100, 101, 102}, 1},
        {"upper-case keys fit lower-case letters", {"abcdef"}, Keys("ABCDEF"), 1},
        {"a letter code from digits 1-6 typed on the main keys", {"abcdef"}, Keys("123456"), 0},
        {"one wrong key", {"123456"}, Keys("123356"), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        Codes(row.Codes);
        // Each row begins a new entry, whatever the row before left half typed.
        Settings().Position = 0;
        EXPECT_EQ(Type(row.Keys), row.Accepted);
    }
    // The log is read after all rows; as each row has a single code, the number in the line is 1.
    EXPECT_NE(LogText().find("Key Pad Authenticated: [Code = 1]"), std::string::npos);
    EXPECT_TRUE(reports.Items().empty());
}

TEST(CodeKeys, CharactersAbove127NeverFit)
{
    // The loop includes the keys 0xE9 and 0x80, which have the same byte value as the characters.
    // Where char is signed, '\xE9' is -23 and the key is 233, so the result must not depend on how
    // the two are compared.
    for (unsigned short key = 0; key < 256; ++key) {
        EXPECT_FALSE(TCodeReader::Fits('\xE9', key, true)) << key;
        EXPECT_FALSE(TCodeReader::Fits('\x80', key, false)) << key;
    }
}

// ---- the sections, with the hub's cipher

using KeyPadFile = qvtest::ModuleSettingsTest<TKeyPad>;

// Covers writing and reading the code list. Entries are numbered from 1 in the file, and reading
// stops at the first number that is missing or empty, so a later entry is dropped even if it is
// valid.
TEST_F(KeyPadFile, CodesRoundTripEncipheredAndTheListEndsAtAGap)
{
    auto& s = Settings();
    s.Enable = true;
    s.EnableStartStopAll = true;
    s.Codes = {"314159", "ZYXWVU", "271828"};
    // The middle code is unticked to show that a disabled code is still stored, with its tick in
    // the right place.
    s.CodeEnabled = {1, 0, 1};
    ASSERT_TRUE(s.WriteToIniFile(nullptr));
    // The raw text of the file is searched, because reading through the module would decipher the
    // codes and hide one written in clear.
    const std::string text = qvtest::ReadFile(link.File);
    for (const char* code : {"314159", "ZYXWVU", "271828"})
        EXPECT_EQ(text.find(code), std::string::npos) << code << " in clear";
    IniFile ini(link.File);
    EXPECT_EQ(hub.DecryptString(ini.ReadString("KeyPad", "Code 2", "")), "ZYXWVU");
    EXPECT_TRUE(ini.ReadBool("KeyPad", "Enable Start/Stop All", false));

    // A second module starts without the values set above, so what it holds afterwards must have
    // come from the file.
    TKeyPad again(&hub);
    ASSERT_TRUE(again.Configuration->ReadFromIniFile(&ini));
    EXPECT_EQ(again.Configuration->Codes, s.Codes);
    EXPECT_EQ(again.Configuration->CodeEnabled, s.CodeEnabled);
    EXPECT_TRUE(again.Configuration->Enable);

    const std::string one = hub.EncryptString("111111"), two = hub.EncryptString("222222"),
                      four = hub.EncryptString("444444");
    // Code 3 is missing, so Code 4 is not taken although it is ticked. Code 2 has no "Enabled"
    // entry and is read as unticked. The three codes from before are replaced, not added to.
    ASSERT_TRUE(Read("[KeyPad]\nEnabled=1\nCode 1=" + one + "\nCode 1 Enabled=1\nCode 2=" + two + "\nCode 4=" + four +
                     "\nCode 4 Enabled=1\n"));
    EXPECT_EQ(s.Codes, (std::vector<std::string>{"111111", "222222"}));
    EXPECT_EQ(s.CodeEnabled, (std::vector<char>{1, 0}));
    ASSERT_TRUE(Read("[KeyPad]\nCode 1=" + one + "\nCode 2=" + two + "\nCode 3=\nCode 4=" + four + "\n"));
    EXPECT_EQ(s.Codes.size(), 2u) << "an empty entry ends the list too";
    // This section has no "Enabled" entry, so the module that the last read turned on is off
    // again.
    EXPECT_FALSE(s.Enable);
    EXPECT_TRUE(s.EnableStartStopAll) << "always on once read";
    EXPECT_TRUE(reports.Items().empty());
}

// An entry that cannot be deciphered is left out and reported, but unlike an empty one it does not
// end the list: Code 2 is still read after Code 1 fails, and Code 3 is still tried.
TEST_F(KeyPadFile, AnEntryThatDoesNotDecipherIsReportedAndNeverOpens)
{
    const std::string good = hub.EncryptString("654321");
    // Base64 of bytes that are no cipher text of a code, and one that is no Base64 at all.
    ASSERT_TRUE(Read("[KeyPad]\nEnabled=1\nCode 1=QUJDREVGR0hJSktMTU5PUA==\nCode 1 Enabled=1\nCode 2=" + good +
                     "\nCode 2 Enabled=1\nCode 3=!!!!\nCode 3 Enabled=1\n"));
    auto& s = Settings();
    EXPECT_EQ(s.Codes, std::vector<std::string>{"654321"});
    const auto items = reports.Items();
    ASSERT_EQ(items.size(), 2u);
    // Each report is a pair of the place and the message, in the order of the entries, and names
    // the number from the file, not the index in Codes.
    EXPECT_EQ(items[0], std::make_pair(std::string("TKeyPad::TConfiguration::ReadFromIniFile"),
                                       std::string("Code 1 cannot be deciphered")));
    EXPECT_EQ(items[1].second, "Code 3 cannot be deciphered");

    // A code that deciphers to nothing never opens, whatever is typed.
    s.Codes = {""};
    // The empty code is ticked, so nothing but its emptiness can keep it from opening. Six keys
    // are typed because that many complete a key-pad entry.
    s.CodeEnabled = {1};
    for (unsigned short key : Keys("000000")) {
        unsigned short k = key;
        module.ParseHotKeys(k, 0);
    }
    EXPECT_FALSE(s.Authenticated);
}

// ---- feedback: the board on a pseudo-terminal, the sound on a private null sink

class Feedback : public qvtest::WithPulseServer<>
{
protected:
    void SetUp() override
    {
        WithPulseServer::SetUp();
        // A skip in the base SetUp leaves that function alone, so it has to be asked for here
        // before the rest is set up.
        if (IsSkipped())
            return;
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        hub.Engine = &link;
        link.BoardPart = &io;
        link.OutputsPart = &outputs;
        // The interface opens its port by number, so the pseudo-terminal is entered as port 3
        // before the interface is given that number.
        ASSERT_TRUE(TSerialPortMap(hub.Registry->Store).Map(board.Name, 3));
        io.Port->PortNumber = 3;
        qvtest::WriteToneWav(folders.data.File("tone.wav"), 0.5);
        qvtest::SetStartingMixer(mixer);
        auto& o = *outputs.Configuration;
        o.Volume = std::make_unique<TVolume>(std::make_unique<TFakeMixerBackend>(&mixer));
        o.EnableOutputs = o.EnableKlaxon = o.EnableKlaxonIndicator = true;
        o.EnableKlaxonWav = o.EnableKlaxonWavIndicator = true;
        o.WavFileVolume = 50;
        o.SetKlaxonLine(4);
        o.KlaxonWavFile = folders.data.File("tone.wav");
        auto player = std::make_unique<qvtest::CountingPlayer>();
        // The pointer is taken before the move, since the outputs' configuration owns the player
        // afterwards.
        chirps = player.get();
        o.Player = std::move(player);
        card.Configuration->EnableStartStopAll = true;
        // Steps the board's exchange as IOTimer does.
        stepper.setInterval(1);
        QObject::connect(&stepper, &QTimer::timeout, [this] { io.Update(); });
        stepper.start();
        // The board's first open switches every output off: let that pass.
        ASSERT_TRUE(qvtest::PumpUntil([&] { return !io.Settling() && board.Quiet(); }));
        // Drops the commands of that first open, so a test sees just those it caused itself.
        board.TakeCommands();
    }
    void TearDown() override
    {
        stepper.stop();
        // The link is declared after the hub and so is destroyed before it; the hub must not keep
        // a pointer to it.
        hub.Engine = nullptr;
        WithPulseServer::TearDown();
    }
    std::vector<std::string> Commands()
    {
        // Waits until the board is quiet, so that the last command of a pulse has arrived before
        // the list is taken and emptied.
        EXPECT_TRUE(qvtest::PumpUntil([&] { return board.Quiet(); }));
        return board.TakeCommands();
    }

    hubtest::Folders folders;
    hubtest::Reports reports;
    // The hub is declared before the modules that take its address, so it is built before them and
    // outlives them.
    TUtility hub;
    qvtest::RecordingEngineLink link;
    qvtest::TSerialBoard board;
    TIOInterface io{&hub};
    TOutputPorts outputs{&hub};
    TFakeMixer mixer;
    TSwipeCard card{&hub};
    // Points into the player that the outputs' configuration owns, to count its plays.
    qvtest::CountingPlayer* chirps = nullptr;
    QTimer stepper;
};

TEST_F(Feedback, AStoppedSystemHearsOnePulseAndOneChirpARunningOneTwo)
{
    // No second copy of this program: the module toggles this copy.
    card.Configuration->EnableStartStopAll = false;
    using W = std::vector<std::string>;
    // Each row holds the running state, the commands expected on the wire and the number of
    // chirps. A stopped system gives one pulse, on and off; a running one gives two.
    const std::tuple<bool, W, int> rows[] = {{false, W{"N5", "F5"}, 1}, {true, W{"N5", "F5", "N5", "F5"}, 2}};
    for (const auto& [running, wire, plays] : rows) {
        SCOPED_TRACE(running ? "running" : "stopped");
        // Set for each row, because the start/stop that ends Indicate changes the state in the
        // link.
        link.IsRunning = running;
        link.Calls.clear();
        chirps->Plays = 0;
        card.Indicate();
        EXPECT_EQ(Commands(), wire);
        EXPECT_EQ(chirps->Plays, plays);
        // Indicate returns after the chirp has ended, so the mixer can be compared straight away.
        EXPECT_FALSE(chirps->Playing());
        qvtest::ExpectStartingMixer(mixer);
        EXPECT_EQ(link.Calls, W{"start/stop"});
    }

    // A sound that cannot play leaves the mixer as it was too.
    qvtest::WriteFile(folders.data.File("tone.wav"), "no sound in here\n");
    chirps->Plays = 0;
    link.IsRunning = true;  // the start/stop above stopped it
    card.Indicate();
    // The failed play is counted, but no second one follows it as it would with a good file. The
    // klaxon line still pulses twice, and nothing is reported.
    EXPECT_EQ(chirps->Plays, 1);
    qvtest::ExpectStartingMixer(mixer);
    EXPECT_EQ(Commands(), (W{"N5", "F5", "N5", "F5"}));
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(Feedback, WithAnotherCopyRunningEveryCopyStartsOrStops)
{
    auto& o = *outputs.Configuration;
    o.EnableOutputs = false;  // no feedback: only the action
    // A program of this program's own file name without a record here is no copy: this one is alone.
    qvtest::TempDir bin;
    qvtest::RenamedProcess stranger(bin.File(OwnExecutableName()));
    TProcRegDataList processes(&hub);
    link.IsRunning = true;
    card.Indicate();
    EXPECT_EQ(link.Calls, std::vector<std::string>{"start/stop"});

    qvtest::RecordedCopy copy(&hub, 2);
    ASSERT_TRUE(copy.Written());
    ASSERT_TRUE(processes.ReadFromRegistry());
    // Checks the ground for the next step: the registry must list two copies, or the module would
    // rightly act on this one alone.
    ASSERT_EQ(processes.GetCount(), 2);
    // This copy's own state decides the direction for all copies: running gives "stop all",
    // stopped gives "start all".
    for (const auto& [running, action] : {std::pair{true, "stop all"}, std::pair{false, "start all"}}) {
        link.IsRunning = running;
        link.Calls.clear();
        card.Indicate();
        EXPECT_EQ(link.Calls, std::vector<std::string>{action});
    }
    EXPECT_EQ(chirps->Plays, 0);
    EXPECT_EQ(Commands(), std::vector<std::string>{});
}

} // namespace
