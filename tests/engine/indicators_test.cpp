// The action and status indicators, the frame colours and the locking of the controls during a
// trigger's countdown.
#include "engine_fixture.h"

#include "alarmio/input_ports.h"
#include "alarmio/key_pad.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "alarmio/swipe_card.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "remote/remote.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/glyph_button.h"
#include "toolkit/menu.h"
#include "video/camera.h"

#include <functional>

namespace {

using enginetest::EngineTest;
using TCorva = TCorvaForm::TCorva;

// The table is built before any form or engine exists, so it holds functions that find the control
// and the setting once a test has built them. Each indicator has two glyphs: 2 * pair when on and
// 2 * pair + 1 when off.
struct IndicatorCase
{
    const char* name;
    std::function<TControl*(TCorvaForm&)> indicator;
    std::function<bool*(TCorva&)> setting;  // null: the indicator shows a given state
    int pair;
};

void PrintTo(const IndicatorCase& c, std::ostream* out)
{
    *out << c.name;
}

// The pairs 0 to 4 give the glyphs 0 to 9. The output indicator has the next pair, 10 and 11, but
// a condition of its own, so it is tested separately.
const std::vector<IndicatorCase> ActionCases = {
    {"Archive", [](TCorvaForm& f) { return f.ArchiveActionIndicator; },
     [](TCorva& e) { return &e.Images->Configuration->SaveImages; }, 0},
    {"Upload", [](TCorvaForm& f) { return f.UploadActionIndicator; },
     [](TCorva& e) { return &e.FTP->Configuration->UploadImages; }, 1},
    {"Programs", [](TCorvaForm& f) { return f.ProgramsActionIndicator; },
     [](TCorva& e) { return &e.Run->Configuration->RunPrograms; }, 2},
    {"Email", [](TCorvaForm& f) { return f.EmailActionIndicator; },
     [](TCorva& e) { return &e.Email->Configuration->NotifyByEmail; }, 3},
    {"Mobile", [](TCorvaForm& f) { return f.MobileActionIndicator; },
     [](TCorva& e) { return &e.SMS->Configuration->NotifyBySMS; }, 4},
};

class ActionIndicator : public EngineTest, public ::testing::WithParamInterface<IndicatorCase>
{
};

// For Email, pair 3, the glyphs run 7, 6, 7: drawn off, toggled on, toggled off again. The last
// argument of SetActionIndicator decides between drawing only and toggling first.
TEST_P(ActionIndicator, ShowsItsPairAndTogglesItsSetting)
{
    const IndicatorCase& c = GetParam();
    Build();
    ASSERT_FALSE(engine->Failed());
    TControl* indicator = c.indicator(*form);
    // A reference into the engine's own configuration: the test writes the setting through it and
    // sees the engine's changes at once.
    bool& setting = *c.setting(*engine);
    // The same text serves each case, which shows that only the state words are exchanged,
    // whatever the module's name. The line breaks are a backslash and an n, two characters, not a
    // real newline.
    indicator->SetHint("Email Disabled\\nClick to Enable\\n");

    setting = false;
    engine->SetActionIndicator(indicator, false);
    EXPECT_EQ(engine->IndicatorGlyph(indicator), 2 * c.pair + 1);
    EXPECT_FALSE(setting);

    engine->SetActionIndicator(indicator, true);
    EXPECT_TRUE(setting);
    EXPECT_EQ(engine->IndicatorGlyph(indicator), 2 * c.pair);
    // Both words change, and in opposite directions: the state becomes Enabled while the offered
    // action becomes Disable.
    EXPECT_EQ(indicator->Hint(), "Email Enabled\\nClick to Disable\\n");

    engine->SetActionIndicator(indicator, true);
    EXPECT_FALSE(setting);
    EXPECT_EQ(engine->IndicatorGlyph(indicator), 2 * c.pair + 1);
    EXPECT_EQ(indicator->Hint(), "Email Disabled\\nClick to Enable\\n");
}

INSTANTIATE_TEST_SUITE_P(Indicators, ActionIndicator, ::testing::ValuesIn(ActionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, TheOutputIndicatorSwitchesOnOnlyWhileTheAlarmSoundIsEnabled)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    auto& outputs = *engine->OutputPorts->Configuration;
    struct Row
    {
        bool wav;
        bool before;
        bool after;
    };
    // Of the four combinations only one ends switched on: sound enabled and outputs off before.
    // Switching off works with or without the sound, so a true before gives false in both of its
    // rows.
    for (const Row& row : {Row{false, false, false}, Row{true, false, true}, Row{false, true, false}, Row{true, true, false}}) {
        outputs.EnableKlaxonWav = row.wav;
        outputs.EnableOutputs = row.before;
        engine->SetActionIndicator(form->OutputActionIndicator, true);
        EXPECT_EQ(outputs.EnableOutputs, row.after) << row.wav << row.before;
        // The output indicator is pair 5, so 10 is on and 11 is off. With the sound disabled the
        // click still redraws the indicator, as off.
        EXPECT_EQ(engine->IndicatorGlyph(form->OutputActionIndicator), row.after ? 10 : 11);
    }
}

TEST_F(EngineTest, AnyOtherControlIsDrawnAsTheFirstPairSwitchedOffAndDisabled)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    // Set to true because the unknown control borrows the glyph of pair 0, whose setting this is.
    // The toggle asked for below must not reach it.
    engine->Images->Configuration->SaveImages = true;
    engine->SetActionIndicator(form->HelpAboutButton, true);
    // Glyph 1 is the off half of pair 0, drawn although SaveImages is on: the control has no
    // setting to follow.
    EXPECT_EQ(engine->IndicatorGlyph(form->HelpAboutButton), 1);
    EXPECT_FALSE(form->HelpAboutButton->Enabled());
    EXPECT_TRUE(engine->Images->Configuration->SaveImages);
}

// Pairs go on from 6. Pair 10 is left out here because it belongs to the microphone, which has its
// own test. The recorder and the web server have no setting to show, so their state has to be
// given by the caller.
const std::vector<IndicatorCase> StatusCases = {
    {"Scheduler", [](TCorvaForm& f) { return f.SchedulerStatusLabelButton; },
     [](TCorva& e) { return &e.Scheduler->Configuration->EnableScheduler; }, 6},
    {"Camera", [](TCorvaForm& f) { return f.CameraStatusLabelButton; },
     [](TCorva& e) { return &e.Camera->Configuration->Enabled; }, 7},
    {"Inputs", [](TCorvaForm& f) { return f.InputsStatusLabelButton; },
     [](TCorva& e) { return &e.InputPorts->Configuration->EnableInputs; }, 8},
    {"Recorder", [](TCorvaForm& f) { return f.RecorderStatusLabelButton; }, nullptr, 9},
    {"Remote", [](TCorvaForm& f) { return f.RemoteStatusLabelButton; },
     [](TCorva& e) { return &e.Remote->Configuration->EnableRemoteControl; }, 11},
    {"WebServer", [](TCorvaForm& f) { return f.WebServerStatusLabelButton; }, nullptr, 12},
    {"SwipeCard", [](TCorvaForm& f) { return f.SwipeCardStatusLabelButton; },
     [](TCorva& e) { return &e.SwipeCard->Configuration->Enable; }, 13},
    {"KeyPad", [](TCorvaForm& f) { return f.KeyPadStatusLabelButton; },
     [](TCorva& e) { return &e.KeyPad->Configuration->Enable; }, 14},
};

class StatusIndicator : public EngineTest, public ::testing::WithParamInterface<IndicatorCase>
{
};

TEST_P(StatusIndicator, ShowsTheGivenStateOrItsSetting)
{
    const IndicatorCase& c = GetParam();
    Build();
    ASSERT_FALSE(engine->Failed());
    TControl* indicator = c.indicator(*form);
    indicator->SetHint("Module Disabled\\nClick to configure");

    // The second argument says whether the state is given. If it is, the third argument is what
    // gets drawn, and the module's setting is not consulted.
    engine->SetStatusIndicator(indicator, true, true, false);
    EXPECT_EQ(engine->IndicatorGlyph(indicator), 2 * c.pair);
    EXPECT_EQ(indicator->Hint(), "Module Enabled\\nClick to configure");
    engine->SetStatusIndicator(indicator, true, false, false);
    EXPECT_EQ(engine->IndicatorGlyph(indicator), 2 * c.pair + 1);
    EXPECT_EQ(indicator->Hint(), "Module Disabled\\nClick to configure");

    // The recorder and the web server end here; the rest of the test needs a setting.
    if (!c.setting)
        return;
    bool& setting = *c.setting(*engine);
    setting = false;
    // With no state given the setting decides. The last argument first flips it from false to
    // true, so the on glyph appears although the third argument is false.
    engine->SetStatusIndicator(indicator, false, false, true);
    EXPECT_TRUE(setting);
    EXPECT_EQ(engine->IndicatorGlyph(indicator), 2 * c.pair);
    // Without the last argument the setting is drawn as it stands, so the glyph stays the on one.
    engine->SetStatusIndicator(indicator, false, true, false);
    EXPECT_EQ(engine->IndicatorGlyph(indicator), 2 * c.pair);
}

INSTANTIATE_TEST_SUITE_P(Indicators, StatusIndicator, ::testing::ValuesIn(StatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The hints the window is built with name the module and its state, so each redraw can say Enabled
// or Disabled; the microphone only ever says it is coming.
TEST_F(EngineTest, TheBuiltIndicatorsSayTheirStateInTheirHints)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    // The backslashes are doubled, so the hint holds the two characters backslash and n. This tail
    // must be the same for each of the eight modules and stay unchanged by a redraw.
    const std::string tail = "\\nClick to configure\\n[CTRL]-Click to enable/disable...";
    const std::pair<TControl*, std::string> status[] = {
        {form->CameraStatusLabelButton, "Camera"},         {form->InputsStatusLabelButton, "Input Switches"},
        {form->SwipeCardStatusLabelButton, "Swipe Card"},  {form->KeyPadStatusLabelButton, "Key Pad"},
        {form->SchedulerStatusLabelButton, "Scheduler"},   {form->RecorderStatusLabelButton, "Recorder"},
        {form->RemoteStatusLabelButton, "Remote Control"}, {form->WebServerStatusLabelButton, "Web Server"},
    };
    // Each light is drawn on and then off, so the state word has to be found and replaced again in
    // a hint that an earlier redraw already changed.
    for (const auto& [indicator, word] : status) {
        engine->SetStatusIndicator(indicator, true, true, false);
        EXPECT_EQ(indicator->Hint(), word + " Enabled" + tail);
        engine->SetStatusIndicator(indicator, true, false, false);
        EXPECT_EQ(indicator->Hint(), word + " Disabled" + tail);
    }
    const std::pair<TControl*, std::string> actions[] = {
        {form->ArchiveActionIndicator, "Image Archiving"}, {form->UploadActionIndicator, "Image Upload"},
        {form->ProgramsActionIndicator, "Run Program"},    {form->EmailActionIndicator, "Email Notification"},
        {form->MobileActionIndicator, "SMS Notification"},
    };
    for (const auto& [indicator, word] : actions) {
        // This toggles the setting, so the Enabled expected below also depends on each of these
        // settings being off after Build.
        engine->SetActionIndicator(indicator, true);
        // Compares the name, a space and the first letter of the state, which shows that the state
        // comes right after the module's name. The rest of the hint is left open.
        EXPECT_EQ(indicator->Hint().substr(0, word.size() + 2), word + " E") << word;
        EXPECT_NE(indicator->Hint().find("Enabled"), std::string::npos) << indicator->Hint();
    }
    engine->SetStatusIndicator(form->MicrophoneStatusLabelButton, true, true, false);
    EXPECT_EQ(form->MicrophoneStatusLabelButton->Hint(), "Microphone Disabled\\n(Coming Soon...)");
}

TEST_F(EngineTest, TheMicrophoneIndicatorIsAlwaysOff)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    engine->SetStatusIndicator(form->MicrophoneStatusLabelButton, true, true, false);
    // Pair 10 switched off is 2 * 10 + 1 = 21, although the call gives the state as on. The full
    // redraw below must come to the same glyph.
    EXPECT_EQ(engine->IndicatorGlyph(form->MicrophoneStatusLabelButton), 21);
    ASSERT_TRUE(engine->SetStatusIndicators());
    EXPECT_EQ(engine->IndicatorGlyph(form->MicrophoneStatusLabelButton), 21);
}

TEST_F(EngineTest, TheRecorderIndicatorWithoutAGivenStateIsOff)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    // Recording is switched on to show that this setting is not consulted. Neither it nor the two
    // true arguments below light the indicator: pair 9 switched off is glyph 19.
    engine->Recorder->Configuration->RecordImages = true;
    engine->SetStatusIndicator(form->RecorderStatusLabelButton, false, true, true);
    EXPECT_EQ(engine->IndicatorGlyph(form->RecorderStatusLabelButton), 19);
}

TEST_F(EngineTest, RedrawingTheIndicatorsShowsADisabledCamera)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    // Changed behind the engine's back, so the panels can only show it through the redraw that
    // follows.
    engine->Camera->Configuration->Enabled = false;
    engine->Scheduler->Configuration->EnableScheduler = false;
    ASSERT_TRUE(engine->SetStatusIndicators());
    EXPECT_EQ(form->StatusPanel->Caption(), "Camera Disabled");
    EXPECT_EQ(form->StatusPanelTop->Caption(), "Camera Disabled");
    EXPECT_EQ(form->StatusPanelTop->Color(), form->StatusPanel->Color());
    EXPECT_EQ(form->StatusLabel->Hint(), "Status Message");
    // The web server's light is drawn only by the web server.
    EXPECT_EQ(engine->IndicatorGlyph(form->WebServerStatusLabelButton), -1);
}

TEST_F(EngineTest, FrameColoursFollowTheCameraAndTheWindowsActivation)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    // Running and the window's activation are varied separately: the handle has one colour when
    // idle and inactive, another when running, and a third when idle and active.
    engine->Running = false;
    engine->DrawDeactivate();
    EXPECT_EQ(engine->HandleColor(), 0xB2B2B2);
    EXPECT_EQ(engine->FrameColor(), 0xDDDDDD);
    engine->Running = true;
    engine->DrawDeactivate();
    EXPECT_EQ(engine->HandleColor(), 0x00FF00);
    engine->Running = false;
    engine->DrawActivate();
    EXPECT_EQ(engine->HandleColor(), 0x0E78FC);

    // A red handle is an alarm's colour, and stays.
    form->FormPanel->SetHandleColor(clRed);
    engine->DrawActivate();
    engine->DrawDeactivate();
    EXPECT_EQ(engine->HandleColor(), clRed);
}

// ---- Locking ----

class ControlLock : public EngineTest
{
protected:
    // Looks a component up by name and reads its enabled state. Menu items are tried first because
    // they are reached through a different class than the controls. The name must be that of an
    // existing menu item or control on the form.
    bool On(const std::string& name) const
    {
        if (auto* item = dynamic_cast<TMenuItem*>(form->FindComponent(name)))
            return item->Enabled();
        return dynamic_cast<TControl*>(form->FindComponent(name))->Enabled();
    }
};

TEST_F(ControlLock, KeepsTheExitButtonAndItsTwinsUsable)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    // The first argument is the button that stays usable. Its tile, its menu item and
    // SysStartStopButton stay usable with it.
    engine->LockControls(form->ExitButton, true);
    EXPECT_TRUE(engine->ControlsLocked);
    for (const char* name : {"ExitButton", "ExitButtonTile", "Exit1", "SysStartStopButton"})
        EXPECT_TRUE(On(name)) << name;
    for (const char* name : {"StartStopButton", "Start1", "ConfigPanel", "SysCloseButton", "ZoomPlusButton"})
        EXPECT_FALSE(On(name)) << name;
    // Every control inside the configuration pane, however deep.
    EXPECT_FALSE(form->AcceptConfigButton->Enabled());
}

TEST_F(ControlLock, KeepsTheStartButtonAndItsTwinsUsable)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    // The same lock with the other button: SysStartStopButton stays usable in both cases, while
    // the exit button and its menu item are now locked.
    engine->LockControls(form->StartStopButton, true);
    for (const char* name : {"StartStopButton", "StartStopButtonTile", "Start1", "SysStartStopButton"})
        EXPECT_TRUE(On(name)) << name;
    for (const char* name : {"ExitButton", "Exit1"})
        EXPECT_FALSE(On(name)) << name;
}

TEST_F(ControlLock, UnlockInKioskModeLeavesTheWindowButtonsDisabled)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    engine->KioskMode = true;
    // The lock has to come first, because an unlock without one does nothing.
    engine->LockControls(form->ExitButton, true);
    engine->UnlockControls();
    // In kiosk mode these three stay locked after the unlock, although the rest of the window
    // comes back, including SysHelpButton beside them.
    for (const char* name : {"SysCloseButton", "SysMinButton", "SysCloseAllButton"})
        EXPECT_FALSE(On(name)) << name;
    for (const char* name : {"StartStopButton", "Start1", "SysHelpButton", "ConfigPanel", "PlayButton"})
        EXPECT_TRUE(On(name)) << name;
    EXPECT_TRUE(form->AcceptConfigButton->Enabled());
    // The supervisor goes by the close button; the flag stays.
    EXPECT_TRUE(engine->ControlsLocked);
}

TEST_F(ControlLock, UnlockLeavesThePlayerAndLogButtonsWhileTheirPanesAreShown)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    engine->PlayerMode = true;
    engine->SecurityLogMode = true;
    // With nullptr no button is exempt, so the buttons found usable at the end were given back by
    // the unlock.
    engine->LockControls(nullptr, true);
    engine->UnlockControls();
    // Both the buttons and their tiles stay disabled as long as PlayerMode and SecurityLogMode are
    // set. The kiosk test, with neither flag set, gets PlayButton back.
    for (const char* name : {"PlayButton", "PlayButtonTile", "AlertHistoryButton", "AlertHistoryButtonTile"})
        EXPECT_FALSE(On(name)) << name;
    // The close button returns here because KioskMode is not set.
    for (const char* name : {"SysCloseButton", "ExitButton", "Exit1"})
        EXPECT_TRUE(On(name)) << name;
}

TEST_F(ControlLock, AnUnlockBeforeAnyLockChangesNothing)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    // Three kinds are disabled by hand: a window button, a menu item and a control deep in the
    // configuration pane. An unlock that ran anyway would enable them again.
    form->SysCloseButton->SetEnabled(false);
    form->Exit1->SetEnabled(false);
    form->AcceptConfigButton->SetEnabled(false);
    engine->UnlockControls();
    EXPECT_FALSE(On("SysCloseButton"));
    EXPECT_FALSE(On("Exit1"));
    EXPECT_FALSE(form->AcceptConfigButton->Enabled());
    // The flag is what the unlock goes by: it is set by LockControls, and while it is false the
    // controls keep the state they have.
    EXPECT_FALSE(engine->ControlsLocked);
}

} // namespace
