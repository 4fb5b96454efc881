#include "toolkit/form.h"
#include "toolkit/track_bar.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TPaintCounter : public QObject
{
public:
    int paints = 0;
    bool grabbing = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !grabbing)
            ++paints;
        return false;
    }
};

}  // namespace

// A new position is painted only when it moves the handle; what the screen shows is then still,
// after every position, what painting the bar afresh gives. Positions come one by one, in runs
// that move the handle by less than a pixel, jump, step back and change the range between them.
TEST(TrackBar, TheScreenShowsEveryPositionAsAFreshPaintDoes)
{
    struct TCase
    {
        std::string name;
        int max;
        int width;
        std::vector<int> positions;
        // The most paints the positions may cost: far fewer than positions where the handle
        // moves by less than a pixel a step.
        int mostPaints;
    };
    std::vector<int> longRun;
    for (int p = 99000; p < 99400; ++p)
        longRun.push_back(p);
    std::vector<int> walk;
    for (int p = 0; p < 120; ++p)
        walk.push_back(p % 2 == 0 ? p * 8 : p * 8 - 13);
    walk.insert(walk.end(), {999, 0, 500, 500, 499, 501});
    const std::vector<TCase> cases = {
        {"a long recording", 99999, 320, longRun, 12},
        {"1000 images, back and forth", 999, 640, walk, 200},
        {"few images", 9, 300, {0, 1, 2, 9, 8, 0}, 6},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form(nullptr, "Form");
        form.SetBounds(0, 0, c.width + 40, 80);
        auto* track = new TTrackBar(&form, "Track");
        track->SetBounds(20, 20, c.width, 32);
        track->SetRange(0, c.max);
        track->SetFrequency(c.max / 10 + 1);
        form.Show();
        QWidget* bar = track->Widget();
        ASSERT_TRUE(QTest::qWaitForWindowActive(bar->window()));
        // Painted as the bar is now: showing a window changes its look once more as it becomes
        // the active one.
        bar->update();
        QApplication::processEvents();
        TPaintCounter counter;
        bar->installEventFilter(&counter);
        const auto screen = [&] {
            const QRect area(bar->mapToGlobal(QPoint(0, 0)), bar->size());
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // A fresh paint into a picture of its own, not counted as a paint of the screen.
        const auto fresh = [&] {
            counter.grabbing = true;
            const QImage picture = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
            counter.grabbing = false;
            return picture;
        };
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            track->SetPosition(c.positions[i]);
            QApplication::processEvents();
            const QImage shown = screen();
            const QImage painted = fresh();
            ASSERT_EQ(shown.size(), painted.size());
            ASSERT_TRUE(shown == painted) << "position " << c.positions[i] << " (step " << i << ")";
        }
        EXPECT_LE(counter.paints, c.mostPaints);
        // A new range moves the handle without a new position: painted at once.
        track->SetRange(0, c.max / 2 + 1);
        QApplication::processEvents();
        EXPECT_TRUE(screen() == fresh());
        bar->removeEventFilter(&counter);
    }
}
