// Every settings page laid out for real (offscreen, with one fixed font): no control reaches past
// the page's width and no two visible controls cover each other.
#include "ui/main/control_table.h"
#include "ui/main/corva_form.h"
#include "ui/main/title_bar_panel.h"
#include "toolkit/glyph_button.h"
#include "toolkit/panel.h"
#include "ui/shown_form_fixture.h"
#include "window_picture.h"

#include <QStyleOptionButton>
#include <QStyle>
#include <QCheckBox>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QVariant>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

class WindowLayoutTest : public ShownFormTest<WindowLayoutTest>
{
protected:
    static void SetUpTestSuite()
    {
        // A fixed font, so that the widths do not follow the machine's settings.
        savedFont_ = new QFont(QApplication::font());
        QFont font("DejaVu Sans");
        font.setPixelSize(12);
        QApplication::setFont(font);
        ShownFormTest::SetUpTestSuite();
        // Configuration mode: the pane takes the display's and the control column's room, leaving
        // the pages 640 pixels beside the page list.
        for (TControl* control : std::initializer_list<TControl*>{Form().GridPanel, Form().ControlPanel, Form().ControlPanelBorder})
            control->SetVisible(false);
        Form().ConfigPanel->SetVisible(true);
        qvtest::SizeForConfiguration(Form());
        QApplication::processEvents();
    }
    static void TearDownTestSuite()
    {
        ShownFormTest::TearDownTestSuite();
        QApplication::setFont(*savedFont_);
        delete savedFont_;
    }

    // Shows page alone on the pane, laid out.
    static QWidget* ShowPage(const std::string& page)
    {
        for (const std::string& name : Pages())
            dynamic_cast<TControl*>(Form().FindComponent(name))->SetVisible(name == page);
        QApplication::processEvents();
        return dynamic_cast<TControl*>(Form().FindComponent(page))->Widget();
    }

    static std::vector<std::string> Pages()
    {
        std::set<std::string> pages;
        for (const TControlFact& fact : MainWindowFacts())
            if (*fact.Page)
                pages.insert(fact.Page);
        return {pages.begin(), pages.end()};
    }

private:
    static inline QFont* savedFont_ = nullptr;
};

std::string Named(const QWidget* widget)
{
    const std::string name = widget->objectName().toStdString();
    if (!name.empty())
        return name;
    const QVariant text = widget->property("text");
    if (text.isValid())
        return "label \"" + text.toString().toStdString() + "\"";
    return widget->metaObject()->className();
}

// The widgets a user sees side by side under parent: its visible children that are controls of
// the form or the labels standing before them.
std::vector<QWidget*> VisibleChildren(QWidget* parent)
{
    std::vector<QWidget*> children;
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isHidden() && !widget->isWindow() && widget->width() > 0 && widget->height() > 0)
            children.push_back(widget);
    }
    return children;
}

// The kinds that hold other controls of the form.
bool IsContainer(const QWidget* widget)
{
    static const std::set<std::string> containers = [] {
        std::set<std::string> names;
        for (const TControlFact& fact : MainWindowFacts()) {
            const std::string kind = fact.Kind;
            if (kind == "TPanel" || kind == "TGroupBox" || kind == "TTitleBarPanel" || kind == "TScrollBox" ||
                kind == "TCustomTitleBar" || kind == "TCustomCanvasFrame")
                names.insert(fact.Name);
        }
        return names;
    }();
    return containers.count(widget->objectName().toStdString()) > 0;
}

// Where a control lies in its parent: "x,y wxh".
std::string Box(const QWidget* widget)
{
    const QRect r = widget->geometry();
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

void CheckUnder(QWidget* page, QWidget* parent, std::vector<std::string>& faults)
{
    const std::vector<QWidget*> children = VisibleChildren(parent);
    for (std::size_t i = 0; i < children.size(); ++i) {
        QWidget* one = children[i];
        const QRect onPage(one->mapTo(page, QPoint(0, 0)), one->size());
        if (onPage.left() < 0 || onPage.right() >= page->width())
            faults.push_back(Named(one) + " reaches past the page: " + std::to_string(onPage.left()) + ".." +
                             std::to_string(onPage.right()) + " of " + std::to_string(page->width()));
        for (std::size_t j = i + 1; j < children.size(); ++j)
            if (one->geometry().intersects(children[j]->geometry()))
                faults.push_back(Named(one) + " and " + Named(children[j]) + " overlap: " + Box(one) + " and " +
                                 Box(children[j]));
        // Only the form's containers are looked into: the parts a control builds inside itself (a
        // combo box's list, a grid's scroll bars) are its own business.
        if (IsContainer(one))
            CheckUnder(page, one, faults);
    }
}

}  // namespace

TEST_F(WindowLayoutTest, EveryPageFitsItsWidthWithoutOverlaps)
{
    const std::vector<std::string> pages = Pages();
    ASSERT_EQ(pages.size(), 21u);
    for (const std::string& name : pages) {
        QWidget* page = ShowPage(name);
        ASSERT_GT(page->width(), 300) << name;
        // The page stays within the pane: wider, it would scroll sideways.
        EXPECT_LE(page->width(), Form().ConfigPageScrollBox->Width()) << name << " is wider than the pane";
        std::vector<std::string> faults;
        CheckUnder(page, page, faults);
        for (const std::string& fault : faults)
            ADD_FAILURE() << name << ": " << fault;
    }
}

// Every caption on every page shows whole: a label's or a button's text needs no more room than
// the layout gave it (a title strip's "Tutorial..." button of 84 showed "Tutori...").
TEST_F(WindowLayoutTest, EveryPageShowsItsCaptionsWhole)
{
    for (const std::string& name : Pages()) {
        QWidget* page = ShowPage(name);
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(page) || widget->width() <= 0)
                continue;
            const auto* label = qobject_cast<QLabel*>(widget);
            const auto* button = dynamic_cast<TGlyphButton*>(TControl::FromWidget(widget));
            if (label && !label->wordWrap() && !label->text().isEmpty()) {
                EXPECT_LE(label->sizeHint().width(), label->width())
                    << name << ": label \"" << label->text().toStdString() << "\" at " << Box(label);
            } else if (button && !button->Caption().empty()) {
                EXPECT_LE(widget->sizeHint().width(), widget->width())
                    << name << ": " << button->Name() << " \"" << button->Caption() << "\" at " << Box(widget);
            }
        }
    }
}

// Every entry of the pane's page list shows whole, headers and page buttons alike: the column of
// 124 showed "Set Output Signal" as "Set Output Si...". The pages keep their 640 beside it.
TEST_F(WindowLayoutTest, ThePageListShowsEveryEntryWholeBesideThePages)
{
    ShowPage("ConfigOutputGroupBox");
    const std::vector<TControl*> entries = Form().PageListEntries();
    ASSERT_EQ(entries.size(), 24u);
    const QWidget* column = Form().ConfigButtonsPanel->Widget();
    for (const TControl* entry : entries) {
        const QWidget* widget = entry->Widget();
        if (widget->isHidden())  // the Systems page's button while no other copy runs
            continue;
        EXPECT_LE(widget->sizeHint().width(), widget->width()) << entry->Name() << " at " << Box(widget);
        EXPECT_EQ(widget->mapTo(column, QPoint(0, 0)).x(), 0) << entry->Name();
        EXPECT_EQ(widget->width(), column->width()) << entry->Name();
    }
    EXPECT_GE(Form().ConfigPageScrollBox->Width(), 640);
}

// Every title strip's subtitle shows whole: one longer than its line breaks between words onto a
// second and the strip grows to hold it, where "configure FTP and HTTP proxies, check network
// connectivity" showed as "... check network connecti...". The strip's neighbours move down with
// it (no overlaps, as the first test checks).
TEST_F(WindowLayoutTest, EveryTitleStripShowsItsSubtitleWhole)
{
    int subtitles = 0;
    for (const std::string& name : Pages()) {
        QWidget* page = ShowPage(name);
        QApplication::processEvents();  // a strip grown for its subtitle lays the page out again
        for (const TControlFact& fact : MainWindowFacts()) {
            auto* strip = dynamic_cast<TTitleBarPanel*>(Form().FindComponent(fact.Name));
            if (fact.Page != name || !strip || strip->Subtitle().empty() || !strip->Widget()->isVisibleTo(page))
                continue;
            ++subtitles;
            const QRect room = strip->SubtitleRect();
            const QRect needs = QFontMetrics(strip->SubtitleFont())
                                    .boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap,
                                                  QString::fromStdString(strip->Subtitle()));
            EXPECT_LE(needs.width(), room.width()) << name << ": " << strip->Subtitle();
            EXPECT_LE(needs.height(), room.height()) << name << ": " << strip->Subtitle() << " in " << Box(strip->Widget());
        }
    }
    EXPECT_GE(subtitles, 15);
}

// A page opens with its title strip: no control of the page lies above it. A count follows the
// text that names it, on the same line.
TEST_F(WindowLayoutTest, EachPageOpensWithItsTitleStripAndACountFollowsItsName)
{
    for (const std::string& name : Pages()) {
        QWidget* page = ShowPage(name);
        const std::vector<QWidget*> children = VisibleChildren(page);
        const QWidget* strip = nullptr;
        for (const TControlFact& fact : MainWindowFacts())
            if (fact.Page == name && std::string(fact.Kind) == "TTitleBarPanel" && !strip)
                for (QWidget* child : children)
                    if (child->objectName() == QString::fromUtf8(fact.Name))
                        strip = child;
        if (!strip)
            continue;
        for (const QWidget* child : children)
            EXPECT_GE(child->geometry().top(), strip->geometry().top())
                << name << ": " << Named(child) << " lies above the title strip " << Named(strip);
    }

    ShowPage("ConfigWebServerGroupBox");
    // "Number of Connections:" before its count; "Note:" right before its note, where it stood
    // alone on the line below.
    struct Pair
    {
        TControl* text;
        TControl* follows;
        int gap;  // the most between them
    };
    for (const Pair& pair : {Pair{Form().Label146, Form().WebServerClientCountLabel, 400},
                             Pair{Form().Label149, Form().Label148, 20}}) {
        const QWidget* text = pair.text->Widget();
        const QWidget* follows = pair.follows->Widget();
        const QRect a(text->mapTo(Form().Widget(), QPoint(0, 0)), text->size());
        const QRect b(follows->mapTo(Form().Widget(), QPoint(0, 0)), follows->size());
        EXPECT_LT(a.right(), b.left()) << pair.text->Name() << " " << Box(text) << " and " << Box(follows);
        EXPECT_LT(b.left() - a.right(), pair.gap) << pair.text->Name() << " " << Box(text) << " and " << Box(follows);
        EXPECT_LT(std::abs(a.center().y() - b.center().y()), text->height()) << pair.text->Name();
    }
}

// No page shows an empty band above its title strip: the strip starts within the page's margin.
TEST_F(WindowLayoutTest, NoPageHasAnEmptyBandAboveItsTitleStrip)
{
    for (const std::string& name : Pages()) {
        QWidget* page = ShowPage(name);
        for (const TControlFact& fact : MainWindowFacts()) {
            auto* strip = dynamic_cast<TControl*>(Form().FindComponent(fact.Name));
            if (fact.Page != name || std::string(fact.Kind) != "TTitleBarPanel" || !strip || strip->Widget()->parentWidget() != page)
                continue;
            EXPECT_LE(strip->Widget()->y(), 12) << name << ": " << fact.Name << " at " << Box(strip->Widget());
            break;
        }
    }
}

namespace {

// The visible widgets under parent, at any depth, that show text (labels' and controls' own).
std::vector<const QWidget*> ShowingText(const QWidget* parent, const std::string& text)
{
    std::vector<const QWidget*> found;
    for (const QWidget* widget : parent->findChildren<QWidget*>())
        if (widget->isVisibleTo(parent) && widget->property("text").toString().toStdString() == text)
            found.push_back(widget);
    return found;
}

}  // namespace

// The two phone pages carry their subtitles on their title strips, and nowhere else on the page.
TEST_F(WindowLayoutTest, ThePhonePagesSubtitlesStandOnTheirTitleStrips)
{
    struct Case
    {
        const char* page;
        TTitleBarPanel* strip;
        const char* subtitle;
    };
    for (const Case& c : {Case{"ConfigSMSGroupBox", Form().CustomTitleBar4, "set up SMS messaging gateways"},
                          Case{"ConfigMMSGroupBox", Form().CustomTitleBar6, "set up mobile phone security image uploading"}}) {
        QWidget* page = ShowPage(c.page);
        EXPECT_EQ(c.strip->Subtitle(), c.subtitle) << c.page;
        EXPECT_TRUE(c.strip->Widget()->isVisible()) << c.page;
        EXPECT_TRUE(ShowingText(page, c.subtitle).empty()) << c.page << ": the subtitle also stands apart from the strip";
    }
}

// Fields that belong together stand together: the programs page's Browse button right after the
// program's field on its line, and the SMS parameter's name and value fields on the parameter
// list's strip, wide enough to read.
TEST_F(WindowLayoutTest, FieldsStandBesideWhatTheyBelongTo)
{
    ShowPage("ConfigRunGroupBox");
    const QWidget* edit = Form().RunProgramEdit->Widget();
    const QWidget* browse = Form().RunProgramButton->Widget();
    ASSERT_TRUE(browse->isVisible());
    const QRect field(edit->mapTo(Form().Widget(), QPoint(0, 0)), edit->size());
    const QRect button(browse->mapTo(Form().Widget(), QPoint(0, 0)), browse->size());
    EXPECT_GT(button.left(), field.right()) << Box(edit) << " and " << Box(browse);
    EXPECT_LT(button.left() - field.right(), 20) << Box(edit) << " and " << Box(browse);
    EXPECT_LT(std::abs(button.center().y() - field.center().y()), field.height() / 2);

    ShowPage("ConfigSMSGroupBox");
    const QWidget* strip = Form().CustomTitleBar46->Widget();
    for (TControl* parameter : std::initializer_list<TControl*>{Form().SMSParameterNameEdit, Form().SMSParameterValueEdit}) {
        QWidget* widget = parameter->Widget();
        ASSERT_TRUE(widget->isVisible()) << parameter->Name();
        EXPECT_GE(widget->width(), 120) << parameter->Name() << " at " << Box(widget);
        EXPECT_TRUE(strip->isAncestorOf(widget)) << parameter->Name();
    }
    EXPECT_LT(Form().SMSParameterNameEdit->Widget()->mapTo(strip, QPoint(0, 0)).x(),
              Form().SMSParameterValueEdit->Widget()->mapTo(strip, QPoint(0, 0)).x());
}

// The scheduler's start fields lie under "Start:" and its stop fields under "Stop:", each date's
// enable box on its picker's row just before it: the start date stood under "Stop:", the stop time
// under "Start:", and both enable boxes a row lower in the other column.
TEST_F(WindowLayoutTest, TheSchedulersStartAndStopFieldsLieUnderTheirHeadings)
{
    QWidget* page = ShowPage("ConfigSchedulerGroupBox");
    // The enable boxes show for a recurring schedule.
    if (!Form().EnableScheduleStartDateCheckBox->Widget()->isVisible()) {
        QTest::mouseClick(Form().ScheduleRecurringCheckBox->Widget(), Qt::LeftButton);
        QApplication::processEvents();
    }
    ASSERT_TRUE(Form().EnableScheduleStartDateCheckBox->Widget()->isVisible());
    const auto onPage = [page](TControl* control) {
        QWidget* widget = control->Widget();
        return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
    };
    const int startLeft = onPage(Form().SchedulerEnableLabel).left();
    const int stopLeft = onPage(Form().SchedulerDisableLabel).left();
    ASSERT_LT(startLeft, stopLeft);
    const struct
    {
        const char* heading;
        int left, right;  // the heading's column
        std::vector<TControl*> fields;
    } columns[] = {
        {"Start:", startLeft, stopLeft,
         {Form().ScheduleNotifyOnStartCheckBox, Form().ScheduleStartTime, Form().EnableScheduleStartDateCheckBox,
          Form().ScheduleStartDate}},
        {"Stop:", stopLeft, page->width(),
         {Form().ScheduleNotifyOnStopCheckBox, Form().ScheduleStopTime, Form().EnableScheduleStopDateCheckBox,
          Form().ScheduleStopDate}},
    };
    for (const auto& column : columns)
        for (TControl* field : column.fields) {
            const QRect r = onPage(field);
            EXPECT_TRUE(r.left() >= column.left && r.right() < column.right)
                << field->Name() << " at x " << r.left() << ".." << r.right() << " is not under \"" << column.heading
                << "\" at " << column.left << ".." << column.right - 1;
        }
    // Each enable box stands on its picker's row, just before it.
    for (const auto& [box, picker] : {std::pair<TControl*, TControl*>{Form().EnableScheduleStartDateCheckBox, Form().ScheduleStartDate},
                                      std::pair<TControl*, TControl*>{Form().EnableScheduleStopDateCheckBox, Form().ScheduleStopDate}}) {
        const QRect b = onPage(box), p = onPage(picker);
        EXPECT_LE(std::abs(b.center().y() - p.center().y()), 2) << box->Name() << " beside " << picker->Name();
        EXPECT_TRUE(b.right() < p.left() && p.left() - b.right() <= 12) << box->Name() << " before " << picker->Name();
    }
    // Both times on one row, both dates on the next.
    EXPECT_EQ(onPage(Form().ScheduleStartTime).top(), onPage(Form().ScheduleStopTime).top());
    EXPECT_EQ(onPage(Form().ScheduleStartDate).top(), onPage(Form().ScheduleStopDate).top());
    EXPECT_LT(onPage(Form().ScheduleStartTime).bottom(), onPage(Form().ScheduleStartDate).top());
}

// Each of the scheduler's seven day boxes shows its day's caption above it: the caption was centred
// in the whole panel, under the box, and a user could not tell the days apart.
TEST_F(WindowLayoutTest, TheSchedulersDayBoxesShowTheirCaptionsAboveThem)
{
    ShowPage("ConfigSchedulerGroupBox");
    const std::pair<TPanel*, const char*> days[] = {
        {Form().MondayEnablePanel, "Mon"},   {Form().TuesdayEnablePanel, "Tue"}, {Form().WednesdayEnablePanel, "Wed"},
        {Form().ThursdayEnablePanel, "Thu"}, {Form().FridayEnablePanel, "Fri"}, {Form().SaturdayEnablePanel, "Sat"},
        {Form().SundayEnablePanel, "Sun"},
    };
    for (const auto& [panel, caption] : days) {
        SCOPED_TRACE(panel->Name());
        EXPECT_EQ(panel->Caption().substr(0, 3), caption);
        QWidget* widget = panel->Widget();
        ASSERT_TRUE(widget->isVisible());
        QWidget* box = nullptr;
        for (QObject* child : widget->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible())
                box = w;
        ASSERT_NE(box, nullptr);
        // Above the box: room for a line of text, and the caption's dark pixels in it.
        const int above = box->geometry().top();
        EXPECT_GE(above, widget->fontMetrics().height()) << "the panel leaves no room above its box";
        const QImage picture = widget->grab().toImage();
        const double ratio = picture.devicePixelRatio();  // the picture counts device pixels
        int dark = 0;
        long long darkX = 0;
        for (int y = 1; y < std::min(static_cast<int>(above * ratio), picture.height()); ++y)
            for (int x = 1; x < picture.width() - 1; ++x)
                if (qGray(picture.pixel(x, y)) < 96) {
                    ++dark;
                    darkX += x;
                }
        ASSERT_GE(dark, 10) << "no caption above the box";
        // Over the box's square, which the style puts at the box's left: centred in the panel the
        // caption stood half way to the next day's box.
        auto* check = qobject_cast<QCheckBox*>(box);
        ASSERT_NE(check, nullptr);
        QStyleOptionButton option;
        option.initFrom(check);
        const QRect square =
            check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check).translated(check->pos());
        const int middle = static_cast<int>(darkX / dark / ratio);
        EXPECT_LE(std::abs(middle - square.center().x()), square.width() / 2 + 2)
            << "the caption's middle lies at x " << middle << ", its box's square at " << square.left() << ".."
            << square.right();
    }
}
