/*
 * Builds the about form on the fixture's hub and checks it in its two roles, start-up splash and
 * About box; the tests switch roles by showing its Close button. The title follows the engine's
 * window title once one is set, and a refused platform check on showing ends in an error box and
 * the termination flag. Boxes and opened links are read back from the fixture's dialog recorder,
 * so expected answers are queued before the form is shown.
 */
#include "engine_fixture.h"

#include "gui_actions.h"

#include "toolkit/glyph_button.h"
#include "toolkit/label.h"
#include "toolkit/window_helpers.h"
#include "ui/windows/about_form.h"

#include <QKeySequence>
#include <QWidget>

namespace {

// The reason for the refusal is not part of this text; it can only be found in the log.
const char* const FailureBox = "Unable to Initialise Quorvane Security System.\r\nThe application will now terminate.";

class AboutFormTest : public enginetest::EngineTest
{
protected:
    void TearDown() override
    {
        // The form was built on a raw pointer to the hub, so it goes before the base fixture tears
        // down.
        about.reset();
        // The replaced check is static and would otherwise outlast this test.
        TAboutForm::SetPlatformCheckForTesting(nullptr);
        EngineTest::TearDown();
    }
    void Refuse(const std::string& reason)
    {
        // The reason is captured by value: the check runs later, in Show(), when Refuse() has long
        // returned.
        TAboutForm::SetPlatformCheckForTesting([reason](std::string& why) {
            why = reason;
            return false;
        });
    }

    // Held by the fixture, so TearDown() destroys it even when an ASSERT leaves the test early.
    std::unique_ptr<TAboutForm> about;
};

TEST_F(AboutFormTest, TheSplashIsABorderlessWindowWithTheVersionedTitle)
{
    hub->MainForm = nullptr;  // at start-up the main window does not exist yet
    about = std::make_unique<TAboutForm>(hub.get());
    const std::string title = "Quorvane Security System v" + hub->FileVersion.Text();
    EXPECT_EQ(about->Caption(), title);
    EXPECT_EQ(ApplicationTitle(), title);
    EXPECT_EQ(about->TitleLabel->Caption(), title);
    EXPECT_EQ(about->TitlePanel->Hint(), title);
    EXPECT_EQ(about->Widget()->width(), 360);
    EXPECT_EQ(about->Widget()->height(), 186);
    EXPECT_TRUE(about->Widget()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(about->SysCloseButton->Visible());
    EXPECT_EQ(about->SysCloseButton->Hint(), "Close Window");
    EXPECT_EQ(about->ApplicationImage->Hint(), "Visit Quorvane Website...");
}

TEST_F(AboutFormTest, TheEnginesTitleWinsOnceThereIsOne)
{
    Build();
    engine->WindowTitle = "Front Gate";
    about = std::make_unique<TAboutForm>(hub.get());
    EXPECT_EQ(about->Caption(), "Front Gate");
    EXPECT_EQ(ApplicationTitle(), "Front Gate");
}

TEST_F(AboutFormTest, TheFrameTakesItsColoursFromTheWindowsActivation)
{
    about = std::make_unique<TAboutForm>(hub.get());
    // The handlers are called directly, so the colours do not depend on the desktop giving the
    // window focus.
    about->FormActivate(about.get());
    EXPECT_EQ(about->HandleColor(), 0x0E78FC);
    EXPECT_EQ(about->FrameColor(), 0x999999);
    about->FormDeactivate(about.get());
    EXPECT_EQ(about->HandleColor(), 0xB2B2B2);
    EXPECT_EQ(about->FrameColor(), 0xDDDDDD);
}

TEST_F(AboutFormTest, ShowingWhereTheProgramCanRunSaysNothing)
{
    about = std::make_unique<TAboutForm>(hub.get());
    about->Show();
    EXPECT_TRUE(about->Widget()->isVisible());
    EXPECT_TRUE(dialogs->Calls().empty());
    EXPECT_FALSE(ApplicationTerminated());
}

TEST_F(AboutFormTest, AFailedPlatformCheckShowsTheFailureBoxAndEndsTheProgram)
{
    const struct
    {
        const char* why;
        bool aboutBox;  // shown again as the About box, with the engine there to hear of it
    } cases[] = {
        {"as the splash", false},
        {"as the About box", true},
    };
    Build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Without this the second round would find the flag already set by the first and prove
        // nothing.
        SetApplicationTerminated(false);
        Refuse("Video back end missing");
        about = std::make_unique<TAboutForm>(hub.get());
        about->SysCloseButton->SetVisible(c.aboutBox);
        // Only what Show() adds to the log is searched, so the first round's lines cannot count
        // for the second.
        const std::string logBefore = LogText();
        dialogs->ExpectMessageBox(idOk, FailureBox);
        about->Show();
        EXPECT_EQ(dialogs->Calls().back().Caption, "Initialisation Error");
        EXPECT_EQ(dialogs->Calls().back().Icon, TMsgIcon::Error);
        EXPECT_TRUE(ApplicationTerminated());
        const bool reported = LogText().substr(logBefore.size()).find("TAboutForm::FormShow: Video back end missing") !=
                              std::string::npos;
        EXPECT_EQ(reported, c.aboutBox);
    }
    SetApplicationTerminated(false);
}

// The About box's one button, Close, answers Enter and Escape: neither key did anything, and a
// keyboard-only user could not leave the box.
TEST_F(AboutFormTest, EnterAndEscapeCloseTheAboutBox)
{
    about = std::make_unique<TAboutForm>(hub.get());
    about->SysCloseButton->SetVisible(true);  // the About box, no more the splash
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        // One form serves all three keys, so closing must hide it and leave it fit to be shown
        // again.
        EXPECT_EQ(qvtest::KeyIntoModal(*about, nullptr, key, [&] { return ShowModalOnTop(nullptr, about.get()); }),
                  mrCancel);
        EXPECT_FALSE(about->Widget()->isVisible());
    }
}

TEST_F(AboutFormTest, ThePictureOpensTheWebSiteOverHttps)
{
    about = std::make_unique<TAboutForm>(hub.get());
    about->ApplicationImage->OnClick(about->ApplicationImage);
    ASSERT_EQ(dialogs->Calls().size(), 1u);
    EXPECT_EQ(dialogs->Calls()[0].Kind, TDialogKind::OpenUrl);
    EXPECT_EQ(dialogs->Calls()[0].Text.rfind("https://", 0), 0u);
}

} // namespace
