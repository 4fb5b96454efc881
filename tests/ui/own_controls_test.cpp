// The title bar and the canvas frame: the gradient's arithmetic, the repaint-on-change rule, the
// frame's setter rules, resize zones and drags, and what both paint on a rendered image.
#include "event_counter.h"
#include "ui/controls/custom_canvas_frame.h"
#include "ui/controls/custom_title_bar.h"
#include "ui/controls/text_advance.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

TColor At(const QImage& image, int x, int y)
{
    return ColorFromQt(image.pixelColor(x, y));
}

// ---- Title bar ----

TEST(TitleBarGradient, ChannelsStepEvenlyFromStartToEnd)
{
    for (int i = 0; i <= 240; ++i) {
        ASSERT_EQ(GradientChannel(10, 250, i, 240), 10 + i) << i;
        ASSERT_EQ(GradientChannel(250, 10, i, 240), 250 - i) << i;
        ASSERT_EQ(GradientChannel(77, 77, i, 240), 77) << i;
    }
}

class TitleBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        bar = new TCustomTitleBar(host.get(), "TitleBar");
        bar->Widget()->setGeometry(0, 0, 240, 20);
    }
    QImage Render()
    {
        QImage image(bar->Width(), bar->Height(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        bar->PaintOn(painter);
        return image;
    }
    // Lets the event loop deliver the paints asked for so far.
    static void Settle()
    {
        QApplication::processEvents();
        QTest::qWait(20);
    }
    std::unique_ptr<QWidget> host;
    TCustomTitleBar* bar = nullptr;
};

TEST_F(TitleBarTest, TheGradientRunsAcrossTheWholeBar)
{
    bar->SetStartColor(ColorFromQt(QColor(10, 0, 0)));
    bar->SetEndColor(ColorFromQt(QColor(250, 0, 0)));
    const QImage image = Render();
    // n = 240 - 0 + 1 lines; line i lies at x = i - 1.
    for (int x : {0, 100, 239})
        EXPECT_EQ(image.pixelColor(x, 10).red(), GradientChannel(10, 250, x + 1, 241)) << x;
    bar->SetHorizontalGrad(false);
    const QImage down = Render();
    EXPECT_EQ(down.pixelColor(0, 0).red(), down.pixelColor(239, 0).red()) << "one colour per line";
    EXPECT_LT(down.pixelColor(0, 0).red(), down.pixelColor(0, 19).red());
}

// The gradient is drawn once and kept; each change of its look draws it afresh.
TEST_F(TitleBarTest, TheKeptGradientFollowsEveryChangeOfItsLook)
{
    bar->SetStartColor(ColorFromQt(QColor(10, 0, 0)));
    bar->SetEndColor(ColorFromQt(QColor(250, 0, 0)));
    (void)Render();
    struct Case
    {
        const char* change;
        std::function<void()> apply;
        int width, border, start, end;
    } cases[] = {
        {"end colour", [&] { bar->SetEndColor(ColorFromQt(QColor(130, 0, 0))); }, 240, 0, 10, 130},
        {"start colour", [&] { bar->SetStartColor(ColorFromQt(QColor(90, 0, 0))); }, 240, 0, 90, 130},
        {"width", [&] { bar->Widget()->setGeometry(0, 0, 120, 20); }, 120, 0, 90, 130},
        {"border", [&] { bar->SetBorderWidth(2); }, 120, 2, 90, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        const QImage image = Render();
        const int n = c.width - 2 * c.border + 1;
        // Line i lies at x = border + i - 1.
        for (int x : {c.border + 1, c.width / 2, c.width - c.border - 1})
            EXPECT_EQ(image.pixelColor(x, 10).red(), GradientChannel(c.start, c.end, x - c.border + 1, n)) << x;
    }
}

TEST_F(TitleBarTest, ABarNarrowerThanItsBordersDrawsNoGradient)
{
    bar->Widget()->setGeometry(0, 0, 4, 20);
    bar->SetColor(clBlack);
    bar->SetBorderColor(clBlack);
    bar->SetStartColor(clWhite);
    bar->SetBorderWidth(3);
    const QImage image = Render();
    for (int x = 0; x < 4; ++x)
        EXPECT_NE(At(image, x, 10), clWhite) << x;
}

TEST_F(TitleBarTest, OnlyAChangeRepaints)
{
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    bar->SetCaption("No Alerts");
    Settle();
    const int paints = bar->PaintCount();
    bar->SetCaption("No Alerts");
    bar->SetStartColor(bar->StartColor());
    Settle();
    EXPECT_EQ(bar->PaintCount(), paints);
    bar->SetCaption("Alert");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->PaintCount() > paints; }));
    bar->SetBorderWidth(-3);
    EXPECT_EQ(bar->BorderWidth(), 0);
}

// The player writes a status text for every image it shows: the captions written before the event
// loop runs again are painted once, when it runs, not once each while the caller waits.
TEST_F(TitleBarTest, ChangesBeforeTheLoopRunsArePaintedOnce)
{
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    Settle();
    const int paints = bar->PaintCount();
    bar->SetCaption("[1]  Cam 10:00:00");
    bar->SetCaption("[2]  Cam 10:00:01");
    bar->SetCaption("[3]  Cam 10:00:02");
    EXPECT_EQ(bar->PaintCount(), paints);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->PaintCount() > paints; }));
    Settle();
    EXPECT_EQ(bar->PaintCount(), paints + 1);
    EXPECT_EQ(bar->Caption(), "[3]  Cam 10:00:02");
}

// A running search defers its status text: the captions written meanwhile are painted once, with
// the last of them, when the deferral ends, whether its owner ends it or its interval runs out.
TEST_F(TitleBarTest, DeferredCaptionsArePaintedOnceWhenTheDeferralEnds)
{
    constexpr int AnHour = 3600 * 1000;
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    Settle();
    const int paints = bar->PaintCount();
    bar->CaptionDeferral().Defer(AnHour);
    for (const char* caption : {"[1]  Cam 10:00:00", "[2]  Cam 10:00:01", "[3]  Cam 10:00:02"})
        bar->SetCaption(caption);
    Settle();
    EXPECT_EQ(bar->PaintCount(), paints);
    EXPECT_TRUE(bar->CaptionDeferral().OutOfDate());
    bar->CaptionDeferral().End();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->PaintCount() > paints; }));
    Settle();
    EXPECT_EQ(bar->PaintCount(), paints + 1);
    EXPECT_EQ(bar->Caption(), "[3]  Cam 10:00:02");
    // Nothing changed meanwhile: nothing to paint.
    bar->CaptionDeferral().Defer(AnHour);
    bar->SetCaption("[3]  Cam 10:00:02");
    bar->CaptionDeferral().End();
    Settle();
    EXPECT_EQ(bar->PaintCount(), paints + 1);
    // A deferral left running ends with its interval.
    bar->CaptionDeferral().Defer(1);
    bar->SetCaption("[4]  Cam 10:00:03");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->PaintCount() > paints + 1; }));
    EXPECT_FALSE(bar->CaptionDeferral().Deferred());
}

// The status line takes a caption for every image the player shows: a bar with a colour fills all
// of itself, so only the bar is painted again, never what lies beneath it; one without a colour
// lets the window show through.
TEST(TitleBarPaint, ANewCaptionRepaintsTheBarAloneNotWhatLiesBeneath)
{
    class TCountingHost : public QWidget
    {
    public:
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent*) override { ++paints; }
    };
    struct TCase
    {
        const char* look;
        int border;
        std::optional<TColor> colour;  // none: the bar's own default, as the status line has it
        bool beneathPainted;
    } cases[] = {{"its default colour", 0, std::nullopt, false},
                 {"bordered", 2, clBlack, false},
                 {"no colour", 1, clNone, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.look);
        TCountingHost host;
        host.resize(300, 60);
        auto* bar = new TCustomTitleBar(&host, "StatusLine");
        bar->Widget()->setGeometry(10, 20, 240, 20);
        bar->SetBorderWidth(c.border);
        if (c.colour)
            bar->SetColor(*c.colour);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        qvtest::WaitUntilStill([&] { return host.paints + bar->PaintCount(); });
        const int hostPaints = host.paints;
        for (const char* caption : {"[1]  Cam 10:00:00", "[2]  Cam 10:00:01", "[3]  Cam 10:00:02"}) {
            const int barPaints = bar->PaintCount();
            bar->SetCaption(caption);
            ASSERT_TRUE(QTest::qWaitFor([&] { return bar->PaintCount() > barPaints; })) << caption;
        }
        EXPECT_EQ(host.paints > hostPaints, c.beneathPainted);
    }
}

// The bar keeps the widths of the texts it measured and leaves out the elision when a kept width
// shows that the caption fits. Each caption paints exactly as when it was measured and elided
// afresh for every paint: texts that fit, fit to the pixel or are a pixel or far too wide, left and
// centred, texts that shape in their own way, and a change of font, which is measured anew.
TEST_F(TitleBarTest, KeptWidthsPaintEveryCaptionAsMeasuringItAfreshDid)
{
    // What a paint drew when it measured and elided the caption itself: the bar without a caption,
    // then the caption in the shadow's colour a pixel down and right, and in the font's colour.
    const auto measuredAfresh = [this] {
        const std::string caption = bar->Caption();
        bar->SetCaption("");
        QImage image = Render();
        bar->SetCaption(caption);
        const QString text = QString::fromStdString(caption);
        const QFont font = bar->Widget()->font();
        const QFontMetrics metrics(font);
        const int w = bar->Width(), tw = metrics.horizontalAdvance(text), th = metrics.height();
        const int x = std::max(bar->Alignment() == TTitleAlignment::taCenter ? (w - tw) / 2 : bar->CaptionOffset(), 0);
        const int y = (bar->Height() - th) / 2;
        const QString shown = metrics.elidedText(text, Qt::ElideRight, w - x);
        QPainter painter(&image);
        painter.setFont(font);
        for (const auto& [dx, colour] : {std::pair{1, bar->TextShadow()}, std::pair{0, bar->Font().Color}}) {
            painter.setPen(ColorToQt(colour));
            painter.drawText(QRect(x + dx, y + dx, w - x, th), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                             shown);
        }
        return image;
    };
    // Texts around the room of a left-aligned caption, 240 - 4 pixels: from a few pixels short to a
    // few over, narrow letters and wide ones in turn.
    const int room = bar->Width() - bar->CaptionOffset();
    const auto width = [this](const std::string& text) {
        return QFontMetrics(bar->Widget()->font()).horizontalAdvance(QString::fromStdString(text));
    };
    std::vector<std::string> captions;
    const std::string letters = "i0l.W1";
    for (std::string text = "[1]  Cam "; width(text) <= room + 8; text += letters[text.size() % letters.size()])
        if (width(text) >= room - 8)
            captions.push_back(text);
    ASSERT_GE(captions.size(), 2u) << width("[1]  Cam ") << " " << room;
    for (const char* text : {"[12]  Front_Door Tue, 3 May 2011 [2:05:09:042 PM]", "Fish & Chips\tat 5", "Caf\xc3\xa9 \xc3\x85ngstr\xc3\xb6m",
                             "short\xc2\x9clonger variant", "", "a caption far too long for the bar it is written on, again and again"})
        captions.push_back(text);
    for (const int pointSize : {0, 14}) {
        if (pointSize) {
            QFont larger = bar->Widget()->font();
            larger.setPointSize(pointSize);
            bar->Widget()->setFont(larger);
        }
        for (const TTitleAlignment alignment : {TTitleAlignment::taLeftJustify, TTitleAlignment::taCenter}) {
            bar->SetAlignment(alignment);
            for (const std::string& caption : captions) {
                SCOPED_TRACE(caption + " at " + std::to_string(pointSize) + " points, aligned " +
                             std::to_string(static_cast<int>(alignment)));
                bar->SetCaption(caption);
                const QImage kept = Render();
                EXPECT_TRUE(kept == Render()) << "a second paint, from the kept width";
                EXPECT_TRUE(kept == measuredAfresh());
                EXPECT_EQ(TextAdvance(bar->Widget()->font(), QString::fromStdString(caption)),
                          QFontMetrics(bar->Widget()->font()).horizontalAdvance(QString::fromStdString(caption)));
            }
        }
    }
}

TEST_F(TitleBarTest, AutoSizeFollowsTheCaption)
{
    bar->SetBorderWidth(2);
    bar->SetAutoSize(true);
    EXPECT_EQ(bar->Width(), 2 * 4 + 2 * 2 + 1) << "an empty caption leaves the offsets and borders";
    bar->SetAlignment(TTitleAlignment::taCenter);
    bar->CalcMetrics();
    EXPECT_EQ(bar->Width(), 2 * 2 + 1);
    bar->SetCaption("Quorvane");
    bar->CalcMetrics();
    EXPECT_GT(bar->Width(), 2 * 2 + 1 + 20);
}

// ---- Canvas frame ----

TEST(CanvasFrameZones, ZonesFollowTheEdgesAndCorners)
{
    // A 200 x 100 frame with grips 10 long.
    struct TCase
    {
        int x, y, zone;
    } cases[] = {
        {50, 50, -1}, {11, 11, -1}, {10, 50, -2}, {0, 50, 0}, {9, 10, 0}, {0, 0, 1}, {9, 9, 1},
        {100, 0, 2}, {190, 9, 3}, {199, 0, 3}, {195, 50, 4}, {199, 99, 5}, {100, 95, 6}, {10, 95, 6},
        {9, 95, 7}, {0, 99, 7},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FrameZone(c.x, c.y, 200, 100, 10), c.zone) << c.x << ", " << c.y;
}

TEST(CanvasFrameDrag, EdgesJumpToTheCursorUnlessTheMinimumStopsThem)
{
    const QRect start(100, 100, 200, 150);  // right 300, bottom 250
    struct TCase
    {
        const char* why;
        int zone;
        QPoint cursor;
        QRect after;
    } cases[] = {
        {"left edge out", 0, {80, 0}, {80, 100, 220, 150}},
        {"left edge in past the minimum stays", 0, {260, 0}, start},
        {"right edge", 4, {350, 0}, {100, 100, 250, 150}},
        {"bottom edge", 6, {0, 300}, {100, 100, 200, 200}},
        {"top-left corner: the width is at its minimum, the top still moves", 1, {270, 90}, {100, 90, 200, 160}},
        {"bottom-right corner", 5, {320, 260}, {100, 100, 220, 160}},
        {"top-right corner", 3, {310, 120}, {100, 120, 210, 130}},
        {"bottom-left corner", 7, {90, 240}, {90, 100, 210, 140}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DraggedBounds(c.zone, start, start, c.cursor, 50, 50), c.after) << c.why;
}

class CanvasFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->setGeometry(100, 100, 200, 150);
        frame = new TCustomCanvasFrame(window.get(), "FormPanel");
        frame->Widget()->setGeometry(0, 0, 200, 150);
    }
    std::unique_ptr<QWidget> window;
    TCustomCanvasFrame* frame = nullptr;
};

TEST_F(CanvasFrameTest, SetterRules)
{
    frame->SetFrameWidth(5);
    frame->SetOuterFrameWidth(3);
    frame->SetHandleFrameWidth(2);
    EXPECT_EQ(frame->OuterFrameWidth(), 3);
    EXPECT_EQ(frame->HandleFrameWidth(), 2);
    frame->SetFrameWidth(3);
    EXPECT_EQ(frame->OuterFrameWidth(), 1) << "3 is below 3 + 1";
    EXPECT_EQ(frame->InnerFrameWidth(), 1);
    EXPECT_EQ(frame->HandleFrameWidth(), 1) << "3 is below 2 x 2";
    EXPECT_EQ(frame->HandleLength(), 10);
    frame->SetHandleLength(2);
    EXPECT_EQ(frame->HandleLength(), 10) << "below the frame width";
    frame->SetFrameWidth(12);
    EXPECT_EQ(frame->HandleLength(), 12);
    frame->SetMinWidth(30);
    frame->SetMinWidth(0);
    EXPECT_EQ(frame->MinWidth(), 30) << "cannot go back to 0";
    frame->SetFrameBoundsWidth(0);
    EXPECT_EQ(window->width(), 200);
    frame->SetFrameBoundsWidth(150);
    EXPECT_EQ(window->width(), 150);
}

TEST_F(CanvasFrameTest, ADragKeepsItsZoneAndNeverTurnsTheWindowInsideOut)
{
    QPoint cursor(300, 150);
    frame->CursorPos = [&] { return cursor; };
    frame->DoMouseMove(199, 75);  // right edge
    EXPECT_EQ(frame->Zone(), 4);
    frame->DoMouseDown(TMouseButton::mbLeft, 199, 75);
    cursor = QPoint(350, 150);
    frame->DoMouseMove(100, 75);  // over the inside: the drag keeps its zone
    EXPECT_EQ(frame->Zone(), 4);
    EXPECT_EQ(window->width(), 250);
    cursor = QPoint(95, 150);  // left of the window's left edge
    frame->DoMouseMove(100, 75);
    EXPECT_EQ(window->width(), 250) << "narrower than twice the band is refused";
    cursor = QPoint(110, 150);
    frame->DoMouseMove(100, 75);
    EXPECT_EQ(window->width(), 10);
    frame->DoMouseUp();
    EXPECT_FALSE(frame->Dragging());
    frame->SetAllowResize(false);
    EXPECT_FALSE(frame->OnMouseMove);
}

TEST_F(CanvasFrameTest, TheBandOutlinesAndGripsArePainted)
{
    frame->SetColor(clWhite);
    QImage image(200, 150, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        frame->PaintOn(painter);
    }
    EXPECT_EQ(At(image, 0, 75), clBlack) << "outer outline";
    EXPECT_EQ(At(image, 2, 75), 8421504) << "the band";
    EXPECT_EQ(At(image, 4, 75), clBlack) << "inner outline";
    EXPECT_EQ(At(image, 5, 75), clWhite) << "inside the band";
    EXPECT_EQ(At(image, 199, 75), clBlack);
    EXPECT_EQ(At(image, 196, 75), 8421504);
    EXPECT_EQ(At(image, 2, 2), clSilver) << "top-left grip";
    EXPECT_EQ(At(image, 197, 147), clSilver) << "bottom-right grip";
    EXPECT_EQ(At(image, 9, 2), clBlack) << "the grip's outline";
    frame->SetAllowResize(false);
    {
        QPainter painter(&image);
        frame->PaintOn(painter);
    }
    EXPECT_EQ(At(image, 2, 2), 8421504) << "no grips without resizing";
}

} // namespace
