// The main window as a user reads it: title strips whose texts stop short of their buttons, the
// whole window on a screen smaller than it. (That the title shows once is StartupTest's.)
#include "ui/main/corva_form.h"

#include "event_counter.h"
#include "toolkit/combo_box.h"
#include "toolkit/panel.h"
#include "toolkit/track_bar.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

namespace {

class WindowLookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form_ = std::make_unique<TCorvaForm>();
        form_->Show();
        QApplication::processEvents();
    }
    TCorvaForm& Form() { return *form_; }

private:
    std::unique_ptr<TCorvaForm> form_;
};

}  // namespace

TEST_F(WindowLookTest, TitleStripTextsStopShortOfTheirButtons)
{
    // The pages lay out once shown.
    Form().GridPanel->SetVisible(false);
    Form().ConfigPanel->SetVisible(true);
    int strips = 0;
    for (const std::string& name : Form().ComponentNames()) {
        auto* strip = dynamic_cast<TTitleBarPanel*>(Form().FindComponent(name));
        if (!strip)
            continue;
        strip->Parent()->SetVisible(true);
        QApplication::processEvents();
        for (QObject* child : strip->Widget()->children()) {
            auto* button = qobject_cast<QWidget*>(child);
            if (!button || button->isHidden() || button->x() < strip->Width() / 2)
                continue;
            ++strips;
            EXPECT_LE(strip->TextRight(), button->x()) << name << " writes under " << button->objectName().toStdString();
        }
    }
    EXPECT_GE(strips, 21);
}

// A field on a title strip (the network cameras' and the SMS lists' name fields) writes in a
// field's colours and font, not in the strip's bold white on its own white ground.
TEST_F(WindowLookTest, FieldsOnTitleStripsWriteInAFieldsColours)
{
    int fields = 0;
    for (const std::string& name : Form().ComponentNames()) {
        auto* field = dynamic_cast<TEdit*>(Form().FindComponent(name));
        if (!field || !dynamic_cast<TTitleBarPanel*>(field->Parent()))
            continue;
        ++fields;
        const QPalette palette = field->Widget()->palette();
        EXPECT_NE(palette.color(QPalette::Text), palette.color(QPalette::Base)) << name;
        EXPECT_EQ(palette.color(QPalette::Text), QPalette().color(QPalette::Text)) << name;
        EXPECT_FALSE(field->Widget()->font().bold()) << name;
    }
    EXPECT_GE(fields, 4) << "IpCameraNameEdit, SMSGatewayNameEdit, SMSParameterNameEdit, SMSParameterValueEdit";
}

// A screen smaller than the designed window (a scale of 1.5 leaves 853 x 682 of 1280 x 1024; the
// offscreen screen here is 800 x 600) still shows the whole window.
TEST_F(WindowLookTest, TheWindowOpensWithinTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect window = Form().Widget()->frameGeometry();
    EXPECT_TRUE(area.contains(window)) << "window " << window.x() << "," << window.y() << " " << window.width() << "x"
                                       << window.height() << " on " << area.width() << "x" << area.height();
}

// Every field and list writes its text in a colour that stands off its own ground: a dark panel's
// light text, inherited by a white list inside it, left the security log's rows unreadable.
TEST_F(WindowLookTest, FieldsAndListsWriteTextThatStandsOffTheirGround)
{
    const auto luma = [](const QColor& c) { return (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000; };
    int checked = 0;
    for (QWidget* widget : Form().Widget()->findChildren<QWidget*>()) {
        const bool field = qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                           qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget) ||
                           qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget);
        if (!field)
            continue;
        ++checked;
        const QPalette palette = widget->palette();
        const int text = luma(palette.color(QPalette::Active, QPalette::Text));
        const int ground = luma(palette.color(QPalette::Active, QPalette::Base));
        EXPECT_GE(std::abs(text - ground), 96) << widget->objectName().toStdString() << " in "
                                               << (widget->parentWidget() ? widget->parentWidget()->objectName().toStdString() : "");
    }
    EXPECT_GE(checked, 50);
}

namespace {

std::string Where(const QWidget* child, const QWidget* parent)
{
    const QRect r = child->geometry();
    return child->objectName().toStdString() + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height()) + " in " + parent->objectName().toStdString() +
           " of " + std::to_string(parent->width()) + "x" + std::to_string(parent->height());
}

// Every shown child of the panel lies inside it and is at least as tall as a line of its font, so
// that its text reads whole; the number of children checked.
int ExpectChildrenWhole(QWidget* panel)
{
    const QRect room = panel->rect();
    int children = 0;
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden())
            continue;
        ++children;
        EXPECT_TRUE(room.contains(child->geometry())) << Where(child, panel);
        EXPECT_GE(child->height(), child->fontMetrics().height()) << Where(child, panel);
    }
    return children;
}

}  // namespace

// The player's choice panel holds its rows whole: the search's notification group, the panel's last
// row, spilled over the transport bar below it; inside the group the e-mail field ran past its right
// edge and both fields were squeezed to a few pixels' height.
TEST_F(WindowLookTest, ThePlayersChoicePanelHoldsItsRowsWhole)
{
    Form().PlayerPanel->SetVisible(true);
    Form().PlayerPanel->Widget()->raise();
    QApplication::processEvents();
    EXPECT_GE(ExpectChildrenWhole(Form().PlayerSelectPanel->Widget()), 4);
    EXPECT_EQ(ExpectChildrenWhole(Form().MotionSearchNotifyGroupBox->Widget()), 5);
}

// The player's track bar moves with every image: it fills itself with the colour beneath it, so
// it looks as it did when the panels showed through, and a new position repaints the bar alone.
TEST_F(WindowLookTest, ThePlayersTrackBarLooksTheSameAndANewPositionRepaintsItAlone)
{
    class TPaintCounter : public QObject
    {
    public:
        std::map<QObject*, int> paints;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints[watched];
            return false;
        }
    };
    // The pane as the player shows it: the camera display hidden.
    Form().GridPanel->SetVisible(false);
    Form().PlayerPanel->SetVisible(true);
    TTrackBar& track = *Form().PlayerTrackBar;
    track.SetRange(0, 99);
    track.SetFrequency(10);
    QApplication::processEvents();
    QWidget* window = Form().Widget();
    QWidget* bar = track.Widget();
    const QRect area(bar->mapTo(window, QPoint(-4, -4)), bar->size() + QSize(8, 8));
    for (const int position : {0, 37, 99}) {
        SCOPED_TRACE(position);
        track.SetPosition(position);
        bar->setAutoFillBackground(false);
        const QImage through = window->grab(area).toImage();
        bar->setAutoFillBackground(true);
        const QImage filled = window->grab(area).toImage();
        ASSERT_EQ(through.size(), filled.size());
        EXPECT_TRUE(through == filled);
    }

    TPaintCounter counter;
    QWidget* beneath[] = {Form().PlayerSetupPanel->Widget(), Form().PlayerPanel->Widget(),
                          Form().DisplayPanel->Widget()};
    for (QObject* watched : {static_cast<QWidget*>(bar), beneath[0], beneath[1], beneath[2]})
        watched->installEventFilter(&counter);
    // The grabs and the background switched back and forth above paint too, perhaps late.
    qvtest::WaitUntilStill([&] {
        int all = 0;
        for (const auto& [watched, paints] : counter.paints)
            all += paints;
        return all;
    });
    counter.paints.clear();
    for (const int position : {1, 2, 50}) {
        track.SetPosition(position);
        ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints[bar] > 0; })) << position;
        counter.paints[bar] = 0;
    }
    QTest::qWait(20);
    for (QWidget* panel : beneath)
        EXPECT_EQ(counter.paints[panel], 0) << panel->objectName().toStdString();
}

// The security log's filter panel shows every box, field and picker whole: nine rows in its 150
// pixels drew the combo boxes and date pickers as thin bars with their texts cut.
TEST_F(WindowLookTest, TheSecurityLogsFilterPanelHoldsItsControlsWhole)
{
    Form().GridPanel->SetVisible(false);
    Form().EventLogPanel->SetVisible(true);
    Form().EventFilterOptionsPanel->SetVisible(true);
    QApplication::processEvents();
    EXPECT_EQ(ExpectChildrenWhole(Form().EventFilterOptionsPanel->Widget()), 32);
    // The list below keeps room for rows.
    EXPECT_GE(Form().CameraAlertList->Height(), 100);
}

// The security log's camera filter, disabled while there is no camera to choose, looks disabled: its
// text greyed against the enabled type filter's beside it, as the player's disabled controls are,
// where it painted "All" exactly as the enabled list painted its item.
TEST_F(WindowLookTest, TheSecurityLogsDisabledCameraFilterLooksDisabled)
{
    Form().GridPanel->SetVisible(false);
    Form().EventLogPanel->SetVisible(true);
    Form().EventFilterOptionsPanel->SetVisible(true);
    TComboBox& types = *Form().TypeFilterComboBox;
    TComboBox& cameras = *Form().SensorsFilterComboBox;
    types.SetItems({"Security Alerts", "Recorded Images"});
    types.SetItemIndex(0);
    types.SetEnabled(true);
    cameras.SetItems({"All"});
    cameras.SetItemIndex(0);
    cameras.SetEnabled(false);
    QApplication::processEvents();
    // The brightest pixel of the item's text, left of the arrow, and the list's ground at its left
    // edge inside the frame: both lists write light text on the dark display.
    const auto luma = [](QRgb c) { return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000; };
    const auto text = [&](TComboBox& combo) {
        const QImage picture = combo.Widget()->grab().toImage();
        int brightest = 0;
        for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y)
            for (int x = 4; x < picture.width() / 2; ++x)
                brightest = std::max(brightest, luma(picture.pixel(x, y)));
        return std::pair{brightest, luma(picture.pixel(3, picture.height() / 2))};
    };
    const auto [enabled, enabledGround] = text(types);
    const auto [disabled, disabledGround] = text(cameras);
    EXPECT_GE(enabled - enabledGround, 96) << "the enabled list's text stands off its ground";
    EXPECT_LE(disabled, enabled - 40) << "the disabled list's text is as bright as the enabled one's";
    EXPECT_GE(disabled - disabledGround, 48) << "the disabled list's text can still be read";
}
