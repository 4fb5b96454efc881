/*
 * Exercises the small controls one by one: timer, up-down, date picker, speed button, group box,
 * button, combo box, panel, label and image. Controls that need a parent hang on a form local to
 * the test, which owns them, so they are made with new and not deleted at the end. Behaviour is
 * provoked through setters, simulated keys and directly sent events, then read back from getters,
 * handler logs, grabbed pixels or counts of paint events. Tests that depend on events run the Qt
 * event loop for a while, because timers, resizes and repaints are delivered there.
 */
#include "toolkit/button.h"
#include "toolkit/combo_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/edit.h"
#include "toolkit/form.h"
#include "toolkit/group_box.h"
#include "toolkit/image_control.h"
#include "toolkit/image_list.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "toolkit/speed_button.h"
#include "toolkit/timer.h"
#include "toolkit/up_down.h"

#include "event_counter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

// The handler switches the timer off from inside its own third tick, and no further tick may
// follow.
TEST(Timer, FiresWhileEnabledAndStopsWhenDisabled)
{
    TTimer timer("PollTimer");
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        if (++ticks == 3)
            timer.SetEnabled(false);
    };
    timer.SetInterval(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }));
    // Fifty milliseconds is room for about five more ticks at an interval of 10, so a timer still
    // running would show.
    QTest::qWait(50);
    EXPECT_EQ(ticks, 3);
    timer.SetInterval(0);
    timer.SetEnabled(true);  // an interval of 0 keeps it still
    QTest::qWait(50);
    EXPECT_EQ(ticks, 3);
}

// A timer as it is made: enabled, every second, running without any setter being called.
TEST(Timer, ANewTimerRunsAtOnce)
{
    TTimer timer("ClockTimer");
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    // The wait ends at the first tick; the ten seconds are only a limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, 10000));
}

// The up-down forgets its edit when the edit goes; using it afterwards touches nothing freed.
TEST(UpDown, AnAssociateThatGoesIsForgotten)
{
    TForm form(nullptr, "Form");
    auto* edit = new TEdit(&form, "PeriodEdit");
    auto* updown = new TUpDown(&form, "PeriodUpDown");
    updown->SetAssociate(edit);
    updown->SetPosition(7);
    delete edit;
    EXPECT_EQ(updown->Associate(), nullptr);
    // Without an edit the position lives in the up-down alone: 8 is stored, and one step up gives
    // 9.
    updown->SetPosition(8);
    updown->Click(TUDBtnType::btNext);
    EXPECT_EQ(updown->Position(), 9);
}

// The edit shows the position, and the edit's text is in turn the starting point of the next step.
// The position is kept within the range given.
TEST(UpDown, PositionShowsInTheEditAndClicksReadWhatWasTyped)
{
    TForm form(nullptr, "Form");
    auto* edit = new TEdit(&form, "PeriodEdit");
    edit->SetBounds(0, 0, 80, 22);
    auto* updown = new TUpDown(&form, "PeriodUpDown");
    updown->SetRange(-10, 2000);
    updown->SetAssociate(edit);
    // The edit ended at 80 before it was associated, so the up-down must have placed itself
    // against that same right edge.
    EXPECT_EQ(updown->Left() + updown->Width(), 80);

    struct Case
    {
        int set;
        const char* shown;
    };
    // Values outside -10 to 2000 go to the nearer end: 5000 becomes 2000 and -99 becomes -10. From
    // a thousand on, the text carries a separator.
    const Case cases[] = {{5, "5"}, {1500, "1,500"}, {-10, "-10"}, {5000, "2,000"}, {-99, "-10"}};
    for (const Case& c : cases) {
        updown->SetPosition(c.set);
        EXPECT_EQ(edit->Text(), c.shown) << c.set;
    }
    std::vector<TUDBtnType> clicks;
    updown->OnClick = [&](TObject*, TUDBtnType b) { clicks.push_back(b); };
    edit->SetText("41");
    // The last position set was -10, so 42 can only come from reading the typed 41 and adding one.
    updown->Click(TUDBtnType::btNext);
    EXPECT_EQ(updown->Position(), 42);
    // The key goes to the edit, not to the up-down, which steps all the same and reports it as a
    // btPrev click.
    QTest::keyClick(edit->Widget(), Qt::Key_Down);
    EXPECT_EQ(updown->Position(), 41);
    EXPECT_EQ(edit->Text(), "41");
    EXPECT_EQ(clicks, (std::vector<TUDBtnType>{TUDBtnType::btNext, TUDBtnType::btPrev}));
}

// The whole part counts days from 30 December 1899 and the fraction is the time of day. Below zero
// the fraction still runs forward from midnight: -1.5 is day -1, the 29th, at 12:00, where plain
// rounding down would give the 28th.
TEST(DateTimePicker, DateTimeNumbersConvertBothWays)
{
    struct Case
    {
        double value;
        QDateTime at;
    };
    const Case cases[] = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {2.25, QDateTime(QDate(1900, 1, 1), QTime(6, 0))},
        {45000.5, QDateTime(QDate(2023, 3, 15), QTime(12, 0))},
        {-1.5, QDateTime(QDate(1899, 12, 29), QTime(12, 0))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TDateTimePicker::ToQt(c.value), c.at) << c.value;
        EXPECT_DOUBLE_EQ(TDateTimePicker::FromQt(c.at), c.value) << c.value;
    }
    // A picker of the time kind still keeps the day it was given: 45000.75 splits into 45000 and
    // 0.75.
    TDateTimePicker picker(nullptr, "Start", TDateTimeKind::dtkTime);
    picker.SetDateTime(45000.75);
    EXPECT_DOUBLE_EQ(picker.Date(), 45000.0);
    EXPECT_DOUBLE_EQ(picker.Time(), 0.75);
    picker.SetShowCheckbox(true);
    picker.SetChecked(false);
    EXPECT_FALSE(picker.Checked());
}

TEST(SpeedButton, GroupedButtonsReleaseEachOther)
{
    TForm form(nullptr, "Form");
    auto* a = new TSpeedButton(&form, "LiveButton");
    auto* b = new TSpeedButton(&form, "PlayButton");
    // Both buttons share the form as parent and the same group index, which is what ties them
    // together here.
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    a->SetDown(true);
    b->Click();
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    b->Click();  // the last one down stays down without AllowAllUp
    EXPECT_TRUE(b->Down());
}

// The page colours of a group box: the caption band takes the caption colour, the frame the
// highlight colour, the caption text the font colour; the body and the controls inside keep
// their own colours.
TEST(GroupBox, ColoursTheCaptionBandAndLeavesTheChildrenAlone)
{
    TForm form(nullptr, "Form");
    form.Widget()->resize(300, 200);
    auto* box = new TGroupBox(&form, "ScheduleGroupBox", "Schedule ");
    box->SetBounds(10, 10, 260, 150);
    auto* label = new TLabel(box, "NameLabel", "Name");
    label->SetBounds(10, 60, 80, 16);
    // The label's colour and a body pixel are taken before the box is coloured, so that the checks
    // below compare against the real style and not a fixed value.
    const QColor labelText = label->Widget()->palette().color(QPalette::WindowText);
    const QColor bodyBefore = box->Widget()->grab().toImage().pixelColor(130, 120);

    // The number is 0x1595EE with red in the lowest byte: red 238, green 149 and blue 21, the
    // orange compared below.
    box->SetCaptionColor(1414638);
    box->SetHighlightColor(1414638);
    box->SetFontColor(clWhite);
    const QImage image = box->Widget()->grab().toImage();
    const QColor orange(238, 149, 21);
    // Five pixels from the right edge is well past the short caption, so the band's own colour
    // shows there.
    EXPECT_EQ(image.pixelColor(image.width() - 5, 3), orange);              // caption band
    EXPECT_EQ(image.pixelColor(0, image.height() / 2), orange);            // frame line
    EXPECT_EQ(image.pixelColor(130, 120), bodyBefore);                     // the body is not filled
    EXPECT_EQ(label->Widget()->palette().color(QPalette::WindowText), labelText);
    bool whiteText = false;
    // Where the glyphs fall depends on the font, so one pure white pixel anywhere in the left part
    // of the band is enough.
    for (int x = 4; x < 60 && !whiteText; ++x)
        for (int y = 0; y < box->CaptionHeight(); ++y)
            whiteText = whiteText || image.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(whiteText);
    // The band paints behind the children: the label keeps its place and shows its own text.
    EXPECT_EQ(label->Top(), 60);
    EXPECT_EQ(label->Left(), 10);
    bool labelShown = false;
    // The scan covers just the label's own bounds, 10 to 89 across and 60 to 75 down, so the
    // caption cannot satisfy it.
    for (int x = 10; x < 90 && !labelShown; ++x)
        for (int y = 60; y < 76; ++y)
            labelShown = labelShown || image.pixelColor(x, y) == labelText;
    EXPECT_TRUE(labelShown);
}

// Without a caption a group box has no band: the control laid out inside starts at its top, takes
// the room back when the caption goes and gives it up when one comes.
TEST(GroupBox, WithoutACaptionItsControlsStartAtItsTop)
{
    TForm form(nullptr, "Form");
    form.Widget()->resize(300, 200);
    auto* box = new TGroupBox(&form, "PageGroupBox");
    box->SetBounds(10, 10, 260, 150);
    // The label and layout are plain Qt objects put straight into the box's widget, so the room
    // for the band has to reach a Qt layout too.
    auto* strip = new QLabel("Title", box->Widget());
    auto* layout = new QVBoxLayout(box->Widget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(strip);
    layout->addStretch(1);
    form.Show();
    QApplication::processEvents();
    struct Step
    {
        const char* caption;
        bool band;
    };
    // Going from empty to a caption and back tests the change in both directions as well as the
    // starting state.
    for (const Step& step : {Step{"", false}, Step{"Schedule ", true}, Step{"", false}}) {
        SCOPED_TRACE(std::string("caption \"") + step.caption + "\"");
        box->SetCaption(step.caption);
        // Activating the layout places the label now; otherwise its position could still be the
        // one from the previous caption.
        layout->activate();
        EXPECT_EQ(box->CaptionHeight() > 0, step.band);
        if (step.band)
            EXPECT_GE(strip->y(), box->CaptionHeight());
        else
            EXPECT_LE(strip->y(), 4) << "an empty band stands above the first control";
    }
}

// Enter and Escape that the focused edit leaves alone click the form's Default and Cancel buttons.
TEST(Button, DefaultAndCancelAnswerEnterAndEscape)
{
    // The form is shown without a modal loop, so it stays open after the first button and its
    // ModalResult can be read after each key.
    TForm form(nullptr, "Dialog");
    form.Widget()->resize(200, 100);
    auto* edit = new TEdit(&form, "NameEdit");
    edit->SetBounds(5, 5, 100, 22);
    auto* ok = new TButton(&form, "OkButton", "OK");
    ok->SetBounds(5, 40, 60, 24);
    ok->Default = true;
    ok->ModalResult = mrOk;
    auto* cancel = new TButton(&form, "CancelButton", "Cancel");
    cancel->SetBounds(70, 40, 60, 24);
    cancel->Cancel = true;
    cancel->ModalResult = mrCancel;
    std::vector<std::string> clicks;
    ok->OnClick = [&](TObject*) { clicks.push_back("ok"); };
    cancel->OnClick = [&](TObject*) { clicks.push_back("cancel"); };
    form.Show();
    edit->SetFocus();
    QTest::keyClick(edit->Widget(), Qt::Key_Return);
    EXPECT_EQ(form.ModalResult(), mrOk);
    QTest::keyClick(edit->Widget(), Qt::Key_Escape);
    EXPECT_EQ(form.ModalResult(), mrCancel);
    // An ordinary letter belongs to the edit: it must end up in the text and click neither button,
    // so the log still holds two entries.
    QTest::keyClick(edit->Widget(), Qt::Key_A);
    EXPECT_EQ(clicks, (std::vector<std::string>{"ok", "cancel"}));
    EXPECT_EQ(edit->Text(), "a");
}

// Each item carries a caller's pointer. An item added without one gives null, and so does index 3,
// one past the last item; data can also be attached later.
TEST(ComboBox, ItemsKeepTheirData)
{
    TComboBox combo(nullptr, "MakeComboBox", TComboBoxStyle::csDropDownList);
    int a = 1, b = 2;
    combo.AddItem("Axis", &a);
    combo.AddItem("Sony");
    combo.AddItem("Mobotix", &b);
    EXPECT_EQ(combo.ItemData(0), &a);
    EXPECT_EQ(combo.ItemData(1), nullptr);
    EXPECT_EQ(combo.ItemData(2), &b);
    EXPECT_EQ(combo.ItemData(3), nullptr);
    combo.SetItemData(1, &b);
    EXPECT_EQ(combo.ItemData(1), &b);
}

// Resize, mouse entering and leaving, cursor and font of any control.
TEST(Control, ResizeHoverCursorAndFont)
{
    TForm form(nullptr, "Form");
    auto* panel = new TPanel(&form, "Panel");
    std::vector<std::string> log;
    panel->OnResize = [&](TObject*) { log.push_back("resize"); };
    panel->OnMouseEnter = [&](TObject*) { log.push_back("enter"); };
    panel->OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
    // Qt holds back the resize event of a hidden widget until it is shown, so this one must be
    // logged before the enter event sent after Show().
    panel->SetBounds(0, 0, 50, 50);
    form.Show();
    // The events are sent by hand, so the result does not depend on where a real mouse pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(panel->Widget(), &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel->Widget(), &leave);
    panel->SetBounds(0, 0, 80, 50);
    // The wait only ensures that four entries are there; the comparison after it checks their
    // order and that none came twice.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.size() >= 4; }, 5000));
    EXPECT_EQ(log, (std::vector<std::string>{"resize", "enter", "leave", "resize"}));

    panel->SetCursor(crHandPoint);
    EXPECT_EQ(panel->Cursor(), crHandPoint);
    EXPECT_EQ(panel->Widget()->cursor().shape(), Qt::PointingHandCursor);
    TFont font;
    font.Size = 14;
    font.Style = fsBold;
    font.Color = clRed;
    panel->SetFont(font);
    EXPECT_EQ(panel->Font(), font);
    EXPECT_TRUE(panel->Widget()->font().bold());
    EXPECT_EQ(panel->Widget()->font().pointSize(), 14);
    EXPECT_EQ(panel->Widget()->palette().color(QPalette::WindowText), QColor(Qt::red));
}

namespace {

// How many pixels of the picture are close to the colour.
int PixelsNear(const QImage& image, QColor color)
{
    // The differences of the three channels are added up, so the blended edges of letters count as
    // well. Against white, (240, 240, 240) differs by 45 and counts, while (235, 235, 235) differs
    // by 60 and does not.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 60)
                ++n;
        }
    return n;
}

} // namespace

// A status panel: white text on red, then back to the plain text colour, read back for copying
// to a second panel.
TEST(Panel, FontColorPaintsTheCaptionAndGoesBackToThePlainColour)
{
    TForm form(nullptr, "Form");
    auto* status = new TPanel(&form, "StatusPanel", "Motion Alert");
    auto* top = new TPanel(&form, "StatusPanelTop");
    status->SetBounds(0, 0, 120, 24);
    top->SetBounds(0, 30, 120, 24);
    // No bevel: its light edge would count as white text.
    status->SetBevelOuter(TBevelCut::bvNone);
    top->SetBevelOuter(TBevelCut::bvNone);
    form.Show();
    status->SetColor(clRed);
    status->SetFontColor(clWhite);
    EXPECT_EQ(status->FontColor(), clWhite);
    EXPECT_EQ(status->Font().Color, clWhite);
    // More than ten pixels are asked for, so that a stray light pixel cannot pass for a caption.
    EXPECT_GT(PixelsNear(status->Widget()->grab().toImage(), Qt::white), 10);

    // The second panel gets its look only through the first one's getters, so a getter returning
    // something other than what was set would show in its pixels.
    top->SetColor(status->Color());
    top->SetFontColor(status->FontColor());
    top->SetCaption(status->Caption());
    EXPECT_GT(PixelsNear(top->Widget()->grab().toImage(), Qt::white), 10);

    // Lime differs from white by 510 in the sum of channels, so the background adds nothing to the
    // white count and any white found would be leftover text.
    status->SetColor(clLime);
    status->SetFontColor(clWindowText);
    EXPECT_EQ(status->FontColor(), clWindowText);
    const QImage plain = status->Widget()->grab().toImage();
    EXPECT_EQ(PixelsNear(plain, Qt::white), 0);
    EXPECT_GT(PixelsNear(plain, form.Widget()->palette().color(QPalette::WindowText)), 10);
    // Other font parts stay as they were.
    TFont bold = top->Font();
    bold.Style = fsBold;
    top->SetFont(bold);
    top->SetFontColor(clYellow);
    EXPECT_EQ(top->Font().Style, static_cast<unsigned>(fsBold));
    EXPECT_TRUE(top->Widget()->font().bold());
}


namespace {

// Paint events a shown widget gets for a change, once the events already queued are handled.
int PaintsAfter(QWidget* widget, const std::function<void()>& change)
{
    // Paints still queued from the set-up are handled before the filter goes in, otherwise they
    // would be counted as the change's own. Repaints asked for by the change are only queued, so
    // the events are processed once more before the count is read.
    qvtest::TEventCounter counter(QEvent::Paint);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    widget->installEventFilter(&counter);
    change();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The counter is a local object, so it is taken off the widget before it goes out of scope.
    widget->removeEventFilter(&counter);
    return counter.Count;
}

} // namespace

// The engine writes the status panels' caption and colour on every camera frame, mostly the same
// again: only a change is painted.
TEST(Panel, OnlyAChangedCaptionOrFontColourIsPainted)
{
    TForm form(nullptr, "Form");
    auto* status = new TPanel(&form, "StatusPanel", "No Motion");
    status->SetBounds(0, 0, 120, 24);
    form.Show();
    // The colour is set before the cases run, so that setting white again there really is no
    // change.
    status->SetFontColor(clWhite);
    struct TCase
    {
        const char* What;
        std::function<void()> Change;
        bool Painted;
    } cases[] = {
        {"the same caption", [&] { status->SetCaption("No Motion"); }, false},
        {"the same font colour", [&] { status->SetFontColor(clWhite); }, false},
        {"another caption", [&] { status->SetCaption("Motion Alert"); }, true},
        {"another font colour", [&] { status->SetFontColor(clYellow); }, true},
    };
    // The cases run in order on one panel and each starts from what the one before left. The
    // captions and colours at the end are those of the last two changes.
    for (const TCase& c : cases)
        EXPECT_EQ(PaintsAfter(status->Widget(), c.Change) > 0, c.Painted) << c.What;
    EXPECT_EQ(status->Caption(), "Motion Alert");
    EXPECT_EQ(status->FontColor(), clYellow);
}

// The frame rate label and the application's picture are set again every second and with every
// detection, mostly as they are: only a change is painted.
TEST(StatusControls, OnlyAChangedLabelOrPictureIsPainted)
{
    TForm form(nullptr, "Form");
    auto* label = new TLabel(&form, "CamCPULabelSide", "10 fps / 3 %");
    label->SetBounds(0, 0, 120, 16);
    auto* picture = new TImageControl(&form, "ApplicationImage");
    picture->SetBounds(0, 20, 20, 20);
    TImageList pictures(16, 16);
    // Index 0 becomes the blue picture and index 1 the red one; the cases below refer to them by
    // these numbers.
    for (const QColor colour : {QColor(Qt::blue), QColor(Qt::red)}) {
        QPixmap pixmap(16, 16);
        pixmap.fill(colour);
        pictures.Add(pixmap);
    }
    // The picture is loaded before the cases start, so setting index 0 again repeats what is
    // already shown.
    picture->SetFromList(pictures, 0);
    label->SetFontColor(clWhite);
    form.Show();
    struct TCase
    {
        const char* What;
        QWidget* Widget;
        std::function<void()> Change;
        bool Painted;
    } cases[] = {
        {"the same text", label->Widget(), [&] { label->SetCaption("10 fps / 3 %"); }, false},
        {"the same font colour", label->Widget(), [&] { label->SetFontColor(clWhite); }, false},
        {"another text", label->Widget(), [&] { label->SetCaption("9.5 fps / 3 %"); }, true},
        {"another font colour", label->Widget(), [&] { label->SetFontColor(clYellow); }, true},
        {"the same picture", picture->Widget(), [&] { picture->SetFromList(pictures, 0); }, false},
        {"another picture", picture->Widget(), [&] { picture->SetFromList(pictures, 1); }, true},
        {"a clear", picture->Widget(), [&] { picture->Clear(); }, true},
        {"a clear of none", picture->Widget(), [&] { picture->Clear(); }, false},
        {"a picture again", picture->Widget(), [&] { picture->SetFromList(pictures, 1); }, true},
    };
    // The order matters: the second clear finds the picture already gone and must not paint, and
    // setting picture 1 after it must paint although it was the last one shown.
    for (const TCase& c : cases)
        EXPECT_EQ(PaintsAfter(c.Widget, c.Change) > 0, c.Painted) << c.What;
    EXPECT_EQ(label->Caption(), "9.5 fps / 3 %");
    EXPECT_EQ(label->FontColor(), clYellow);
    // Picture 1 is back after the clears, and (8, 8) is the middle of its 16 by 16 pixels.
    EXPECT_EQ(picture->Widget()->grab().toImage().pixelColor(8, 8), QColor(Qt::red));
}
