// The status line: appended messages, scrolling with its gap, timed messages and the default
// texts. The title-scroll timer is driven by hand: each call of its event is one 100 ms step.
#include "engine_fixture.h"

#include "alarmio/scheduler.h"
#include "platform/date_time.h"
#include "ui/controls/status_line.h"
#include "toolkit/timer.h"

namespace {

using enginetest::EngineTest;

// The engine is built but Startup is never called, so the texts come only from what a test sets
// and from the engine's initial state.
class StatusLine : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
        line = form->StatusLabel;
        twin = form->ConfigStatusLabel;
        // Wide enough for the short messages to stand still; a test that wants scrolling narrows
        // the line with MakeRoom.
        line->SetBounds(0, 0, 400, 21);
    }
    // Room for exactly width pixels of text.
    void MakeRoom(int width)
    {
        // The margins are whatever the current width leaves over. If a width of 400 gave room for
        // 390 pixels, the margins would be 10 and MakeRoom(200) would set a width of 210.
        const int margins = line->Width() - line->TextRoom();
        line->SetBounds(0, 0, width + margins, 21);
    }
    // Calls the handler directly, without any waiting. It runs even when the timer is disabled, so
    // tests check Enabled separately.
    void Tick() { engine->TitleScrollTimer->OnTimer(engine->TitleScrollTimer.get()); }

    TStatusLine* line = nullptr;
    // Gets the same text as line but does not scroll: while line scrolls, its caption is empty.
    TStatusLine* twin = nullptr;
};

struct AppendCase
{
    const char* name;
    // Applied in order to the same line. A first entry without append replaces whatever was shown
    // before, so a case does not depend on the starting text.
    std::vector<std::pair<std::string, bool>> messages;  // text, append
    std::string shown;
};

class StatusAppend : public StatusLine, public ::testing::WithParamInterface<AppendCase>
{
};

TEST_P(StatusAppend, ShowsWhatTheRulesSay)
{
    for (const auto& [text, append] : GetParam().messages)
        engine->SetStatusMessage(true, text, 0, append);
    EXPECT_EQ(line->Caption(), GetParam().shown);
    EXPECT_EQ(line->Hint(), GetParam().shown);
    EXPECT_EQ(twin->Caption(), GetParam().shown);
    EXPECT_EQ(twin->Hint(), GetParam().shown);
}

// The last argument turns the name into the test's name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusAppend,
    ::testing::Values(AppendCase{"AppendToEmptyLineHasNoSeparator", {{"", false}, {"Email sent", true}}, "Email sent"},
                      AppendCase{"AppendAddsAfterBar", {{"Email sent", false}, {"SMS sent", true}}, "Email sent | SMS sent"},
                      AppendCase{"AppendOfShownTextChangesNothing",
                                 {{"Email sent", false}, {"SMS sent", true}, {"Email sent", true}},
                                 "Email sent | SMS sent"},
                      AppendCase{"WithoutAppendTheTextReplaces", {{"Email sent", false}, {"SMS sent", false}}, "SMS sent"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusLine, ALongTextScrollsWithTwelveBlanksBetweenItsEndAndStart)
{
    const std::string text = "Unable to connect to the network camera at 192.168.1.20";
    // One pixel too little is enough to make the text scroll.
    MakeRoom(line->TextWidth(text) - 1);
    engine->SetStatusMessage(true, text, 0);

    EXPECT_TRUE(engine->TitleScrollTimer->Enabled());
    EXPECT_EQ(engine->TitleScrollTimer->Interval(), 100);
    // The caption stays empty until the first step, while the hint has the whole text at once.
    EXPECT_EQ(line->Caption(), "");
    EXPECT_EQ(line->Hint(), text);
    EXPECT_FALSE(line->Centred());

    const std::string source = std::string(12, ' ') + text;
    // The source is 12 + 55 = 67 characters. Step 0 shows the blanks first, step 12 begins with
    // "Unable", and step 67 is back at the start; the three extra steps prove that it goes round.
    for (std::size_t step = 0; step < source.size() + 3; ++step) {
        Tick();
        const std::size_t start = step % source.size();
        ASSERT_EQ(line->Caption(), source.substr(start) + source.substr(0, start)) << "step " << step;
        // Only the status line itself scrolls.
        ASSERT_EQ(twin->Caption(), "");
    }
    EXPECT_TRUE(engine->TitleScrollTimer->Enabled());
}

TEST_F(StatusLine, AScrollingTextStandsStillOnceTheLineIsWideEnough)
{
    const std::string text = "Unable to connect to the network camera at 192.168.1.20";
    MakeRoom(line->TextWidth(text) - 1);
    engine->SetStatusMessage(true, text, 0);
    Tick();
    // Widening alone changes nothing yet; the next step measures the line again and ends the
    // scroll.
    MakeRoom(line->TextWidth(text) + 10);
    Tick();
    EXPECT_EQ(line->Caption(), text);
    EXPECT_EQ(twin->Caption(), text);
    EXPECT_FALSE(engine->TitleScrollTimer->Enabled());
    EXPECT_TRUE(line->Centred());
}

TEST_F(StatusLine, AppendingWhileATextScrollsBuildsOnTheWholeText)
{
    const std::string text = "Unable to connect to the network camera at 192.168.1.20";
    MakeRoom(line->TextWidth(text) - 1);
    engine->SetStatusMessage(true, text, 0);
    // The caption is now rotated, so a message appended to it would land in the wrong place. The
    // whole text has to come from elsewhere.
    for (int i = 0; i < 5; ++i)
        Tick();
    engine->SetStatusMessage(true, "SMS sent", 0, true);
    EXPECT_EQ(line->Hint(), text + " | SMS sent");
}

// Redrawing the indicators with the scheduler off used to put the placeholder into the text the
// scroll rotates, and the line then scrolled "Status Message".
TEST_F(StatusLine, RedrawingTheIndicatorsLeavesAScrollingMessageItsText)
{
    const std::string text = "Unable to connect to the network camera at 192.168.1.20";
    MakeRoom(line->TextWidth(text) - 1);
    engine->SetStatusMessage(true, text, 0);
    ASSERT_TRUE(engine->TitleScrollTimer->Enabled());
    engine->Scheduler->Configuration->EnableScheduler = false;
    ASSERT_TRUE(engine->SetStatusIndicators());
    // Were the placeholder scrolling, its source would be 12 + 14 = 26 characters. The thirtieth
    // step would begin at character 3 and show it in one piece, so the search below would find it.
    for (int step = 0; step < 30; ++step)
        Tick();
    EXPECT_EQ(line->Hint(), text);
    EXPECT_EQ(twin->Hint(), text);
    EXPECT_EQ(line->Caption().find("Status Message"), std::string::npos) << line->Caption();
}

TEST_F(StatusLine, ATimedMessageGivesWayToTheDefaultTextWhenItsTimeIsUp)
{
    engine->SetStatusMessage(true, "Errors ON", 5);
    EXPECT_EQ(line->Caption(), "Errors ON");
    EXPECT_TRUE(engine->TitleScrollTimer->Enabled());
    // A text that fits needs no steps, so the timer is set to the full five seconds and its first
    // event ends the message.
    EXPECT_EQ(engine->TitleScrollTimer->Interval(), 5000);
    EXPECT_TRUE(line->Centred());

    Tick();
    EXPECT_EQ(line->Caption(), "No Alerts");
    EXPECT_EQ(line->Hint(), "No Alerts");
    EXPECT_FALSE(engine->TitleScrollTimer->Enabled());
}

TEST_F(StatusLine, ATimedScrollingMessageScrollsForItsSecondsThenGivesWay)
{
    const std::string text = "Unable to connect to the network camera at 192.168.1.20";
    MakeRoom(line->TextWidth(text) - 1);
    engine->SetStatusMessage(true, text, 2);
    // Twenty steps of 100 ms are the two seconds.
    for (int step = 0; step < 20; ++step) {
        Tick();
        ASSERT_EQ(line->Hint(), text) << "step " << step;
    }
    // The steps above used up the time with the text still shown; it is the twenty-first event
    // that replaces it.
    Tick();
    EXPECT_EQ(line->Hint(), "No Alerts");
    EXPECT_EQ(line->Caption(), "No Alerts");
}

TEST_F(StatusLine, AnUntimedMessageStaysUntilReplaced)
{
    engine->SetStatusMessage(true, "Camera Started", 0);
    // A duration of 0 means no time limit, and a text that fits has nothing to scroll, so no timer
    // is needed.
    EXPECT_FALSE(engine->TitleScrollTimer->Enabled());
    EXPECT_EQ(line->Caption(), "Camera Started");
}

TEST_F(StatusLine, DefaultTextWithoutAlertsAndSchedulerIsNoAlerts)
{
    engine->SetStatusMessage(true, "Camera Started", 0);
    // False asks for the default text, which replaces even an untimed message.
    engine->SetStatusMessage(false);
    EXPECT_EQ(line->Caption(), "No Alerts");
    EXPECT_EQ(twin->Caption(), "No Alerts");
    EXPECT_EQ(line->TextShadow(), 0x666666);
    // The hint holds a backslash and the letter n at these places, not a line break.
    EXPECT_EQ(form->SchedulerStatusLabelButton->Hint(),
              "Scheduler Disabled\\nClick to configure\\n[CTRL]-Click to enable/disable...");
}

TEST_F(StatusLine, DefaultTextNamesTheLastAlertInOneFormWhateverTheDateFormat)
{
    const TDateTime when = EncodeDate(2026, 12, 7) + EncodeTime(15, 4, 5, 0);
    // Both settings must give the same text: 15:04:05 is 3:04:05 PM, with the day before the month
    // either way.
    for (bool us : {false, true}) {
        engine->USDateFormat = us;
        engine->LastAlert = when;
        engine->Scheduler->Configuration->EnableScheduler = true;
        engine->SetStatusMessage(false);
        // Read from the hint, which has the whole text even if it is too wide for the line and
        // scrolls.
        EXPECT_EQ(line->Hint(), "Last Alert at: [Mon, 7 Dec 2026 - 3:04:05 PM]");
        EXPECT_EQ(form->SchedulerStatusLabelButton->Hint(),
                  "Scheduler Enabled\\nClick to configure\\n[CTRL]-Click to enable/disable...");
    }
}

TEST_F(StatusLine, TheDefaultTextAskedForWithEveryFrameKeepsScrollingAndScrollsOnceTheLineNarrows)
{
    // Every camera frame asks for the default text again.
    const TDateTime when = EncodeDate(2026, 12, 7) + EncodeTime(15, 4, 5, 0);
    engine->LastAlert = when;
    engine->SetStatusMessage(false);
    const std::string text = line->Hint();
    ASSERT_EQ(line->Caption(), text);
    ASSERT_FALSE(engine->TitleScrollTimer->Enabled());

    // The window narrows: the next frame's call starts the scroll.
    MakeRoom(line->TextWidth(text) - 1);
    // The text is the same as before, so the call has to look at the line's width and not only for
    // a changed text.
    engine->SetStatusMessage(false);
    ASSERT_TRUE(engine->TitleScrollTimer->Enabled());

    // Frames between the scroll's steps leave it where it is, so it moves on.
    const std::string source = std::string(12, ' ') + text;
    for (std::size_t step = 0; step < 5; ++step) {
        Tick();
        // If this call began the scroll again, each step would show the source from its first
        // character and the comparison would fail at step 1.
        engine->SetStatusMessage(false);
        ASSERT_EQ(line->Caption(), source.substr(step) + source.substr(0, step)) << "step " << step;
    }
}

TEST(StatusText, TheSchedulersTextNamesTheScheduleAndItsNextChange)
{
    // 600 ms rounds up to the next second.
    const TDateTime when = EncodeDate(2026, 12, 7) + EncodeTime(22, 30, 0, 600);
    // The flag chooses the verb: true gives "Stops", false gives "Starts". Hours are on the
    // twelve-hour clock without a leading zero, so 22:30 becomes 10:30 PM and 8:00 stays 8:00 AM.
    EXPECT_EQ(TCorvaForm::TCorva::ScheduleText("Night", true, when), "\"Night\" Stops on Dec 7, 2026 at 10:30:01 PM");
    EXPECT_EQ(TCorvaForm::TCorva::ScheduleText("Weekend", false, EncodeDate(2027, 1, 2) + EncodeTime(8, 0, 0, 0)),
              "\"Weekend\" Starts on Jan 2, 2027 at 8:00:00 AM");
}

} // namespace
