// The help viewer on the real main window with its engine, offscreen: choosing a control's page,
// the normal window's places and navigation buttons, popup sizing, context help by click and the
// ways into the contents.
#include "engine/engine_fixture.h"

#include "camera_scene.h"
#include "hostile_pictures.h"
#include "message_wait.h"

#include "toolkit/custom_hint.h"
#include "toolkit/glyph_button.h"
#include "toolkit/group_box.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "toolkit/timer.h"
#include "toolkit/virtual_keys.h"
#include "ui/controls/custom_canvas_frame.h"
#include "ui/controls/custom_title_bar.h"
#include "ui/controls/help_browser.h"
#include "ui/windows/help_form.h"
#include "ui/windows/screen_shot_form.h"
#include "video/video_pin.h"
#include "video/vl_generic_gen.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// When each new camera picture reached the window's thread: the generator's tick there takes the
// camera's newest image, and a frame that shares no pixels with the one before is a new picture.
class TFrameClock
{
public:
    explicit TFrameClock(TVideoOutputPin& generator) { pin_.Connect(generator); }

    // Written by the ticks, which run on the window's thread.
    std::vector<Clock::time_point> Frames;

private:
    TImage last_;
    TVideoInputPin pin_{[this](const TVideoFrame& frame) {
        if (frame.Image().SharesPixelsWith(last_))
            return;
        last_ = frame.Image();
        Frames.push_back(Clock::now());
    }};
};

std::string Page(const std::string& title) { return "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>"; }

class HelpFormTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        help = folders.data.File("Help/");
        fs::create_directories(help + "Popups");
        for (const char* page : {"index.html", "NoHelp.html", "a.html", "b.html"})
            qvtest::WriteFile(help + page, Page(page));
        Write("Popups/NoHelpPopup.html", Page("No Help"));
        Write("Popups/StartStopButton.html", Page("Start / Stop"));
        THelpForm::SetWorkAreaForTesting(QRect(0, 0, 1280, 1024));
        viewer = form->HelpWindow();
    }
    void TearDown() override
    {
        THelpForm::SetWorkAreaForTesting(QRect());
        EngineTest::TearDown();
    }
    void Write(const std::string& relative, const std::string& text) { qvtest::WriteFile(help + relative, text); }
    void ShowMainWindow()
    {
        form->Widget()->move(0, 0);
        form->Show();
        QApplication::processEvents();
    }
    // The release of a click on the control, through the application as a user's click goes.
    // A later click is stamped a double-click interval after the last, so that it is no double click.
    void ClickOn(TControl* control) { ClickWidget(control->Widget()); }
    void ClickWidget(QWidget* widget)
    {
        const QPoint middle(widget->width() / 2, widget->height() / 2);
        clickTime_ += QApplication::doubleClickInterval() + 100;
        QMouseEvent press(QEvent::MouseButtonPress, middle, widget->mapToGlobal(middle), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        press.setTimestamp(clickTime_);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, middle, widget->mapToGlobal(middle), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(clickTime_ + 1);
        QApplication::sendEvent(widget, &release);
    }
    quint64 clickTime_ = 1000000;

    std::string help;
    THelpForm* viewer = nullptr;
};

TEST_F(HelpFormTest, AControlsPageIsItsOwnOrTheNearestParentsButNeverTheMainWindows)
{
    TGroupBox* page = form->ConfigPages().front();
    TControl* child = nullptr;
    for (QObject* object : page->Widget()->children())
        if (TControl* control = TControl::FromWidget(object); control && !control->Name().empty()) {
            child = control;
            break;
        }
    ASSERT_NE(child, nullptr);
    Write("Popups/" + form->Name() + ".html", Page("main window"));
    struct Case
    {
        const char* why;
        TControl* control;
        std::string page;  // in Popups/
    };
    Write("Popups/" + page->Name() + ".html", Page("group"));
    const Case cases[] = {
        {"own page", form->StartStopButton, "StartStopButton.html"},
        {"the group box's page", child, page->Name() + ".html"},
        {"nothing up to the main window", form->ExitButton, "NoHelpPopup.html"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(viewer->GetHelpFile(c.control)) << c.why;
        EXPECT_EQ(viewer->PageUrl, "file://" + help + "Popups/" + c.page) << c.why;
    }
    fs::remove(help + "Popups/NoHelpPopup.html");
    EXPECT_FALSE(viewer->GetHelpFile(form->ExitButton));
    EXPECT_EQ(viewer->PageUrl, "file://" + help + "Popups/NoHelpPopup.html");
}

TEST_F(HelpFormTest, WithoutAControlTheContentsThenNoHelpThenNothing)
{
    EXPECT_TRUE(viewer->GetHelpFile(nullptr));
    EXPECT_EQ(viewer->PageUrl, "file://" + help + "index.html");
    fs::remove(help + "index.html");
    EXPECT_TRUE(viewer->GetHelpFile(nullptr));
    EXPECT_EQ(viewer->PageUrl, "file://" + help + "NoHelp.html");
    fs::remove(help + "NoHelp.html");
    EXPECT_FALSE(viewer->GetHelpFile(nullptr));
    EXPECT_EQ(viewer->PageUrl, "file://" + help + "NoHelp.html");
}

TEST_F(HelpFormTest, TheAddressKeepsTheBlankOfTheDataFolder)
{
    const std::string blank = folders.data.File("my data/");
    fs::create_directories(blank + "Help");
    qvtest::WriteFile(blank + "Help/index.html", Page("index"));
    hub->DataFolder = blank;
    EXPECT_TRUE(viewer->GetHelpFile(nullptr));
    EXPECT_EQ(viewer->PageUrl, "file://" + blank + "Help/index.html");
    EXPECT_EQ(viewer->PageUrl.compare(0, 8, "file:///"), 0);
    viewer->WebBrowser->SetRoot(blank + "Help/");
    EXPECT_TRUE(viewer->WebBrowser->Navigate(viewer->PageUrl));
    EXPECT_EQ(viewer->WebBrowser->Title(), "index");
}

TEST_F(HelpFormTest, NavigationButtonsFollowTheVisitedPages)
{
    viewer->Show();
    struct Step
    {
        const char* page;
        bool back, forward, home;
    };
    // The contents are visited first (n = 0); then n counts the pages before each step.
    const Step steps[] = {
        {"a.html", true, false, true},        // not found, n = 1: back to the contents
        {"b.html", true, false, true},        // not found, n = 2
        {"index.html", false, true, false},   // found at 0
        {"a.html", true, true, true},         // found at 1 < n - 1
        {"b.html", true, false, true},        // found at n - 1
    };
    EXPECT_FALSE(viewer->BrowserBackButton->Enabled());
    for (const Step& step : steps) {
        ASSERT_TRUE(viewer->WebBrowser->Navigate("file://" + help + step.page)) << step.page;
        EXPECT_EQ(viewer->BrowserBackButton->Enabled(), step.back) << step.page;
        EXPECT_EQ(viewer->BrowserForwardButton->Enabled(), step.forward) << step.page;
        EXPECT_EQ(viewer->BrowserHomeButton->Enabled(), step.home) << step.page;
    }
    viewer->BrowserBackButtonClick(nullptr);
    EXPECT_EQ(viewer->WebBrowser->LocationName(), "a.html");
    viewer->BrowserForwardButtonClick(nullptr);
    EXPECT_EQ(viewer->WebBrowser->LocationName(), "b.html");
    viewer->BrowserHomeButtonClick(nullptr);
    EXPECT_EQ(viewer->WebBrowser->LocationName(), "index.html");
    EXPECT_EQ(viewer->VisitedPages(), std::vector<std::string>{"index.html"});
}

TEST_F(HelpFormTest, EachModeHasItsFrameTitleAndButtons)
{
    struct Mode
    {
        bool context;
        int frame, title, labelLeft, labelTop;
        bool buttons;
    };
    const Mode modes[] = {{false, 5, 34, 37, 10, true}, {true, 1, 22, 4, 4, false}};
    for (const Mode& mode : modes) {
        engine->ContextHelp = mode.context;
        viewer->GetHelpFile(mode.context ? form->StartStopButton : nullptr);
        ASSERT_TRUE(viewer->ShowForm());
        EXPECT_EQ(viewer->FormPanel->FrameWidth(), mode.frame);
        EXPECT_EQ(viewer->TitlePanel->Widget()->height(), mode.title);
        EXPECT_EQ(viewer->TitleLabel->Left(), mode.labelLeft);
        EXPECT_EQ(viewer->TitleLabel->Top(), mode.labelTop);
        EXPECT_EQ(viewer->SideBorderPanel->Widget()->isVisibleTo(viewer->Widget()), mode.context);
        for (TControl* button : std::initializer_list<TControl*>{viewer->SysPrintButton, viewer->SysMaxButton,
                                                                  viewer->SysAboutButton, viewer->BrowserBackButton})
            EXPECT_EQ(button->Widget()->isVisibleTo(viewer->Widget()), mode.buttons) << button->Name();
    }
    engine->ContextHelp = false;
}

TEST_F(HelpFormTest, TheWindowOpensCentredThenWhereItWasAndNeverWiderThanTheWorkArea)
{
    viewer->Show();
    EXPECT_EQ(viewer->Widget()->geometry(), QRect(128, 128, 1024, 768));
    viewer->Widget()->setGeometry(40, 50, 900, 700);
    viewer->Hide();
    viewer->Show();
    EXPECT_EQ(viewer->Widget()->geometry(), QRect(40, 50, 900, 700));
    viewer->Widget()->setGeometry(0, 0, 1500, 900);
    viewer->Hide();
    viewer->Show();
    EXPECT_EQ(viewer->Widget()->width(), 1280);
}

// Opened by the Help button on a work area smaller than the design's 1024 x 768 (200 % on 1920 x
// 1080 leaves 960 x 540) or below a panel, and again after it was left partly off the area, the
// viewer lies on the work area whole: centred, its title bar was off the top of the screen.
TEST_F(HelpFormTest, TheWindowLiesOnTheWorkAreaWhereverItWasAndAtAnyScale)
{
    ShowMainWindow();
    const QRect areas[] = {QRect(0, 0, 1280, 1024), QRect(0, 0, 960, 540), QRect(0, 28, 960, 512)};
    for (const QRect& area : areas) {
        const std::string what = std::to_string(area.y()) + " " + std::to_string(area.width()) + "x" +
                                 std::to_string(area.height());
        THelpForm::SetWorkAreaForTesting(area);
        for (const QRect& before : {QRect(), QRect(-50, -40, 900, 500), QRect(area.width() - 100, 20, 600, 400)}) {
            if (before.isValid())
                viewer->Widget()->setGeometry(before);
            viewer->Hide();
            QTest::mouseClick(form->HelpButton->Widget(), Qt::LeftButton, {}, form->HelpButton->Widget()->rect().center());
            QApplication::processEvents();
            ASSERT_TRUE(viewer->Widget()->isVisible()) << what;
            const QRect shown = viewer->Widget()->geometry();
            EXPECT_TRUE(area.contains(shown)) << what << " after " << before.x() << "," << before.y() << ": the viewer lies at "
                                              << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                              << shown.height();
        }
    }
}

TEST_F(HelpFormTest, MaximiseThenRestoreReturnsToItsPlaceAtLeastAtTheMinimumSize)
{
    viewer->Show();
    viewer->Widget()->setGeometry(70, 80, 300, 200);
    viewer->SysMaxButtonClick(nullptr);
    EXPECT_TRUE(viewer->Maximised());
    EXPECT_EQ(viewer->Widget()->pos(), QPoint(0, 0));
    EXPECT_EQ(viewer->SysMaxButton->Hint(), "Restore Window");
    viewer->SysMaxButtonClick(nullptr);
    EXPECT_FALSE(viewer->Maximised());
    EXPECT_EQ(viewer->Widget()->pos(), QPoint(70, 80));
    EXPECT_GE(viewer->Widget()->width(), 480);
    EXPECT_GE(viewer->Widget()->height(), 640);
    EXPECT_EQ(viewer->SysMaxButton->Hint(), "Maximise Window");
}

TEST_F(HelpFormTest, ShiftF1InTheViewerLeavesContextHelpAndF1AloneDoesNothing)
{
    ASSERT_TRUE(engine->SetContextHelp());
    unsigned short key = vk::F1;
    viewer->FormKeyDown(viewer, key, 0);
    EXPECT_TRUE(engine->ContextHelp);
    viewer->FormKeyDown(viewer, key, ssShift);
    EXPECT_FALSE(engine->ContextHelp);
    EXPECT_FALSE(viewer->FilterInstalled());
}

TEST_F(HelpFormTest, APrintedPageIsWrittenThroughThePrintDialog)
{
    const std::string pdf = folders.data.File("page.pdf");
    dialogs->ExpectPrint(true, pdf);
    viewer->Show();
    viewer->SysPrintButtonClick(nullptr);
    EXPECT_EQ(qvtest::ReadFile(pdf).substr(0, 5), "%PDF-");
}

// ---- Popup sizing, the measured size given by the test ----

class PopupSizingTest : public HelpFormTest
{
protected:
    void SetUp() override
    {
        HelpFormTest::SetUp();
        ShowMainWindow();
        viewer->WebBrowser->SetMeasureForTesting([this](int& width, int& height) {
            if (sizes.empty())
                return false;
            const QSize size = sizes.size() > 1 ? sizes.front() : sizes.back();
            if (sizes.size() > 1)
                sizes.erase(sizes.begin());
            width = size.width();
            height = size.height();
            return true;
        });
        ASSERT_TRUE(engine->SetContextHelp());
    }
    // Runs ticks of the resize timer while it runs; the number run.
    int Tick(int most)
    {
        int ran = 0;
        while (ran < most && viewer->ResizeTimer->Enabled()) {
            viewer->ResizeTimerTimer(nullptr);
            ++ran;
        }
        return ran;
    }
    QPoint ReleasePoint(TControl* control)
    {
        QWidget* widget = control->Widget();
        return widget->mapToGlobal(QPoint(widget->width() / 2, widget->height() / 2));
    }
    std::vector<QSize> sizes;  // the sizes the page gives, one per reading; the last repeats
};

TEST_F(PopupSizingTest, APopupTakesItsPageSizeAtTheClickAndLeftOfItNearTheRightEdge)
{
    sizes = {QSize(300, 200)};
    const QPoint at = ReleasePoint(form->StartStopButton);
    ClickOn(form->StartStopButton);
    EXPECT_TRUE(viewer->ResizeTimer->Enabled());
    EXPECT_FALSE(viewer->Widget()->isVisible());
    Tick(1);
    EXPECT_TRUE(viewer->Widget()->isVisible());
    EXPECT_EQ(viewer->Widget()->geometry(), QRect(at, QSize(303, 226)));
    EXPECT_EQ(viewer->Caption(), "Start / Stop");

    // The popup now lies over the button: a user's next click there would reach the popup.
    viewer->Hide();
    THelpForm::SetWorkAreaForTesting(QRect(0, 0, at.x() + 100, 1024));
    ClickOn(form->StartStopButton);
    Tick(1);
    EXPECT_EQ(viewer->Widget()->geometry(), QRect(at - QPoint(303, 0), QSize(303, 226)));

    // Wider and taller than the room on either side of the click: the popup keeps to the work
    // area's left and top edges instead of starting off the screen.
    viewer->Hide();
    THelpForm::SetWorkAreaForTesting(QRect(0, 0, at.x() + 100, at.y() + 50));
    sizes = {QSize(at.x() + 200, at.y() + 100)};
    ClickOn(form->StartStopButton);
    Tick(1);
    EXPECT_EQ(viewer->Widget()->geometry().topLeft(), QPoint(0, 0));
}

TEST_F(PopupSizingTest, TheTimerStopsAfterTenUnchangedReadingsOrTheSecondChange)
{
    struct Case
    {
        const char* why;
        std::vector<QSize> sizes;
        int ticks;  // until the timer stops
        QSize popup;
    };
    const Case cases[] = {
        {"one size throughout", {QSize(300, 200)}, 11, QSize(303, 226)},
        {"a second size", {QSize(300, 200), QSize(320, 200)}, 2, QSize(323, 226)},
    };
    for (const Case& c : cases) {
        viewer->Hide();
        sizes = c.sizes;
        ClickOn(form->StartStopButton);
        EXPECT_EQ(Tick(100), c.ticks) << c.why;
        EXPECT_EQ(viewer->Widget()->size(), c.popup) << c.why;
    }
}

// A page narrower than its title still shows the whole title beside the close button, as the
// viewer's map popups do: 28 titles were cut ("Enable Camera Remote Contr").
TEST_F(PopupSizingTest, APopupIsAtLeastAsWideAsItsTitle)
{
    for (const int pageWidth : {20, 60, 300}) {
        SCOPED_TRACE(pageWidth);
        viewer->Hide();
        sizes = {QSize(pageWidth, 100)};
        ClickOn(form->StartStopButton);
        Tick(1);
        QApplication::processEvents();
        ASSERT_EQ(viewer->Caption(), "Start / Stop");
        QWidget* title = viewer->TitleLabel->Widget();
        EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(QStringLiteral("Start / Stop")));
        EXPECT_GE(viewer->Widget()->width(), pageWidth + 3) << "the page's own width still counts";
    }
}

TEST_F(PopupSizingTest, APageOfAnySizeGivesAPopupWithinTheWorkArea)
{
    const QRect area(0, 0, 1280, 1024);
    for (const QSize page : {QSize(300000, 40), QSize(400, 90000), QSize(32767, 32767)}) {
        viewer->Hide();
        sizes = {page};
        ClickOn(form->StartStopButton);
        Tick(1);
        EXPECT_TRUE(area.contains(viewer->Widget()->geometry())) << page.width() << " x " << page.height();
    }
}

// Esc, which the status line offers, leaves context help also once the popup has the focus.
TEST_F(PopupSizingTest, EscapeInThePopupLeavesContextHelp)
{
    sizes = {QSize(300, 200)};
    ClickOn(form->StartStopButton);
    Tick(1);
    ASSERT_TRUE(viewer->Widget()->isVisible());
    QTest::keyClick(viewer->WebBrowser, Qt::Key_Escape);
    EXPECT_FALSE(engine->ContextHelp);
    EXPECT_FALSE(viewer->FilterInstalled());
    EXPECT_FALSE(viewer->Widget()->isVisible());
}

TEST_F(PopupSizingTest, APageThatGivesNoSizeLeavesThePopupHiddenAndStopsWithinTwoSeconds)
{
    ClickOn(form->StartStopButton);
    const int ticks = Tick(1000);
    EXPECT_EQ(ticks, THelpForm::PopupSizeTicks);
    EXPECT_LE(ticks * viewer->ResizeTimer->Interval(), 2010);
    EXPECT_FALSE(viewer->ResizeTimer->Enabled());
    EXPECT_FALSE(viewer->Widget()->isVisible());
}

// ---- Context help by click ----

TEST_F(HelpFormTest, AClickInContextHelpShowsTheControlsHelpWithoutItsActionOrAGrab)
{
    ShowMainWindow();
    int clicks = 0;
    for (TControl* control : std::initializer_list<TControl*>{form->StartStopButton, form->SysPinButton})
        control->OnClick = [&](TObject*) { ++clicks; };
    ASSERT_TRUE(engine->SetContextHelp());
    EXPECT_TRUE(viewer->FilterInstalled());
    EXPECT_TRUE(viewer->HelpTimer->Enabled());
    ClickOn(form->SysPinButton);
    EXPECT_EQ(viewer->PageUrl, "file://" + help + "Popups/NoHelpPopup.html");
    ClickOn(form->StartStopButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(viewer->PageUrl, "file://" + help + "Popups/StartStopButton.html");
    EXPECT_EQ(viewer->WebBrowser->LocationName(), "StartStopButton.html");

    ClickOn(form->SysHelpButton);
    EXPECT_FALSE(engine->ContextHelp);
    EXPECT_FALSE(viewer->FilterInstalled());
    EXPECT_FALSE(viewer->HelpTimer->Enabled());
    ClickOn(form->SysPinButton);  // clicks reach the controls again
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// In context help a key that would work the focused control (Space, Return, Enter) shows the
// control's help as a click does, and the control does not run: Space on the focused update
// button checked for updates. Out of context help the key works the control again.
TEST_F(HelpFormTest, AKeyOnTheFocusedControlInContextHelpShowsItsHelpWithoutItsAction)
{
    Write("Popups/ConfigButton.html", Page("Configure"));
    ShowMainWindow();
    int clicks = 0;
    form->ConfigButton->OnClick = [&](TObject*) { ++clicks; };
    const auto press = [&](Qt::Key key) {
        // The popup of the last key took the activation.
        form->Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
        form->ConfigButton->SetFocus();
        ASSERT_TRUE(form->ConfigButton->Widget()->hasFocus());
        QTest::keyClick(form->Widget()->windowHandle(), key);
        QApplication::processEvents();
    };
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        ASSERT_TRUE(engine->SetContextHelp());
        ASSERT_TRUE(engine->ContextHelp);
        viewer->PageUrl.clear();
        press(key);
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(viewer->PageUrl, "file://" + help + "Popups/ConfigButton.html");
        EXPECT_TRUE(engine->ContextHelp) << "the key leaves the help on";
        engine->SetContextHelp();
        ASSERT_FALSE(engine->ContextHelp);
    }
    press(Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
}

// Configure, Notifications > Save Images: the page's controls lie in its scroll box, beside plain
// caption labels. A click on each shows its own popup, and the author gets the control itself.
TEST_F(HelpFormTest, AClickOnAControlInsideAPagesScrollBoxShowsItsOwnPopup)
{
    ShowMainWindow();
    form->ConfigButtonClick(form->ConfigButton);
    form->ConfigPanelButtonClick(form->ActionsButton);
    form->ShowHideConfigGroupBoxButtonClick(form->ConfigImagesButton);
    ASSERT_TRUE(form->ConfigImagesGroupBox->Widget()->isVisible());
    QLabel* caption = nullptr;
    for (QLabel* label : form->ConfigImagesGroupBox->Widget()->findChildren<QLabel*>())
        if (label->buddy() == form->MaxImageAgeEdit->Widget())
            caption = label;
    ASSERT_NE(caption, nullptr);
    for (const char* name : {"MaxImageAgeEdit", "ArchiveTutorialButton"})
        Write("Popups/" + std::string(name) + ".html", Page(name));
    const std::vector<std::pair<QWidget*, std::string>> clicks = {
        {form->MaxImageAgeEdit->Widget(), "MaxImageAgeEdit.html"},
        {caption, "MaxImageAgeEdit.html"},
        {form->ArchiveTutorialButton->Widget(), "ArchiveTutorialButton.html"},
        {form->MaxImagesEdit->Widget(), "NoHelpPopup.html"},  // no page of its own or of its page's
    };
    ASSERT_TRUE(engine->SetContextHelp());
    for (const auto& [widget, page] : clicks) {
        // What the user clicks lies on the page as shown (the scroll box does not hide it).
        const QPoint middle = widget->mapTo(form->Widget(), QPoint(widget->width() / 2, widget->height() / 2));
        QWidget* shown = form->Widget()->childAt(middle);
        ASSERT_TRUE(shown == widget || widget->isAncestorOf(shown)) << page;
        ClickWidget(widget);
        EXPECT_EQ(viewer->PageUrl, "file://" + help + "Popups/" + page) << page;
        EXPECT_EQ(viewer->WebBrowser->LocationName(), page) << page;
    }

    // Authoring takes the same road: the author writes the clicked control's own popup.
    engine->HelpAuthoring = true;
    TScreenShotForm* author = viewer->AuthoringWindow();
    ClickWidget(caption);
    EXPECT_EQ(author->HelpControl, form->MaxImageAgeEdit);
    EXPECT_EQ(author->PopupFileName, help + "Popups/MaxImageAgeEdit.html");
    author->Hide();
    engine->HelpAuthoring = false;
}

// Every label of every settings page answers a context-help click with a popup: a caption
// label that is a control of its own stands for the field it names, as the builder's plain
// captions do. "Camera:", "Start:" or "Swipe Card Code:" answered "no help".
TEST_F(HelpFormTest, EveryLabelOfEveryPageAnswersAClickWithAPopup)
{
    for (const auto& entry : fs::directory_iterator(qvtest::SourceDir() + "/data/Help/Popups"))
        if (entry.path().extension() == ".html")
            fs::copy_file(entry.path(), help + "Popups/" + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing);
    ShowMainWindow();
    QTest::mouseClick(form->ConfigButton->Widget(), Qt::LeftButton, {}, form->ConfigButton->Widget()->rect().center());
    QApplication::processEvents();
    ASSERT_TRUE(engine->Configuring);
    ASSERT_TRUE(engine->SetContextHelp());
    std::vector<std::string> noHelp;
    int clicked = 0;
    for (TGroupBox* page : form->ConfigPages()) {
        engine->ShowHideConfigGroupBox(page, true);
        QApplication::processEvents();
        ASSERT_TRUE(page->Widget()->isVisible()) << page->Name();
        for (QLabel* label : page->Widget()->findChildren<QLabel*>()) {
            // The page's own labels: its label controls and the builder's captions.
            const TControl* own = TControl::FromWidget(label);
            if (!label->isVisible() || (!dynamic_cast<const TLabel*>(own) && !label->buddy()))
                continue;
            for (QWidget* w = label->parentWidget(); w; w = w->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(w))
                    area->ensureWidgetVisible(label, 0, 0);
            QApplication::processEvents();
            const std::string what = page->Name() + ": " + (own ? own->Name() + " " : std::string()) + "\"" +
                                     label->text().toStdString() + "\"";
            const QPoint middle = label->rect().center();
            QWidget* shown = form->Widget()->childAt(label->mapTo(form->Widget(), middle));
            ASSERT_TRUE(shown == label || label->isAncestorOf(shown)) << what << " lies under another widget";
            viewer->Hide();
            viewer->PageUrl.clear();
            QTest::mouseClick(label, Qt::LeftButton, {}, middle);
            ++clicked;
            if (viewer->PageUrl.empty() || viewer->PageUrl == "file://" + help + "Popups/NoHelpPopup.html")
                noHelp.push_back(what);
        }
    }
    EXPECT_GT(clicked, 100);
    EXPECT_TRUE(noHelp.empty()) << noHelp.size() << " labels answer no help:\n" << [&] {
        std::string list;
        for (const std::string& line : noHelp)
            list += "  " + line + "\n";
        return list;
    }();
}

TEST_F(HelpFormTest, EscapeLeavesContextHelp)
{
    ASSERT_TRUE(engine->SetContextHelp());
    unsigned short key = vk::Escape;
    engine->ParseHotKeys(key, 0);
    EXPECT_FALSE(engine->ContextHelp);
    EXPECT_FALSE(viewer->FilterInstalled());
}

TEST_F(HelpFormTest, EveryWayToHelpUnpinsTheWindowAndShowsTheContents)
{
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"button", [&] { form->HelpButton->Click(); }},
        {"tile", [&] { form->HelpButtonTile->Click(); }},
        {"F1", [&] {
             unsigned short key = vk::F1;
             engine->ParseHotKeys(key, 0);
         }},
    };
    for (const auto& [way, run] : ways) {
        viewer->Hide();
        ASSERT_TRUE(engine->PinWindow(true));
        ASSERT_TRUE(engine->SetContextHelp());
        run();
        EXPECT_FALSE(engine->Pinned) << way;
        EXPECT_FALSE(engine->ContextHelp) << way;
        EXPECT_TRUE(viewer->Widget()->isVisible()) << way;
        EXPECT_EQ(viewer->WebBrowser->LocationName(), "index.html") << way;
    }
}

TEST_F(HelpFormTest, WithoutContentsOrNoHelpNothingShows)
{
    fs::remove(help + "index.html");
    fs::remove(help + "NoHelp.html");
    form->HelpButton->Click();
    EXPECT_FALSE(viewer->Widget()->isVisible());
}

// The window's thread runs the camera and the viewer: while hostile pages are shown one after
// another, the frames of a network camera on 127.0.0.1 keep arriving.
TEST_F(HelpFormTest, CameraFramesKeepArrivingWhileHostilePagesAreShown)
{
    qvtest::TCameraScene scene;
    std::string tables;
    for (int i = 0; i < 100000; ++i)
        tables += "<table><tr><td>";
    std::string areas = "<img src=\"pic.jpg\" usemap=\"#m\"><map name=\"m\">";
    for (int i = 0; i < 100000; ++i)
        areas += "<area coords=\"1,1,9,9\" title=\"t\">";  // 2.3 MB: under the size limit
    areas += "</map>";
    const auto page = [](const std::string& body) { return "<html><body id=\"idBody\">" + body + "</body></html>"; };
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"big.html", page(std::string(THelpBrowser::MaxPageSize, 'x'))},
        {"tables.html", page(tables)},
        {"areas.html", page(areas)},
        {"picture.html", page("<img src=\"huge.jpg\">")},
    };
    qvtest::WriteFile(help + "huge.jpg", helptest::JpegDeclaring(60000, 60000, 700));
    qvtest::WriteFile(help + "pic.jpg", helptest::JpegBytes(64, 64));
    for (const auto& [name, text] : pages)
        qvtest::WriteFile(help + name, text);

    engine->IniFile = folders.data.File("Quorvane.ini");
    qvtest::WriteWatchingSettings(engine->IniFile, scene.Url(), 2, 0);
    ASSERT_TRUE(engine->ReadFromIniFile()) << LogText();
    TFrameClock clock(form->VLGenericGen->OutputPin());
    engine->StartStopCamera(true, true, true);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return clock.Frames.size() >= 3; })) << LogText();

    const size_t before = clock.Frames.size();
    for (const auto& [name, text] : pages) {
        viewer->PageUrl = "file://" + help + name;
        ASSERT_TRUE(viewer->ShowForm()) << name;
        // Laid out and drawn, then the camera's next frames.
        const size_t shown = clock.Frames.size();
        EXPECT_TRUE(qvtest::PumpUntil([&] { return clock.Frames.size() >= shown + 3; }, 30)) << name;
    }
    EXPECT_EQ(viewer->WebBrowser->LocationName(), "picture.html");
    ASSERT_GE(clock.Frames.size(), before + pages.size() * 3);

    // The camera asks ten frames a second; a viewer that held the window's thread on a hostile page
    // left a gap of over 90 s. The bound leaves room for a loaded machine under the sanitizers,
    // where a bounded page's parse alone has taken close to 3 s and the longest gap 12.6 s.
    auto longest = Clock::duration::zero();
    for (size_t i = before; i < clock.Frames.size(); ++i)
        longest = std::max(longest, clock.Frames[i] - clock.Frames[i - 1]);
    EXPECT_LT(longest, std::chrono::seconds(30))
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms without a frame";
    engine->StartStopCamera(false, true, true);
}

} // namespace
