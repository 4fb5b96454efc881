/*
 * Builds small forms out of toolkit controls and checks the helpers that work on such trees:
 * telling windowed controls from graphic ones, enabling a subtree, finding what lies under a
 * point, running a dialog modally and fitting a memo's scroll bar. The lookup tests build one tree
 * and run a table of points against it, so a lookup must leave the tree as it was. Results come
 * back as a return value plus, for the point lookup, two output pointers, and the tests also pin
 * down the answer for a null argument.
 */
#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/led.h"
#include "toolkit/memo.h"
#include "toolkit/panel.h"
#include "toolkit/scroll_box.h"
#include "toolkit/speed_button.h"
#include "toolkit/window_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(WindowHelpers, IsWinControlTellsWindowedControlsFromGraphicOnes)
{
    TForm form(nullptr, "Form");
    struct Case
    {
        const TControl* control;
        bool windowed;
    };
    // The null entry fixes the answer for a missing control: false, not a crash.
    const Case cases[] = {
        {new TEdit(&form, "Edit"), true},         {new TPanel(&form, "Panel"), true},
        {new TButton(&form, "Button"), true},     {new TLabel(&form, "Label"), false},
        {new TSpeedButton(&form, "Speed"), false}, {new TLed(&form, "Led"), false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWinControl(c.control), c.windowed) << (c.control ? c.control->Name() : "none");
}

TEST(WindowHelpers, EnableControlsSetsEveryDescendantExplicitly)
{
    TForm form(nullptr, "Form");
    auto* panel = new TPanel(&form, "Panel");
    auto* holder = new QWidget(panel->Widget());  // a plain layout holder between
    new QVBoxLayout(holder);
    // The edit hangs below the plain holder, not directly below the panel, so a walk that stopped
    // at widgets without a toolkit control would miss it.
    auto* edit = new TEdit(holder, "Edit");
    auto* label = new TLabel(panel, "Label");
    auto* inner = new TPanel(panel, "Inner");
    auto* check = new TCheckBox(inner, "Check");
    auto* outside = new TEdit(&form, "Outside");
    // Enabling the panel later turns this one on too: the earlier state of a descendant is not
    // remembered.
    check->SetEnabled(false);  // disabled on its own before

    ASSERT_TRUE(EnableControls(panel, false));
    for (const TControl* c : std::initializer_list<const TControl*>{panel, edit, label, inner, check})
        EXPECT_FALSE(c->Enabled()) << c->Name();
    // A sibling of the panel stays untouched; the change goes down the tree, not sideways.
    EXPECT_TRUE(outside->Enabled());

    ASSERT_TRUE(EnableControls(panel, true));
    for (const TControl* c : std::initializer_list<const TControl*>{panel, edit, label, inner, check}) {
        EXPECT_TRUE(c->Enabled()) << c->Name();
        // Qt reports a widget as enabled only while its ancestors are too, so for the edit this
        // also covers the plain holder between it and the panel.
        EXPECT_TRUE(c->Widget()->isEnabled()) << c->Name();
    }
    EXPECT_FALSE(EnableControls(nullptr, true));
}

TEST(WindowHelpers, ControlAtPointFindsTheDeepestWindowAndTheSmallestControl)
{
    TForm form(nullptr, "Form");
    form.Widget()->resize(300, 200);
    auto* panel = new TPanel(&form, "Panel");
    // Bounds count from the parent: the panel starts at form (10,10) and the inner one at (20,20)
    // in it, so inner (0,0) is form (30,30).
    panel->SetBounds(10, 10, 200, 150);
    auto* inner = new TPanel(panel, "Inner");
    inner->SetBounds(20, 20, 100, 100);
    auto* big = new TLabel(inner, "Big");
    big->SetBounds(0, 0, 80, 80);
    auto* small = new TLabel(inner, "Small");
    small->SetBounds(10, 10, 20, 20);
    auto* tagged = new TLabel(inner, "Tagged");
    tagged->SetBounds(12, 12, 5, 5);
    // The other controls keep tag 0, which the case with {0} below relies on to stop at the panel.
    tagged->Tag = 5;

    struct Case
    {
        int x, y;
        std::set<int> tags;
        QWidget* window;
        TControl* winControl;
        TControl* control;
    };
    // At inner (15,15) all three labels overlap, with areas of 6400, 400 and 25, so the tagged one
    // wins until its tag is excluded. Form (290,190) lies beyond the panel, which ends at
    // (210,160).
    const Case cases[] = {
        {45, 45, {}, inner->Widget(), inner, tagged},          // form (45,45) = inner (15,15): the smallest holder
        {45, 45, {5}, inner->Widget(), inner, small},          // the tagged label is passed over
        {35, 35, {}, inner->Widget(), inner, big},             // only the big label holds it
        {15, 15, {}, panel->Widget(), panel, nullptr},         // on the panel outside the inner one
        {45, 45, {0}, panel->Widget(), panel, nullptr},        // the panel's tag (0) is in the set: no deeper
        {290, 190, {}, form.Widget(), nullptr, nullptr},     // nothing below the form
    };
    for (const Case& c : cases) {
        // Both outputs start as a non-null marker, so an expected null proves that the function
        // wrote it. The marker is compared, never dereferenced.
        TControl* win = reinterpret_cast<TControl*>(1);
        TControl* control = reinterpret_cast<TControl*>(1);
        EXPECT_EQ(ControlAtPoint(c.x, c.y, form.Widget(), win, control, c.tags), c.window) << c.x << "," << c.y;
        EXPECT_EQ(win, c.winControl) << c.x << "," << c.y;
        EXPECT_EQ(control, c.control) << c.x << "," << c.y;
    }
    TControl* win = nullptr;
    TControl* control = nullptr;
    EXPECT_EQ(ControlAtPoint(1, 1, nullptr, win, control, {}), nullptr);
}

// A configuration page's controls lie in a scroll box, on its contents inside its viewport (plain
// widgets), beside plain caption labels: the control under the point is still found.
TEST(WindowHelpers, ControlAtPointLooksThroughAScrollBoxAndTakesACaptionForItsControl)
{
    TForm form(nullptr, "Form");
    form.Widget()->resize(300, 200);
    auto* box = new TScrollBox(&form, "Box");
    box->SetBounds(10, 10, 250, 150);
    auto* edit = new TEdit(box->Contents(), "AgeEdit");
    edit->SetBounds(100, 20, 60, 20);
    auto* unit = new TLabel(box->Contents(), "AgeUnitLabel");
    unit->SetBounds(170, 20, 30, 20);
    auto* caption = new QLabel("Age:", box->Contents());
    caption->setGeometry(10, 20, 80, 20);
    // The buddy link is what ties the caption to the edit; the caption itself is a plain Qt label,
    // not a toolkit control.
    caption->setBuddy(edit->Widget());
    auto* tagged = new TEdit(box->Contents(), "TaggedEdit");
    tagged->SetBounds(100, 60, 60, 20);
    tagged->Tag = 7;
    auto* taggedCaption = new QLabel("Tagged:", box->Contents());
    taggedCaption->setGeometry(10, 60, 80, 20);
    taggedCaption->setBuddy(tagged->Widget());
    // The form is shown and its events run first, so that the scroll box has laid out its viewport
    // before points are looked up.
    form.Widget()->show();
    QApplication::processEvents();

    struct Case
    {
        int x, y;  // in the form, the box at (10, 10)
        std::set<int> tags;
        QWidget* window;
        TControl* winControl;
        TControl* control;
    };
    // Subtract the box's (10,10) to get a place on the contents: form (40,40) is about (30,30),
    // within the first caption, which spans x 10 to 90 and y 20 to 40.
    const Case cases[] = {
        {140, 40, {}, edit->Widget(), edit, nullptr},   // on the edit
        {40, 40, {}, edit->Widget(), edit, nullptr},    // on its caption
        {190, 40, {}, box->Widget(), box, unit},        // on the unit label beside it
        {60, 130, {}, box->Widget(), box, nullptr},     // on the page between controls
        {40, 80, {7}, box->Widget(), box, nullptr},     // a tagged control's caption names nothing
        {140, 80, {7}, tagged->Widget(), tagged, nullptr},  // the tagged control is found, not gone into
    };
    for (const Case& c : cases) {
        TControl* win = nullptr;
        TControl* control = nullptr;
        EXPECT_EQ(ControlAtPoint(c.x, c.y, form.Widget(), win, control, c.tags), c.window) << c.x << "," << c.y;
        EXPECT_EQ(win, c.winControl) << c.x << "," << c.y;
        EXPECT_EQ(control, c.control) << c.x << "," << c.y;
    }
}

TEST(WindowHelpers, ShowModalOnTopReturnsTheDialogsResult)
{
    TForm main(nullptr, "MainForm");
    main.Show();
    TForm dialog(nullptr, "AboutForm");
    auto* ok = new TButton(&dialog, "OkButton", "OK");
    ok->ModalResult = mrOk;
    // The modal call below blocks, so the click has to be queued beforehand; the timer fires
    // inside the dialog's own event loop.
    QTimer::singleShot(50, ok->Widget(), [ok] { ok->Click(); });
    EXPECT_EQ(ShowModalOnTop(&main, &dialog), mrOk);
    EXPECT_FALSE(dialog.Widget()->isVisible());

    // The same dialog is run again and closed without a button: the earlier mrOk must not carry
    // over.
    QTimer::singleShot(50, dialog.Widget(), [&dialog] { dialog.Close(); });
    EXPECT_EQ(ShowModalOnTop(&main, &dialog), mrCancel);
    EXPECT_EQ(ShowModalOnTop(&main, nullptr), mrCancel);
}

TEST(WindowHelpers, FitMemoScrollBarsShowsTheBarOnlyForTallText)
{
    TForm form(nullptr, "Form");
    auto* memo = new TMemo(&form, "Memo");
    memo->Widget()->resize(200, 80);
    form.Show();
    memo->SetText("one line");
    EXPECT_TRUE(FitMemoScrollBars(memo));
    EXPECT_EQ(memo->ScrollBars(), TScrollStyle::ssNone);
    EXPECT_EQ(VerticalScrollBarWidth(memo), 0);

    // Ten lines cannot fit into 80 pixels at a usual font size, so the bar has to appear.
    memo->SetText("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10");
    EXPECT_TRUE(FitMemoScrollBars(memo));
    EXPECT_EQ(memo->ScrollBars(), TScrollStyle::ssVertical);
    // The cursor must stand at the end of the text. The widget's own text gives the length,
    // because Qt counts a line break as one position: 20 here, against 29 characters in the string
    // above.
    EXPECT_EQ(static_cast<QPlainTextEdit*>(memo->Widget())->textCursor().position(), static_cast<int>(static_cast<QPlainTextEdit*>(memo->Widget())->toPlainText().size()));
    EXPECT_GT(VerticalScrollBarWidth(memo), 0);

    // Fitting works both ways: a bar shown for the long text goes again once the text is short.
    memo->SetText("short again");
    EXPECT_TRUE(FitMemoScrollBars(memo));
    EXPECT_EQ(memo->ScrollBars(), TScrollStyle::ssNone);
    EXPECT_FALSE(FitMemoScrollBars(nullptr));
}
