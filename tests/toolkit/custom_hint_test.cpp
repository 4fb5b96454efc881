// The hint window: splitting and replacing, its size and its pixels for a text, and the application's
// hints shown in it on tool-tip events (where, for how long, what hides it, what it never does).
#include "toolkit/custom_hint.h"
#include "toolkit/panel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TLines = std::vector<std::string>;

// In these literals "\\n" is two characters, a backslash and an n, not a line break. Each
// separator ends a line, so n separators give n + 1 lines, empty ones included: "\\n\\n" gives
// three empty lines. In "x\\\\ny" the text is x, two backslashes, n, y; the match starts at the
// second backslash, so the first one stays with x.
TEST(CustomHintText, SplitsAtBackslashNInEitherCaseKeepingEmptyLines)
{
    const struct
    {
        const char* text;
        TLines lines;
    } cases[] = {
        {"abc", {"abc"}},           {"a\\nb", {"a", "b"}}, {"a\\Nb", {"a", "b"}},     {"a\\n", {"a", ""}},
        {"\\n\\n", {"", "", ""}},   {"\\nb", {"", "b"}},   {"x\\\\ny", {"x\\", "y"}},
    };
    for (const auto& c : cases) {
        // The list starts with an entry so that a row passes only if the call replaces the old
        // contents instead of appending to them.
        TLines lines{"old"};
        EXPECT_TRUE(TCustomHint::StrToStrings(c.text, "\\n", &lines, false)) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
    // An empty text, an empty separator and a null list are refused with false, and a refused call
    // leaves the caller's list as it was.
    TLines kept{"kept"};
    EXPECT_FALSE(TCustomHint::StrToStrings("", "\\n", &kept, false));
    EXPECT_FALSE(TCustomHint::StrToStrings("a", "", &kept, false));
    EXPECT_FALSE(TCustomHint::StrToStrings("a", "\\n", nullptr, false));
    EXPECT_EQ(kept, TLines{"kept"});
    TLines exact;
    EXPECT_TRUE(TCustomHint::StrToStrings("a\\Nb\\nc", "\\n", &exact, true));
    EXPECT_EQ(exact, (TLines{"a\\Nb", "c"})) << "case sensitive: only the lower-case separator splits";
}

// The last argument turns case sensitivity on. Replacing "a" by "aa" in "aXa" must step over the
// inserted text, since searching it again would find a new "a" each time and not end. Matches are
// taken from the left without overlap: "aaa" gives up its first two letters for "b" and keeps the
// third, "ba". An empty search text changes nothing.
TEST(CustomHintText, ReplacesFromTheLeftWithoutSearchingTheReplacementsAgain)
{
    EXPECT_EQ(TCustomHint::StrReplace("a", "aa", "aXa", true), "aaXaa");
    EXPECT_EQ(TCustomHint::StrReplace("ab", "", "ABab", false), "");
    EXPECT_EQ(TCustomHint::StrReplace("ab", "", "ABab", true), "AB");
    EXPECT_EQ(TCustomHint::StrReplace("aa", "b", "aaa", true), "ba");
    EXPECT_EQ(TCustomHint::StrReplace("q", "z", "text", false), "text");
    EXPECT_EQ(TCustomHint::StrReplace("", "z", "text", false), "text");
}

class CustomHintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hint = std::make_unique<TCustomHint>();
        QFont font("DejaVu Sans");
        font.setPixelSize(12);
        hint->setFont(font);
        QImage icon(18, 18, QImage::Format_RGB888);
        icon.fill(Qt::white);
        // The bar covers x 5 to 12 and y 2 to 15 of the icon; the painting test probes its first
        // and last corner and the white around it.
        for (int y = 2; y < 16; ++y)
            for (int x = 5; x < 13; ++x)
                icon.setPixelColor(x, y, QColor(0, 0, 200));  // a blue bar on white
        hint->SetIcon(icon);
    }
    // Widths and heights are measured with the hint's own font at run time, so the expected sizes
    // hold whichever font the machine really supplies.
    int TextWidth(const char* text) const { return QFontMetrics(hint->font()).horizontalAdvance(text); }
    int LineHeight() const { return QFontMetrics(hint->font()).height(); }
    // CalcHintRect does more than measure: it also stores the split lines that PaintOn draws, so
    // it has to come first. The image starts black, which makes a pixel that PaintOn leaves out
    // differ from the pale ground.
    QImage Painted(const std::string& text)
    {
        hint->resize(hint->CalcHintRect(0, text, nullptr).size());
        QImage image(hint->size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        hint->PaintOn(painter);
        return image;
    }

    std::unique_ptr<TCustomHint> hint;
};

TEST_F(CustomHintTest, TheSizeFollowsTheWidestLineAndTheLinesWithTheIconsFloor)
{
    const int h = LineHeight();
    // Text starts at x 26: a margin of 4, the icon's 18 and a gap of 4; another 4 follow on the
    // right. The height is the lines plus 4, but at least 26, which is the icon's top at 8 plus
    // its 18 rows.
    EXPECT_EQ(hint->CalcHintRect(0, "Hi", nullptr), QRect(0, 0, 26 + TextWidth("Hi") + 4, std::max(26, h + 4)));
    const QRect five = hint->CalcHintRect(0, "one\\ntwo\\nthe longest line\\nfour\\nfive", nullptr);
    EXPECT_EQ(five, QRect(0, 0, 26 + TextWidth("the longest line") + 4, 5 * h + 4));
    EXPECT_EQ(hint->Lines().size(), 5u);

    hint->resize(77, 33);
    EXPECT_EQ(hint->CalcHintRect(0, "", nullptr), QRect(0, 0, 77, 33)) << "an empty hint keeps the size";
    EXPECT_EQ(hint->Lines().size(), 5u) << "and the lines";

    // Without an icon the text moves left to x 4, and the least height drops from 26 to 8, as
    // there are no icon rows to make room for.
    hint->SetIcon(QImage());
    EXPECT_EQ(hint->CalcHintRect(0, "Hi", nullptr), QRect(0, 0, 4 + TextWidth("Hi") + 4, std::max(8, h + 4)));
}

TEST_F(CustomHintTest, PaintsTheGroundTheBandTheIconAndTheLines)
{
    const QImage image = Painted("Ab\\nCd");
    const int w = image.width(), h = LineHeight();
    const QRgb pale = qRgb(255, 255, 225), band = qRgb(252, 120, 14);
    // The band takes rows 0 to 3 and columns 0 to w - 2; row 4 is already ground.
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(image.pixel(0, y), band);
        EXPECT_EQ(image.pixel(w - 2, y), band);
        EXPECT_EQ(image.pixel(w - 1, y), pale) << "the band stops a pixel short of the right edge";
    }
    EXPECT_EQ(image.pixel(w - 1, 4), pale);
    // The icon's bar at (4 + 5, 8 + 2) and its white ground drawn transparent.
    EXPECT_EQ(image.pixel(4 + 5, 8 + 2), qRgb(0, 0, 200));
    // Icon pixel (12, 15) is the bar's last corner, so this and the check before it catch a shift
    // or a scaling. The next two pixels are white in the icon and must show the ground.
    EXPECT_EQ(image.pixel(4 + 12, 8 + 15), qRgb(0, 0, 200));
    EXPECT_EQ(image.pixel(4 + 4, 8 + 2), pale);
    EXPECT_EQ(image.pixel(4, 8 + 17), pale);

    // Ink of each line lies in its own band of rows, starting at x 26.
    auto inkRows = [](const QImage& picture, int top, int bottom, int& left) {
        bool ink = false;
        // When no ink is found, left stays at the picture's width, one past the last column.
        left = picture.width();
        // The scan starts at x 22, just past the icon (4 + 18), because the icon's dark blue bar
        // would count as ink too.
        for (int y = top; y < bottom; ++y)
            for (int x = 22; x < picture.width(); ++x)
                if (qGray(picture.pixel(x, y)) < 128) {
                    ink = true;
                    left = std::min(left, x);
                }
        return ink;
    };
    int left = 0;
    // Line i fills rows 4 + i * h up to 4 + (i + 1) * h. The leftmost ink may lie up to two pixels
    // after x 26, as a glyph need not begin exactly at its origin.
    EXPECT_TRUE(inkRows(image, 4, 4 + h, left));
    EXPECT_GE(left, 26);
    EXPECT_LE(left, 28);
    EXPECT_TRUE(inkRows(image, 4 + h, 4 + 2 * h, left));
    EXPECT_GE(left, 26);

    const QImage one = Painted("x");
    int oneLeft = 0;
    // A single line lower than the icon is centred in the height of 26. With h = 14 the offset is
    // (26 - 18) / 2 = 4, so rows 4 to 7 stay free of ink. With a font of 22 rows or more the
    // offset is zero or less, the range is empty and the check passes trivially.
    const int offset = (26 - (h + 4)) / 2;
    EXPECT_FALSE(inkRows(one, 4, 4 + std::max(offset, 0), oneLeft)) << "one line moves down by the offset";
    EXPECT_TRUE(inkRows(one, 4, one.height(), oneLeft));
}

TEST_F(CustomHintTest, WithoutLinesNothingIsPainted)
{
    // A new window has no stored lines, as CalcHintRect has not run; PaintOn then leaves even the
    // ground undrawn and the pixel stays black.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::black);
    hint->resize(40, 30);
    QPainter painter(&image);
    hint->PaintOn(painter);
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 0));
}

// ---- The application's hints ----

class HintWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The long pause keeps a hint from timing out in the middle of a test, so that when one
        // disappears, the event just sent was the cause.
        InstallHintWindow(QImage(), 60000);
        host = std::make_unique<QWidget>();
        host->setGeometry(100, 100, 300, 200);
        panel = new TPanel(host.get(), "Panel");
        panel->SetBounds(10, 10, 100, 50);
        panel->SetHint("First line\\nSecond line|the long help");
        other = new TPanel(host.get(), "Other");
        other->SetBounds(150, 10, 100, 50);
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override
    {
        // The installed window and its pause are shared by the whole test program, so a short
        // pause set by one test must not carry over to the next.
        host.reset();
        InstallHintWindow(QImage(), 3500);
    }
    // Sends the tool-tip event directly instead of hovering and waiting for it. The result tells
    // whether the event was handled.
    bool Ask(QWidget* widget)
    {
        const QPoint local(5, 5);
        QHelpEvent event(QEvent::ToolTip, local, widget->mapToGlobal(local));
        return QApplication::sendEvent(widget, &event);
    }
    static bool Shown() { return InstalledHintWindow() && InstalledHintWindow()->isVisible(); }

    std::unique_ptr<QWidget> host;
    TPanel* panel = nullptr;
    TPanel* other = nullptr;
};

TEST_F(HintWindowTest, AToolTipShowsTheShortHintsLinesBelowTheCursorAndQtsTipNever)
{
    // Only the part of the hint before the bar is shown, split into its two lines; the long help
    // after it does not appear.
    ASSERT_TRUE(Ask(panel->Widget()));
    ASSERT_TRUE(Shown());
    TCustomHint* window = InstalledHintWindow();
    EXPECT_EQ(window->Lines(), (TLines{"First line", "Second line"}));
    EXPECT_FALSE(QToolTip::isVisible());
    const QPoint cursor = panel->Widget()->mapToGlobal(QPoint(5, 5));
    EXPECT_GT(window->y(), cursor.y());
    EXPECT_FALSE(window->isActiveWindow());
    EXPECT_EQ(QApplication::activeWindow(), host.get()) << "the window keeps the focus";

    Ask(other->Widget());  // no hint: nothing changes, Qt shows nothing either
    EXPECT_FALSE(QToolTip::isVisible());

    panel->SetHint("<b>x</b> & <img src=x>");
    Ask(panel->Widget());
    EXPECT_EQ(window->Lines(), TLines{"<b>x</b> & <img src=x>"}) << "shown as the characters they are";
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(HintWindowTest, ItHidesOnLeavePressKeyWheelTheControlsEndAndAfterThePause)
{
    const struct
    {
        const char* why;
        QEvent::Type type;
    } events[] = {
        {"leaving the control", QEvent::Leave},
        {"a press", QEvent::MouseButtonPress},
        {"a key", QEvent::KeyPress},
        {"the wheel", QEvent::Wheel},
    };
    // Each round shows the hint afresh, so every event has to hide it by itself. The key goes to
    // the host, and the wheel and the press go to the other panel: the hint must hide for input
    // that its own control does not receive.
    for (const auto& e : events) {
        SCOPED_TRACE(e.why);
        ASSERT_TRUE(Ask(panel->Widget()));
        ASSERT_TRUE(Shown());
        if (e.type == QEvent::Leave) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(panel->Widget(), &leave);
        } else if (e.type == QEvent::KeyPress) {
            QTest::keyClick(host.get(), Qt::Key_A);
        } else if (e.type == QEvent::Wheel) {
            QWheelEvent wheel(QPointF(5, 5), QPointF(host->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(other->Widget(), &wheel);
        } else {
            QTest::mouseClick(other->Widget(), Qt::LeftButton);
        }
        EXPECT_FALSE(Shown());
    }

    ASSERT_TRUE(Ask(panel->Widget()));
    // The widget is destroyed while its hint is up. From here on the test uses the other panel,
    // since this one's widget is gone.
    delete panel->Widget();
    EXPECT_FALSE(Shown()) << "the control's end";

    // The timer can only fire while events are processed, so even at 50 the check that the hint is
    // shown runs before it ends. The wait returns as soon as the hint is hidden; 30000 is only its
    // limit.
    InstallHintWindow(QImage(), 50);
    other->SetHint("Other");
    ASSERT_TRUE(Ask(other->Widget()));
    ASSERT_TRUE(Shown());
    EXPECT_TRUE(QTest::qWaitFor([] { return !Shown(); }, 30000)) << "the pause ends it";
}

TEST_F(HintWindowTest, HostileHintsStayWithinTheScreensAvailableArea)
{
    const QRect area = host->screen()->availableGeometry();
    // One text is far too tall, with 10000 separators, and the other far too wide, a single line
    // of 200000 letters, so each direction is limited on its own.
    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += "line " + std::to_string(i) + "\\n";
    const std::string wide(200000, 'W');
    const std::string* texts[] = {&many, &wide};
    for (const std::string* text : texts) {
        panel->SetHint(*text);
        ASSERT_TRUE(Ask(panel->Widget()));
        ASSERT_TRUE(Shown());
        const QRect shown = InstalledHintWindow()->geometry();
        EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                          << shown.height();
        QImage image(shown.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        InstalledHintWindow()->PaintOn(painter);  // draws what fits, at once
    }
}

} // namespace
