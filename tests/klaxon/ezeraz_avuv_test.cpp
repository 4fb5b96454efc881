/*
 * Drives the alarm form with a fake mixer and a fake player, then the record file through which
 * overlapping alarm sounds settle who puts the mixer levels back. Start builds a form on the
 * fixture's call log, mixer and termination counter; these outlive the form, so a test can destroy
 * it and then check what that did. Timer handlers are called directly, so no test waits for the
 * seconds on its command line. The hand-over tests keep their record in a temporary folder and
 * fork a second process where two live owners are needed, which answers through pipes one byte at
 * a time.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "klaxon/ezeraz_avuv.h"
#include "runtime/sound/klaxon_hand_over.h"
#include "sound/fake_mixer_backend.h"
#include "test_support.h"

namespace {

// Records what the form asks of the player; Play answers Result.
struct TPlayerLog
{
    // In call order. Kept outside the player so that a Stop made while the form is destroyed can
    // still be read.
    std::vector<std::string> Calls;
    bool Result = true;
    // Follows Result on Play, so a refused start leaves it false, and Stop clears it.
    bool Playing = false;
};

// Opens no sound file and only writes to the log it is given, which must outlive it.
class TFakePlayer : public TWavePlayer
{
public:
    explicit TFakePlayer(TPlayerLog* log) : TWavePlayer("null"), log_(log) {}
    bool Play(const std::string& fileName, bool loop) override
    {
        // Only the file name is logged, since the temporary folder differs per run: a looped start
        // of beep.WAV reads "Play beep.WAV loop".
        log_->Calls.push_back("Play " + std::filesystem::path(fileName).filename().string() + (loop ? " loop" : ""));
        log_->Playing = log_->Result;
        return log_->Result;
    }
    void Stop() override
    {
        log_->Calls.push_back("Stop");
        log_->Playing = false;
    }
    bool Playing() const override { return log_->Playing; }

private:
    TPlayerLog* log_;
};

// A program folder with two sound files, another file and a folder named like a sound file.
class KlaxonTest : public testing::Test
{
protected:
    KlaxonTest()
    {
        // Four bytes are enough because the fake player never decodes them.
        qvtest::WriteFile(dir.File("siren.wav"), "RIFF");
        qvtest::WriteFile(dir.File("beep.WAV"), "RIFF");
        qvtest::WriteFile(dir.File("notes.txt"), "");
        // Sorts before beep.WAV, so a search that took folders for sound files would pick it and
        // fail the rows that expect beep.WAV.
        std::filesystem::create_directory(dir.File("aaa.wav"));
    }

    // Builds the form as the program would for these arguments; an empty folder means the
    // fixture's own. The backend keeps a plain pointer to the mixer and each call replaces that
    // mixer, so a form from an earlier call must be destroyed before the next one.
    std::unique_ptr<VEzerazAvuv> Start(std::vector<std::string> args, std::string folder = {})
    {
        mixer = std::make_unique<TFakeMixer>();
        // A copy: tests change elements before Start, and look at or change mixer->Elements after
        // it.
        mixer->Elements = elements;
        TKlaxonSetup setup;
        setup.ProgramFolder = folder.empty() ? dir.Path() : folder;
        setup.Arguments = std::move(args);
        setup.Mixer = std::make_unique<TVolume>(std::make_unique<TFakeMixerBackend>(mixer.get()));
        setup.Player = std::make_unique<TFakePlayer>(&player);
        // Counts the request instead of ending the test program, which also shows a second request
        // for the same form.
        setup.Terminate = [this] { ++terminations; };
        return std::make_unique<VEzerazAvuv>(nullptr, std::move(setup));
    }

    qvtest::TempDir dir;
    std::map<std::string, TFakeControl> elements = {{"Master", {20000, 0, 65535, true}},
                                                    {"PCM", {30000, 0, 65535, true}}};
    std::unique_ptr<TFakeMixer> mixer;
    TPlayerLog player;
    int terminations = 0;
};

// Each row builds a fresh form and checks what its constructor made of the arguments; no timer is
// left to run out.
TEST_F(KlaxonTest, CommandLines)
{
    struct Case
    {
        std::vector<std::string> Args;
        // Whether the constructor already asks to terminate.
        bool Ends;
        // Percent of 65535, rounded to the nearest: 50 gives 32767.5 and so 32768, 12.5 gives
        // 8192, 75 gives 49151. Values outside 0 to 100 are clamped, and text that is no number
        // leaves the level as it was.
        std::uint16_t Level;
        // Empty when the program ends over its arguments, before a file is chosen. A name that
        // cannot be used leaves the earlier choice, or else beep.WAV, whose upper-case extension
        // counts too.
        std::string File;  // in the program folder
        // Whole seconds times 1000. A missing, fractional or non-numeric time ends the program,
        // while a negative one counts as none. 99999999999 is held at 2147483 seconds, the most
        // whole seconds whose milliseconds fit a 32-bit int.
        int PlayMs;
        // Stays set even when a later argument ends the program: "-d 2 -t x" still leaves 2000.
        int DelayMs;
    };
    // A value may be attached or be the next argument, blanks around either are dropped, and the
    // last usable value wins: "-v 25 -v x" stays at 16384. An unknown option still takes the
    // argument after it, so in "-x -t 3" the "-t" is used up and no play time is set, while "-x 12
    // -t 3" gives 3000. Letters are case-sensitive, so "-T 3" sets nothing.
    const Case cases[] = {
        {{}, false, 65535, "beep.WAV", 0, 0},
        {{"-v", "150"}, false, 65535, "beep.WAV", 0, 0},
        {{"-v", "-5"}, false, 0, "beep.WAV", 0, 0},
        {{"-v", "x"}, false, 65535, "beep.WAV", 0, 0},
        {{"-v", "50"}, false, 32768, "beep.WAV", 0, 0},
        {{"-v50"}, false, 32768, "beep.WAV", 0, 0},
        {{" -v ", " 12.5 "}, false, 8192, "beep.WAV", 0, 0},
        {{"-v", "25", "-v", "x"}, false, 16384, "beep.WAV", 0, 0},
        {{"-v10", "-v", "75"}, false, 49151, "beep.WAV", 0, 0},
        {{"-v"}, false, 65535, "beep.WAV", 0, 0},
        {{"-t"}, true, 65535, "", 0, 0},
        {{"-d", "2", "-t", "x"}, true, 65535, "", 0, 2000},
        {{"-t", "1.5"}, true, 65535, "", 0, 0},
        {{"-t", "-4", "-d", "3"}, false, 65535, "beep.WAV", 0, 3000},
        {{"-t", "99999999999"}, false, 65535, "beep.WAV", 2147483000, 0},
        {{"-x", "12", "-t", "3"}, false, 65535, "beep.WAV", 3000, 0},
        {{"-x", "-t", "3"}, false, 65535, "beep.WAV", 0, 0},
        {{"-T", "3", "-d", "4"}, false, 65535, "beep.WAV", 0, 4000},
        {{"-d5", "-t", "7"}, false, 65535, "beep.WAV", 7000, 5000},
        {{"-f", "siren"}, false, 65535, "siren.wav", 0, 0},
        {{"-fsiren"}, false, 65535, "siren.wav", 0, 0},
        {{"-f", "missing"}, false, 65535, "beep.WAV", 0, 0},
        {{"-f", "siren", "-f", "missing"}, false, 65535, "siren.wav", 0, 0},
        {{"-f", "aaa"}, false, 65535, "beep.WAV", 0, 0},
        {{"-f", "../siren"}, false, 65535, "beep.WAV", 0, 0},
        {{"hello", "-", "50"}, false, 65535, "beep.WAV", 0, 0},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.Args)
            line += "[" + a + "]";
        SCOPED_TRACE(line);
        // The counter belongs to the fixture and would otherwise carry over from the row before.
        terminations = 0;
        auto form = Start(c.Args);
        EXPECT_EQ(form->Terminating(), c.Ends);
        EXPECT_EQ(terminations, c.Ends ? 1 : 0);
        EXPECT_EQ(form->VolumeLevel(), c.Level);
        EXPECT_EQ(form->SoundFile(), c.File.empty() ? "" : dir.File(c.File));
        EXPECT_EQ(form->PlayTimer->interval(), c.PlayMs);
        EXPECT_EQ(form->DelayTimer->interval(), c.DelayMs);
    }
}

TEST_F(KlaxonTest, EndsWithoutASoundFile)
{
    qvtest::TempDir empty;
    qvtest::WriteFile(empty.File("readme.txt"), "");
    // One folder exists without a sound file, the other was never created; both must end the
    // program in the same way.
    for (const std::string& folder : {empty.Path(), dir.File("gone/")}) {
        SCOPED_TRACE(folder);
        terminations = 0;
        // The previous form may have logged a Stop while it was destroyed at the end of its round.
        player.Calls.clear();
        auto form = Start({"-t", "3"}, folder);
        EXPECT_TRUE(form->Terminating());
        EXPECT_EQ(terminations, 1);
        EXPECT_TRUE(player.Calls.empty());
    }
}

// With a play time and no delay the constructor itself sets the mixer and starts the sound, so
// everything is checked straight after Start.
TEST_F(KlaxonTest, PlaysAtOnceForTheTime)
{
    auto form = Start({"-t", "10", "-v", "50"});
    ASSERT_FALSE(form->Terminating());
    EXPECT_TRUE(form->Playing());
    EXPECT_EQ(player.Calls, (std::vector<std::string>{"Play beep.WAV loop"}));
    EXPECT_TRUE(form->PlayTimer->isActive());
    EXPECT_EQ(form->PlayTimer->interval(), 10000);
    EXPECT_FALSE(form->DelayTimer->isActive());
    EXPECT_EQ(*mixer->Elements["Master"].Volume, 32768);
    EXPECT_EQ(*mixer->Elements["PCM"].Volume, 32768);

    // Stands for the ten seconds running out. The handler has to stop its own timer, which is
    // still active here.
    form->PlayTimerTimer();
    EXPECT_EQ(player.Calls.back(), "Stop");
    EXPECT_FALSE(form->PlayTimer->isActive());
    EXPECT_TRUE(form->Terminating());
    EXPECT_EQ(terminations, 1);
}

// With a delay, the constructor only arms DelayTimer; mixer, player and PlayTimer are touched
// first in its handler.
TEST_F(KlaxonTest, WaitsThenPlaysForTheTime)
{
    auto form = Start({"-d", "5", "-t", "3"});
    EXPECT_TRUE(player.Calls.empty());
    EXPECT_TRUE(form->DelayTimer->isActive());
    EXPECT_EQ(form->DelayTimer->interval(), 5000);
    EXPECT_FALSE(form->PlayTimer->isActive());
    EXPECT_EQ(*mixer->Elements["Master"].Volume, 20000) << "levels stay until the sound starts";

    form->DelayTimerTimer();
    EXPECT_FALSE(form->DelayTimer->isActive());
    EXPECT_EQ(player.Calls, (std::vector<std::string>{"Play beep.WAV loop"}));
    EXPECT_TRUE(form->Playing());
    EXPECT_TRUE(form->PlayTimer->isActive());
    // No -v was given, so the level is the full one.
    EXPECT_EQ(*mixer->Elements["Master"].Volume, 65535);

    form->PlayTimerTimer();
    EXPECT_EQ(player.Calls.back(), "Stop");
    EXPECT_EQ(terminations, 1);
}

// Without a play time nothing ends the sound by itself: only Exit does.
TEST_F(KlaxonTest, WaitsThenPlaysUntilExit)
{
    auto form = Start({"-d", "5"});
    form->DelayTimerTimer();
    EXPECT_TRUE(form->Playing());
    EXPECT_FALSE(form->PlayTimer->isActive());
    EXPECT_FALSE(form->DelayTimer->isActive());
    EXPECT_EQ(terminations, 0);
    form->Exit1Click();
    EXPECT_EQ(terminations, 1);
    // Exit only asks for termination; the Stop is checked once the form is gone.
    form.reset();
    EXPECT_EQ(player.Calls.back(), "Stop") << "the sound ends with the form";
}

TEST_F(KlaxonTest, WithoutTimesWaitsForExit)
{
    auto form = Start({});
    EXPECT_FALSE(form->Terminating());
    EXPECT_TRUE(player.Calls.empty());
    EXPECT_FALSE(form->PlayTimer->isActive());
    EXPECT_FALSE(form->DelayTimer->isActive());
    // An ASSERT, because the next line dereferences the button.
    ASSERT_NE(form->ExitButton, nullptr) << "no notification area here: the form offers Exit";
    form->ExitButton->click();
    EXPECT_EQ(terminations, 1);
}

TEST_F(KlaxonTest, WithoutTimesLeavesTheMixerAlone)
{
    // The user turns the speakers down while the idle icon waits: leaving does not undo it.
    auto form = Start({});
    // Changed behind the form's back, after Start, so a write of the remembered 20000 would show.
    mixer->Elements["Master"].Volume = 5000;
    form->Exit1Click();
    form.reset();
    // Counts writes rather than comparing levels alone, so that writing back an unchanged value
    // would fail as well.
    EXPECT_EQ(mixer->Writes, 0);
    EXPECT_EQ(mixer->Elements["Master"].Volume, 5000);
}

// A sound file that is no regular file (a FIFO here, which would block a plain open for ever)
// ends the program before the mixer is touched, at once or after the delay.
TEST_F(KlaxonTest, NoRegularSoundFileLeavesTheMixerAlone)
{
    // Unlike the folder aaa.wav, which the search passes over, the pipe is accepted as the chosen
    // file and refused only when the sound should start: beep.WAV is not played in its place.
    ASSERT_EQ(::mkfifo(dir.File("pipe.wav").c_str(), 0600), 0);
    {
        auto form = Start({"-f", "pipe", "-t", "3"});
        EXPECT_TRUE(form->Terminating());
        EXPECT_FALSE(form->Playing());
    }
    EXPECT_EQ(mixer->Writes, 0);
    // Checked after the form is gone; a Stop is logged even though no Play came before it.
    EXPECT_EQ(player.Calls, (std::vector<std::string>{"Stop"})) << "nothing played";

    player.Calls.clear();
    // The delay moves the refusal from the constructor into DelayTimerTimer. Start has also made a
    // new mixer, so Writes counts this form alone.
    auto form = Start({"-f", "pipe", "-d", "2", "-t", "3"});
    form->DelayTimerTimer();
    EXPECT_FALSE(form->Playing());
    form.reset();
    EXPECT_EQ(mixer->Writes, 0);
    EXPECT_EQ(player.Calls, (std::vector<std::string>{"Stop"})) << "nothing played";
}

// A player that refuses ends the program when the sound was due at once; after a delay the form
// stays, as the next test shows.
TEST_F(KlaxonTest, FailedStartAtOnceEnds)
{
    player.Result = false;
    auto form = Start({"-t", "3"});
    EXPECT_TRUE(form->Terminating());
    EXPECT_FALSE(form->Playing());
    EXPECT_FALSE(form->PlayTimer->isActive());
}

TEST_F(KlaxonTest, FailedStartAfterTheDelay)
{
    player.Result = false;
    {
        auto form = Start({"-d", "2", "-t", "3"});
        form->DelayTimerTimer();
        EXPECT_FALSE(form->Playing());
        EXPECT_FALSE(form->Terminating());
        EXPECT_TRUE(form->PlayTimer->isActive()) << "the play time still ends the program";
        form->PlayTimerTimer();
        EXPECT_TRUE(form->Terminating());
        // Checked while the form still exists: the play timer's handler skips Stop when nothing
        // plays.
        EXPECT_EQ(player.Calls, (std::vector<std::string>{"Play beep.WAV loop"})) << "nothing to stop";
    }
    // The first form has already counted its termination.
    terminations = 0;
    auto form = Start({"-d", "2"});
    form->DelayTimerTimer();
    EXPECT_FALSE(form->Terminating()) << "waits in the notification area";
    EXPECT_EQ(terminations, 0);
}

TEST_F(KlaxonTest, RestoresTheMixerItFound)
{
    // Set before Start, which copies it. Master begins muted and PCM does not, so restoring has to
    // treat each element's switch on its own.
    elements = {{"Master", {1000, 0, 65535, false}}, {"PCM", {2000, 0, 65535, true}}};
    auto form = Start({"-t", "5", "-v", "50"});
    EXPECT_EQ(mixer->Elements["Master"].Switch, true) << "unmuted while playing";
    EXPECT_EQ(mixer->Elements["Master"].Volume, 32768);
    EXPECT_EQ(mixer->Elements["PCM"].Volume, 32768);
    // Destroying the form is what restores; the mixer belongs to the fixture and can still be
    // read.
    form.reset();
    EXPECT_EQ(mixer->Elements["Master"].Switch, false) << "muted again";
    EXPECT_EQ(mixer->Elements["Master"].Volume, 1000);
    EXPECT_EQ(mixer->Elements["PCM"].Switch, true);
    EXPECT_EQ(mixer->Elements["PCM"].Volume, 2000);
}

TEST_F(KlaxonTest, RestoresOnlyWhatItRead)
{
    // The speakers' volume could not be read at start (it came up later): it is left alone
    // rather than "restored" to 0.
    elements = {{"Master", {std::nullopt, 0, 65535, false}}};
    // The volume is unreadable but the switch is not, so the two must be remembered separately:
    // the switch goes back to muted, the volume is not written back.
    auto form = Start({"-t", "5"});
    mixer->Elements["Master"].Volume = 20000;
    form.reset();
    EXPECT_EQ(mixer->Elements["Master"].Volume, 20000);
    EXPECT_EQ(mixer->Elements["Master"].Switch, false);
}

TEST(KlaxonHandOver, RecordsReadBackAndDamagedOnesAreRefused)
{
    // Absent values must come back as absent and not as false or 0, which is why the last row
    // mixes both kinds.
    const TMixerLevels levels[] = {
        {true, false, 19661, 65535},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {false, std::nullopt, 0, std::nullopt},
    };
    for (const auto& l : levels) {
        auto record = TKlaxonHandOver::ParseRecord(TKlaxonHandOver::RecordText(4242, l));
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->first, 4242);
        EXPECT_TRUE(record->second == l);
    }
    // Each text breaks the shape of "12 1 0 100 200", the owner's process id, two flags and two
    // levels: fields missing or left over, an id that is not positive, a flag other than 0 or 1, a
    // level outside 0 to 65535, or something that is not a plain whole number, the twenty-digit
    // one included.
    for (const char* text : {"", "\n", "12", "12 1 0 100", "0 1 0 100 200", "-5 1 0 100 200", "12 2 0 100 200",
                             "12 1 0 65536 200", "12 1 0 -1 200", "12 1 0 100 200 7", "x 1 0 100 200",
                             "12 1 0 1e3 200", "12 1 0 99999999999999999999 200"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TKlaxonHandOver::ParseRecord(text).has_value());
    }
}

// Alone, a copy keeps the levels it reads when the sound starts and puts them back itself; a
// damaged record left behind does not stand in for them.
TEST(KlaxonHandOver, AloneTheCopyOwnsWhatItReads)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("ruzado.lock"), "garbage that is no record\n");
    const TMixerLevels found{true, false, 1000, 2000};
    TKlaxonHandOver handOver(dir.Path());
    int reads = 0;
    // The garbage does not parse, so the levels come from the callback, which must run exactly
    // once, and the file is rewritten with this process as owner.
    auto levels = handOver.TakeOver([&] { ++reads; return found; }, std::chrono::milliseconds(0));
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(levels == found);
    auto record = TKlaxonHandOver::ParseRecord(qvtest::ReadFile(dir.File("ruzado.lock")));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->first, ::getpid());
    EXPECT_TRUE(record->second == found);

    int restores = 0;
    // Still the recorded owner, so Release runs the callback, returns true and empties the file.
    EXPECT_TRUE(handOver.Release([&] { ++restores; }));
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(qvtest::ReadFile(dir.File("ruzado.lock")), "") << "nothing left to hand over";
}

// The record names another process as the owner (a later copy took over): this copy stops
// without putting the levels back.
TEST(KlaxonHandOver, ACopyTakenOverDoesNotRestore)
{
    qvtest::TempDir dir;
    TKlaxonHandOver handOver(dir.Path());
    handOver.TakeOver([] { return TMixerLevels{}; }, std::chrono::milliseconds(0));
    // The id only has to differ from this process's own; the test starts no such process.
    const std::string later = TKlaxonHandOver::RecordText(::getpid() + 1, {true, true, 1, 2});
    // Replaces the record while handOver still believes it is the owner, so Release has to read
    // the file again to notice.
    qvtest::WriteFile(dir.File("ruzado.lock"), later);
    int restores = 0;
    EXPECT_FALSE(handOver.Release([&] { ++restores; }));
    EXPECT_EQ(restores, 0);
    EXPECT_EQ(qvtest::ReadFile(dir.File("ruzado.lock")), later) << "the later copy's record stays";
}

// Another process owning an alarm sound: it joins (a Quorvane siren) or takes over (a Ruzado),
// tells the test which levels it was given, and lets go when told, saying whether it put the
// levels back.
class TOtherOwner
{
public:
    // Forks the owner, because the record tells owners apart by process id and two objects in one
    // process would look the same. The child claims the sound, reports one byte, waits for one
    // byte, releases and reports again. If a pipe or the fork fails, Next answers '?' and the test
    // fails instead of hanging.
    TOtherOwner(const std::string& folder, bool takeOver, const TMixerLevels& forced)
    {
        int toChild[2];
        int toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
            return;
        pid_ = ::fork();
        // The child must leave through _exit: returning would run the rest of the test a second
        // time, along with the destructors of the objects copied by the fork.
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            TKlaxonHandOver handOver(folder);
            // What a look at the mixer would give now, with the first alarm's level already set.
            const auto read = [&] { return forced; };
            const TMixerLevels given = takeOver ? handOver.TakeOver(read, std::chrono::milliseconds(0)) : handOver.Join(read);
            char said = given == forced ? 'f' : 'u';
            [[maybe_unused]] ssize_t n = ::write(toParent[1], &said, 1);
            char told = 0;
            // Blocks until End writes. If the test closes its end first, read returns 0 and the
            // child exits without releasing.
            if (::read(toChild[0], &told, 1) == 1) {
                said = handOver.Release([] {}) ? 'r' : 'n';
                n = ::write(toParent[1], &said, 1);
            }
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        in_ = toParent[0];
        out_ = toChild[1];
    }
    // The pipes are closed before the wait: a child still blocked in read then sees the end of its
    // pipe and exits, where waiting first would never return.
    ~TOtherOwner()
    {
        ::close(in_);
        ::close(out_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same descriptors and wait for the same child twice.
    TOtherOwner(const TOtherOwner&) = delete;
    TOtherOwner& operator=(const TOtherOwner&) = delete;

    // What the owner says next: 'u' given the user's levels, 'f' the forced ones it read itself;
    // 'r' put them back, 'n' did not.
    char Next()
    {
        // Blocks until the child writes or is gone; '?' matches none of the expected letters.
        char c = 0;
        return ::read(in_, &c, 1) == 1 ? c : '?';
    }
    // Call it after Next has taken the first answer, or that byte is returned in place of the one
    // about the release.
    char End()
    {
        [[maybe_unused]] ssize_t n = ::write(out_, "e", 1);
        return Next();
    }
    // Ends the owner without a Release, so its entry is left behind. Waiting here makes sure the
    // process is fully gone before the test goes on.
    void Kill()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Keeps the destructor from waiting for the same child again.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

// Two alarm sounds overlap (two copies' sirens, a siren and a Ruzado): whichever ends last puts
// back the levels the first one found, and only it.
TEST(KlaxonHandOver, OverlappingOwnersPutBackWhatTheFirstFoundWhenTheLastEnds)
{
    const TMixerLevels user{false, false, 39321, 39321};  // 60 %
    const TMixerLevels forced{false, false, 22937, 22937};  // the first alarm's 35 %
    enum class TEnd { OtherFirst, ThisFirst, OtherKilled };
    struct Row
    {
        const char* Why;
        bool TakeOver;  // the other is a Ruzado
        TEnd End;
    };
    const Row rows[] = {
        {"a second siren ends first", false, TEnd::OtherFirst},
        {"the first siren ends first", false, TEnd::ThisFirst},
        {"a second siren is killed", false, TEnd::OtherKilled},
        {"a Ruzado after a siren ends first", true, TEnd::OtherFirst},
        {"the siren ends before the Ruzado", true, TEnd::ThisFirst},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        // A new folder for each row, so no record carries over.
        qvtest::TempDir dir;
        TKlaxonHandOver first(dir.Path());
        // Must come before the other owner starts: this puts the user's levels in the record, and
        // the other is then given those instead of its own reading.
        ASSERT_TRUE(first.Join([&] { return user; }) == user);
        TOtherOwner other(dir.Path(), row.TakeOver, forced);
        EXPECT_EQ(other.Next(), 'u') << "the speakers were forced already: the record's levels count";
        int restores = 0;
        switch (row.End) {
        case TEnd::OtherFirst:
            // The first is still sounding, so the other leaves without restoring and the duty
            // stays here.
            EXPECT_EQ(other.End(), 'n');
            EXPECT_TRUE(first.Release([&] { ++restores; }));
            EXPECT_EQ(restores, 1);
            break;
        case TEnd::ThisFirst:
            EXPECT_FALSE(first.Release([&] { ++restores; })) << "the other still sounds";
            EXPECT_EQ(restores, 0);
            // The last owner restores, even though it never read the user's levels itself.
            EXPECT_EQ(other.End(), 'r');
            break;
        case TEnd::OtherKilled:
            other.Kill();
            // A killed owner must not count as still sounding, or nobody would put the levels
            // back.
            EXPECT_TRUE(first.Release([&] { ++restores; }));
            EXPECT_EQ(restores, 1);
            break;
        }
        EXPECT_EQ(qvtest::ReadFile(dir.File("ruzado.lock")), "") << "nothing left to hand over";
    }
}

} // namespace
