// The main window as a user drives it with the mouse: the display's double click through the
// window modes, the title-bar buttons after a thumbnail round trip, and the commands for all
// copies on the Systems page and in the tray menu. Real mouse events on the real widgets.
#include "engine/config_fixture.h"

#include "counting_session_lock.h"
#include "dialog_script.h"
#include "gui_actions.h"
#include "message_wait.h"
#include "platform/process_list.h"
#include "recorded_copy.h"
#include "renamed_process.h"
#include "test_support.h"

#include "toolkit/combo_box.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/header_button.h"
#include "toolkit/label.h"
#include "toolkit/menu.h"
#include "toolkit/panel.h"
#include "toolkit/qt_dialogs.h"
#include "toolkit/scroll_box.h"
#include "ui/controls/corva_string_grid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QRect>
#include <QScreen>
#include <QAbstractScrollArea>
#include <QWheelEvent>
#include <QScrollBar>
#include <QWidget>

#include <chrono>

namespace {

using enginetest::ConfiguredTest;

class WindowByMouseTest : public ConfiguredTest
{
protected:
    void SetUp() override
    {
        ConfiguredTest::SetUp();
        form->Steps.CountCopies = [this] { return copies; };
        form->StringGrid->Clock = [this] { return now; };
        window()->move(100, 60);
        form->Show();
        QApplication::processEvents();
    }
    QWidget* window() const { return form->Widget(); }

    static void Click(TControl* control)
    {
        QTest::mouseClick(control->Widget(), Qt::LeftButton, {}, control->Widget()->rect().center());
        QApplication::processEvents();
    }
    // A double click as the desktop sends it, well within the display's double-click time.
    void DoubleClickDisplay()
    {
        QWidget* display = form->StringGrid->Widget();
        qvtest::DoubleClick(display, display->rect().center());
        now += std::chrono::seconds(1);  // the next click starts a new pair
        QApplication::processEvents();
    }
    // What a click at the centre of control lands on: the topmost widget at that point.
    QWidget* WidgetAtCentreOf(TControl* control) const
    {
        const QPoint at = control->Widget()->mapTo(window(), control->Widget()->rect().center());
        return window()->childAt(at);
    }
    // Opens the tray menu and clicks the item.
    static void ClickMenuItem(TPopupMenu& menu, const std::string& name)
    {
        ASSERT_TRUE(qvtest::ClickMenuAction(menu.Menu(), QString::fromStdString(name))) << name;
    }

    int copies = 1;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
};

// One copy: thumbnail; again: out of the thumbnail and maximised; again: restored. With another
// copy running the double click asks for tiling instead. Copies are the live process records: a
// program of this program's own file name without one is no copy.
TEST_F(WindowByMouseTest, TheDisplaysDoubleClickStepsThroughThumbnailMaximisedAndNormal)
{
    form->Steps.CountCopies = nullptr;
    qvtest::TempDir elsewhere;
    qvtest::RenamedProcess stranger(elsewhere.File(OwnExecutableName()));
    ASSERT_TRUE(hub->ProcRegData->ReadFromRegistry());

    DoubleClickDisplay();
    EXPECT_TRUE(engine->ThumbnailMode);
    EXPECT_FALSE(window()->isMaximized());

    DoubleClickDisplay();
    EXPECT_FALSE(engine->ThumbnailMode);
    EXPECT_TRUE(window()->isMaximized());

    DoubleClickDisplay();
    EXPECT_FALSE(engine->ThumbnailMode);
    EXPECT_FALSE(window()->isMaximized());
    EXPECT_FALSE(engine->TileRequest);

    qvtest::RecordedCopy other(hub.get(), 2);
    ASSERT_TRUE(other.Written());
    ASSERT_TRUE(hub->ProcRegData->ReadFromRegistry());
    DoubleClickDisplay();
    EXPECT_FALSE(engine->ThumbnailMode);
    EXPECT_TRUE(engine->TileRequest);
}

// After a thumbnail and back, the help button is what a click on it reaches: the strip button,
// shown again by the normal layout, lies over no other title-bar button.
TEST_F(WindowByMouseTest, AfterAThumbnailRoundTripTheHelpButtonIsClickedNotTheStripButton)
{
    Click(form->SysTileButton);
    ASSERT_TRUE(engine->ThumbnailMode);
    Click(form->SysTileButton);
    ASSERT_FALSE(engine->ThumbnailMode);
    ASSERT_TRUE(form->SysStripButton->Visible());

    for (TControl* button : {static_cast<TControl*>(form->SysHelpButton), static_cast<TControl*>(form->SysUpdateButton),
                             static_cast<TControl*>(form->SysLockButton), static_cast<TControl*>(form->SysPinButton),
                             static_cast<TControl*>(form->SysTileButton), static_cast<TControl*>(form->SysCloseButton)})
        EXPECT_EQ(WidgetAtCentreOf(button), button->Widget()) << button->Name();

    const bool helpBefore = engine->ContextHelp;
    QWidget* target = WidgetAtCentreOf(form->SysHelpButton);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    QApplication::processEvents();
    EXPECT_FALSE(engine->Stripped);
    EXPECT_NE(engine->ContextHelp, helpBefore);
    if (engine->ContextHelp != helpBefore)
        engine->SetContextHelp();  // back out of the help mode
}

// The stripped layout is entered and left by a click on the title bar's strip button, which lies
// inside the button strip (it lay just beyond its right edge, where no click reached it); the help
// button stays the strip's first.
TEST_F(WindowByMouseTest, TheStripButtonIsClickedIntoAndOutOfTheStrippedLayout)
{
    for (const bool stripped : {true, false}) {
        SCOPED_TRACE(stripped ? "stripping" : "restoring");
        window()->layout()->activate();
        TControl* strip = form->SysStripButton;
        ASSERT_TRUE(strip->Widget()->isVisible());
        const QRect panel = form->SysButtonPanel->Widget()->rect();
        EXPECT_TRUE(panel.contains(strip->Widget()->geometry())) << "the button lies inside the strip";
        EXPECT_EQ(WidgetAtCentreOf(strip), strip->Widget());
        for (QObject* child : form->SysButtonPanel->Widget()->children()) {
            auto* button = qobject_cast<QWidget*>(child);
            if (button && button->isVisible()) {
                EXPECT_GE(button->x(), form->SysHelpButton->Left()) << button->objectName().toStdString();
            }
        }
        QWidget* target = WidgetAtCentreOf(strip);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QApplication::processEvents();
        EXPECT_EQ(engine->Stripped, stripped);
        EXPECT_EQ(form->ToolBarPanel->Widget()->isVisible(), stripped);
        EXPECT_EQ(form->ControlPanel->Widget()->isVisible(), !stripped);
    }
}

// In the stripped layout the tool bar's frame-rate label lies beside its buttons, not under them,
// and its buttons are what a click on them reaches.
TEST_F(WindowByMouseTest, TheStrippedToolBarsLabelCoversNoButton)
{
    engine->StripWindow();
    ASSERT_TRUE(engine->Stripped);
    QApplication::processEvents();
    window()->layout()->activate();
    const QRect label = form->CamCPULabelTop->Widget()->geometry();
    ASSERT_FALSE(label.isEmpty());
    for (QObject* child : form->ToolBarPanel->Widget()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || !widget->isVisible() || widget == form->CamCPULabelTop->Widget() ||
            widget == form->StatusPanelTop->Widget())
            continue;
        EXPECT_FALSE(widget->geometry().intersects(label)) << widget->objectName().toStdString();
    }
    for (TControl* button : {static_cast<TControl*>(form->SetGridButtonTile), static_cast<TControl*>(form->MonitorModeButtonTile),
                             static_cast<TControl*>(form->ExitButtonTile)})
        EXPECT_EQ(WidgetAtCentreOf(button), button->Widget()) << button->Name();
}

// Stripped by its button, the narrow window (its width the picture's) shows its strips' texts
// whole: the status bar's "Camera Stopped" or "Camera Disabled" between the last indicator and
// the clock, the tool bar's status beside its buttons, and the tool bar's speed label on its two
// lines (in one line of 90 it was cut to "00.0 fps / 00.0").
TEST_F(WindowByMouseTest, TheStrippedWindowsStripsShowTheirTextsWhole)
{
    QWidget* strip = WidgetAtCentreOf(form->SysStripButton);
    ASSERT_NE(strip, nullptr);
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->rect().center());
    QApplication::processEvents();
    ASSERT_TRUE(engine->Stripped);
    window()->layout()->activate();
    ASSERT_LE(window()->width(), 660) << "the stripped window is as narrow as its picture";

    QWidget* status = form->StatusPanel->Widget();
    const int indicatorsEnd = form->ActivityLed->Widget()->geometry().right();
    const int clockStart = form->DateTimeLabel->Widget()->x();
    EXPECT_GT(status->x(), indicatorsEnd);
    for (const char* text : {"Camera Stopped", "Camera Disabled"}) {
        const int width = status->fontMetrics().horizontalAdvance(text);
        EXPECT_LE(width + 8, std::min(status->geometry().right(), clockStart) - status->x())
            << text << ": " << width << " wide between " << indicatorsEnd << " and " << clockStart;
    }
    form->DateTimeLabel->SetCaption(" 12:59:59 PM");
    EXPECT_LE(form->DateTimeLabel->TextWidth(" 12:59:59 PM"), form->DateTimeLabel->TextRoom());

    QWidget* top = form->StatusPanelTop->Widget();
    for (const char* text : {"Camera Stopped", "Camera Disabled"})
        EXPECT_LE(top->fontMetrics().horizontalAdvance(text), top->width()) << text;
    form->CamCPULabelTop->SetVisible(true);
    window()->layout()->activate();
    for (const char* text : {"10.0 fps / 3.25 %", "100.0 fps / 100.00 %"}) {
        form->CamCPULabelTop->SetCaption(text);
        auto* label = qobject_cast<QLabel*>(form->CamCPULabelTop->Widget());
        ASSERT_NE(label, nullptr);
        const QRect room = label->contentsRect();
        const QRect needs = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 1000),
                                                              label->wordWrap() ? Qt::TextWordWrap : 0, text);
        EXPECT_LE(needs.width(), room.width()) << text;
        EXPECT_LE(needs.height(), room.height()) << text;
        EXPECT_GE(label->x(), top->geometry().right()) << text;
    }
}

// The stripped tool bar's speed label, painted: its caption stays on one line or breaks after
// its "/", the load and its "%" together on the second line ("10 fps / 4" filled the first line
// and "%" stood alone on the second). At 100 % and at 200 % on 1920 x 1080.
TEST_F(WindowByMouseTest, TheStrippedToolBarsSpeedLabelBreaksOnlyAfterItsSlash)
{
    if (!qvtest::OnChildScreen())
        qvtest::PassesOnScreen({1920, 1080, 2});
    QWidget* strip = WidgetAtCentreOf(form->SysStripButton);
    ASSERT_NE(strip, nullptr);
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->rect().center());
    QApplication::processEvents();
    ASSERT_TRUE(engine->Stripped);
    form->CamCPULabelTop->SetVisible(true);
    window()->layout()->activate();
    QWidget* label = form->CamCPULabelTop->Widget();
    // The painted lines as the horizontal extents of their ink (pixels unlike the row's first).
    auto paintedLines = [label] {
        const QImage picture = label->grab().toImage();
        std::vector<std::pair<int, int>> lines;
        bool inLine = false;
        for (int y = 0; y < picture.height(); ++y) {
            int left = picture.width(), right = -1;
            for (int x = 1; x < picture.width(); ++x)
                if (qAbs(qGray(picture.pixel(x, y)) - qGray(picture.pixel(0, y))) > 60) {
                    left = std::min(left, x);
                    right = x;
                }
            if (right < 0) {
                inLine = false;
                continue;
            }
            if (!inLine)
                lines.emplace_back(left, right);
            lines.back() = {std::min(lines.back().first, left), std::max(lines.back().second, right)};
            inLine = true;
        }
        return lines;
    };
    const qreal scale = label->devicePixelRatioF();
    for (const char* text : {"10 fps / 4 %", "9 fps / 12 %", "10.0 fps / 3.25 %", "100.0 fps / 100.00 %"}) {
        form->CamCPULabelTop->SetCaption(text);
        EXPECT_EQ(form->CamCPULabelTop->Caption(), text);
        const auto lines = paintedLines();
        ASSERT_GE(lines.size(), 1u) << text;
        ASSERT_LE(lines.size(), 2u) << text;
        if (lines.size() == 1)
            continue;
        const std::string load = std::string(text).substr(std::string(text).find("/ ") + 2);
        const int loadInk = static_cast<int>((lines[1].second - lines[1].first + 1) / scale);
        EXPECT_GE(loadInk, form->CamCPULabelTop->TextWidth(load) - 4) << text << ": the second line is not \"" << load << "\"";
    }
}

// Configure clicked, the window lies on the work area with the pane's page list beside the pages'
// 640, and each category opened by a click on its header shows its entries whole within the
// column: at 124 wide "Set Output Signal" showed as "Set Output Si...". At 100 % on the offscreen
// screen and at 200 % on 1920 x 1080 (a work area of 960 x 540).
TEST_F(WindowByMouseTest, TheConfigurationPanesPageListShowsEveryEntryWholeOnTheWorkArea)
{
    if (!qvtest::OnChildScreen())
        qvtest::PassesOnScreen({1920, 1080, 2});
    const QRect area = window()->screen()->availableGeometry();
    const std::string what = std::to_string(area.width()) + "x" + std::to_string(area.height());
    Click(form->ConfigButton);
    ASSERT_TRUE(engine->Configuring) << what;
    EXPECT_TRUE(qvtest::PumpUntil([&] { return area.contains(window()->frameGeometry()); }))
        << what << ": the window lies at " << window()->x() << "," << window()->y() << " " << window()->width()
        << "x" << window()->height();
    EXPECT_GE(form->ConfigPageScrollBox->Width(), 640) << what;
    const QWidget* column = form->ConfigButtonsPanel->Widget();
    EXPECT_TRUE(window()->rect().contains(QRect(column->mapTo(window(), QPoint(0, 0)), column->size()))) << what;
    for (THeaderButton* header : form->CategoryButtons()) {
        SCOPED_TRACE(what + " " + header->Name());
        Click(header);
        ASSERT_TRUE(header->Selected());
        const QWidget* category = header->Parent()->Widget();
        int shown = 0;
        for (const TControl* entry : form->PageListEntries()) {
            const QWidget* widget = entry->Widget();
            if (!category->isAncestorOf(widget) || widget->isHidden())
                continue;
            ++shown;
            const QRect onColumn(widget->mapTo(column, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(widget->isVisible()) << entry->Name();
            EXPECT_TRUE(column->rect().contains(onColumn)) << entry->Name() << " is cut by the column";
            EXPECT_LE(widget->sizeHint().width(), widget->width()) << entry->Name() << " shows cut";
        }
        EXPECT_GE(shown, 2);
    }
}

// A page opens at its top: the General page scrolled to its end by the wheel, a click on Network
// showed that page still scrolled, its title strip hidden. At 200 % on 1920 x 1080, where the
// pages scroll.
TEST_F(WindowByMouseTest, APageClickedOpensAtItsTopWhateverThePageBeforeWasScrolledTo)
{
    if (!qvtest::OnChildScreen()) {
        qvtest::PassesOnScreen({1920, 1080, 2});
        return;
    }
    Click(form->ConfigButton);
    ASSERT_TRUE(engine->Configuring);
    const auto open = [&](TControl* pageButton) {
        for (THeaderButton* header : form->CategoryButtons())
            if (header->Parent()->Widget()->isAncestorOf(pageButton->Widget()) && !header->Selected())
                Click(header);
        ASSERT_TRUE(qvtest::PumpUntil([&] { return pageButton->Widget()->isVisible(); })) << pageButton->Name();
        Click(pageButton);
        QApplication::processEvents();
    };
    auto* box = dynamic_cast<QAbstractScrollArea*>(form->ConfigPageScrollBox->Widget());
    ASSERT_NE(box, nullptr);
    QScrollBar* bar = box->verticalScrollBar();
    open(form->ConfigOtherButton);
    ASSERT_TRUE(form->ConfigGeneralGroupBox->Visible());
    QWidget* rows = box->viewport();
    const QPoint at = rows->rect().center();
    for (int turn = 0; turn < 100 && bar->value() < bar->maximum(); ++turn) {
        QWheelEvent wheel(at, rows->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(rows, &wheel);
        QApplication::processEvents();
    }
    ASSERT_GT(bar->value(), 0) << "the General page does not scroll at 200 %";

    open(form->ConfigInternetButton);
    ASSERT_TRUE(form->ConfigInternetGroupBox->Visible());
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    const QWidget* page = form->ConfigInternetGroupBox->Widget();
    EXPECT_GE(page->mapTo(rows, QPoint(0, 0)).y(), 0) << "the page's title strip is scrolled out of sight";

    // A refused Ok still shows its field, the lowest refusable one of the Camera page.
    open(form->ConfigCameraButton);
    TEdit* low = nullptr;
    for (TEdit* field : {form->NumMotionsEdit, form->NumSecondsEdit, form->NotificationDelayEdit,
                         form->MotionGridRowsEdit, form->MotionGridColsEdit})
        if (!low || field->Widget()->mapTo(form->ConfigPageScrollBox->Contents(), QPoint(0, 0)).y() >
                        low->Widget()->mapTo(form->ConfigPageScrollBox->Contents(), QPoint(0, 0)).y())
            low = field;
    low->SetText("0");
    open(form->ConfigInternetButton);
    std::unique_ptr<TScopedDialogs> scope;
    TScriptedDialogs* dialogs = qvtest::InstallDialogScript(scope);
    dialogs->ExpectMessageBox(idOk, "");
    Click(form->AcceptConfigButton);
    QApplication::processEvents();
    ASSERT_TRUE(form->ConfigCameraGroupBox->Visible());
    ASSERT_TRUE(low->Focused());
    const QRect field(low->Widget()->mapTo(rows, QPoint(0, 0)), low->Widget()->size());
    EXPECT_TRUE(rows->rect().contains(field)) << low->Name() << " lies at " << field.y() << " in "
                                              << rows->height();
    qvtest::ExpectAllAnswered(*dialogs);
    Click(form->CancelConfigButton);
}

// Every editable box of the pages shows each of its choices whole, its first character included:
// the box was as wide as its items' ink, less than its line edit needs for them, and at 200 % the
// camera's size box showed "320 x 240" with its first digit scrolled out of sight. A text set
// leaves the cursor after its last character, where a text too wide scrolls its start away. At
// 200 % on 1920 x 1080.
TEST_F(WindowByMouseTest, EveryEditableBoxOnThePagesShowsEachChoiceWhole)
{
    if (!qvtest::OnChildScreen())
        qvtest::PassesOnScreen({1920, 1080, 2});
    Click(form->ConfigButton);
    ASSERT_TRUE(engine->Configuring);
    int boxes = 0;
    for (TGroupBox* page : form->ConfigPages()) {
        for (TGroupBox* other : form->ConfigPages())
            other->SetVisible(other == page);
        QApplication::processEvents();
        for (QComboBox* box : page->Widget()->findChildren<QComboBox*>()) {
            QLineEdit* edit = box->lineEdit();
            auto* combo = dynamic_cast<TComboBox*>(TControl::FromWidget(box));
            if (!edit || !combo || !box->isVisible())
                continue;
            ++boxes;
            std::vector<std::string> texts = combo->Items();
            texts.push_back(combo->Text());
            for (const std::string& text : texts) {
                combo->SetText(text);
                QApplication::processEvents();  // laid out again for the text
                edit->grab();                    // painted: a text too wide scrolls as it is drawn
                const qreal width = QFontMetricsF(edit->font()).horizontalAdvance(QString::fromStdString(text));
                // The cursor's box is centred on the cursor, which follows the text's end unless
                // the text scrolled.
                const int end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
                EXPECT_GE(end, qRound(width)) << combo->Name() << " \"" << text << "\" is scrolled in "
                                              << edit->width() << " for " << width;
                EXPECT_LE(end, edit->width()) << combo->Name() << " \"" << text << "\"";
            }
        }
    }
    EXPECT_GE(boxes, 2) << "the camera's size and rotation";
}

// Maximised by its button, the window stops a row above the work area's bottom (the task bar stays
// free); in kiosk mode it may take the whole screen's height.
TEST_F(WindowByMouseTest, TheMaximisedWindowEndsAboveTheWorkAreasBottomOutsideKioskMode)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    for (const bool kiosk : {false, true}) {
        SCOPED_TRACE(kiosk ? "kiosk" : "desktop");
        engine->KioskMode = kiosk;
        Click(form->SysMaxButton);
        ASSERT_TRUE(window()->isMaximized());
        // The window manager keeps a maximised window within this height; the offscreen platform
        // does not, so the cap itself is what the test reads.
        EXPECT_EQ(window()->maximumHeight(), kiosk ? screenHeight : area.bottom());
        Click(form->SysMaxButton);
        ASSERT_FALSE(window()->isMaximized());
    }
}

// The Systems page's Tile and Show and the tray's commands for every copy, clicked.
TEST_F(WindowByMouseTest, TheSystemsPageAndTrayCommandsForAllCopiesRunWhenClicked)
{
    Click(form->TileWindowsButton);
    EXPECT_TRUE(engine->ThumbnailMode) << "one copy: Tile toggles its thumbnail";
    Click(form->TileWindowsButton);
    EXPECT_FALSE(engine->ThumbnailMode);

    copies = 2;
    Click(form->TileWindowsButton);
    EXPECT_TRUE(engine->TileRequest);
    EXPECT_FALSE(engine->ThumbnailMode);

    Click(form->ShowWindowsButton);
    EXPECT_TRUE(engine->ShowAllRequested);

    engine->TileRequest = engine->ShowAllRequested = engine->CloseAllRequested = false;
    ClickMenuItem(*form->TrayPopupMenu, "TileAll1");
    EXPECT_TRUE(engine->TileRequest);
    ClickMenuItem(*form->TrayPopupMenu, "BringAlltoFront1");
    EXPECT_TRUE(engine->ShowAllRequested);
    engine->KioskMode = true;
    ClickMenuItem(*form->TrayPopupMenu, "CloseAll1");
    EXPECT_FALSE(engine->CloseAllRequested) << "kiosk mode keeps the copies";
    engine->KioskMode = false;
    ClickMenuItem(*form->TrayPopupMenu, "CloseAll1");
    EXPECT_TRUE(engine->CloseAllRequested);
    engine->CloseAllRequested = false;

    qvtest::CountingSessionLock lock;
    ClickMenuItem(*form->TrayPopupMenu, "LockWorkstation1");
    EXPECT_EQ(lock.Locks(), 1);
}

// The start-up box for a new copy offers a configuration file of its own that does not exist
// yet: Enter in the real file dialog takes that name.
TEST_F(WindowByMouseTest, TheConfigurationFileDialogTakesTheNameOfANewFile)
{
    TScopedDialogs real(std::make_unique<TQtDialogs>());
    const std::string suggested = Data("Quorvane.2.ini");
    bool typed = false, refused = false;
    QTimer user;
    // Each tick answers whatever box is open: Enter in the file dialog once, and a refusal box
    // or a file dialog still open after that closes the walk.
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            refused = true;
            box->reject();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (typed) {
                files->reject();
                return;
            }
            typed = true;
            auto* name = files->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text().toStdString(), "Quorvane.2.ini");
            // Typed from a tick of its own: a refusal box opens inside the key press, and this
            // timer, still inside its tick, would never fire to answer it.
            QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
        }
    });
    user.start(20);
    const bool chosen = engine->SelectConfigurationFile(suggested);
    user.stop();
    EXPECT_TRUE(typed);
    EXPECT_FALSE(refused) << "the dialog said the file was not found";
    EXPECT_TRUE(chosen);
    EXPECT_EQ(engine->IniFile, suggested);
}

} // namespace

