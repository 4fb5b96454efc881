// The help-authoring window on the real main window with its engine, offscreen: the files it
// writes byte for byte, the selection and its handles, the popup and page tabs' edge cases, names
// that would lead out of the help folder, and the round trip through the help viewer.
#include "engine/engine_fixture.h"
#include "gui_actions.h"
#include "test_support.h"

#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/edit.h"
#include "toolkit/memo.h"
#include "toolkit/page_control.h"
#include "toolkit/radio_button.h"
#include "toolkit/up_down.h"
#include "ui/controls/help_browser.h"
#include "ui/windows/help_form.h"
#include "ui/windows/screen_shot_form.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QMimeData>
#include <QProcess>
#include <QTabBar>
#include <QMouseEvent>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TSel = TScreenShotForm::TSelection;

// The lines of a file written with CR LF after each; last tells whether the last has one too.
std::vector<std::string> CrLfLines(const std::string& text, bool& last)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    last = start == text.size();
    if (!last)
        lines.push_back(text.substr(start));
    return lines;
}

// Keeps a file from being deleted while it lives: its folder read-only, and, since that does not
// stop root, the file immutable too. Ready() is false where neither can be had.
class TUndeletable
{
public:
    TUndeletable(std::string folder, std::string file) : folder_(std::move(folder)), file_(std::move(file))
    {
        ::chmod(folder_.c_str(), 0500);
        if (::access(folder_.c_str(), W_OK) == 0)
            immutable_ = SetImmutable(true);
    }
    ~TUndeletable()
    {
        if (immutable_)
            SetImmutable(false);
        ::chmod(folder_.c_str(), 0700);
    }
    bool Ready() const { return immutable_ || ::access(folder_.c_str(), W_OK) != 0; }

private:
    bool SetImmutable(bool on) const
    {
        const int fd = ::open(file_.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::string folder_;
    std::string file_;
    bool immutable_ = false;
};

// Encoded picture bytes of a small green picture.
QByteArray Encoded(const char* format, QSize size = QSize(100, 50))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void Put32(QByteArray& bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Runs one test of this suite again in a child at scale 2; it passes there.
void PassesAtScaleTwo(const std::string& test)
{
    QProcess run;
    QProcessEnvironment environment = qvtest::ChildRunEnvironment();
    environment.insert("QT_SCALE_FACTOR", "2");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QString::fromStdString("--gtest_filter=" + test)});
    ASSERT_TRUE(run.waitForFinished(300000)) << "the run at scale 2 hung";
    const std::string output = run.readAll().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

class ScreenShotFormTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        help = folders.data.File("Help/");
        for (const char* folder : {"Popups/images", "images"})
            fs::create_directories(help + folder);
        // Beside the data folder, named after it: the suites' temporary folders share one parent.
        sentinelName = "sentinel-" + fs::path(folders.data.Path()).lexically_normal().parent_path().filename().string();
        sentinel = folders.data.File("../" + sentinelName + "/");
        fs::create_directories(sentinel);
        qvtest::WriteFile(sentinel + "keep.html", "sentinel");
        engine->HelpAuthoring = true;
        // The author picks controls on the shown main window.
        form->Widget()->resize(800, 600);
        form->Widget()->move(0, 0);
        form->Show();
        QApplication::processEvents();
        TScreenShotForm::SetWorkAreaForTesting(QRect(0, 0, 1920, 1080));
        THelpForm::SetWorkAreaForTesting(QRect(0, 0, 1920, 1080));
        author = form->HelpWindow()->AuthoringWindow();
    }
    void TearDown() override
    {
        if (author->Widget()->isVisible())
            author->Hide();
        TScreenShotForm::SetWorkAreaForTesting(QRect());
        THelpForm::SetWorkAreaForTesting(QRect());
        std::error_code error;
        EXPECT_EQ(qvtest::ReadFile(sentinel + "keep.html"), "sentinel");
        EXPECT_EQ(std::distance(fs::directory_iterator(sentinel), fs::directory_iterator()), 1);
        fs::remove_all(sentinel, error);
        EngineTest::TearDown();
    }
    // Opens the window for a control as a context-help click would.
    void OpenFor(TControl* control)
    {
        author->Initialised = false;
        author->HelpControl = control;
        author->PopupFileName = help + "Popups/" + control->Name() + ".html";
        author->Show();
        QApplication::processEvents();
    }
    std::string Read(const std::string& relative) { return qvtest::ReadFile(help + relative); }

    std::string help;
    std::string sentinelName;
    std::string sentinel;
    TScreenShotForm* author = nullptr;
};

// ---- Formats ----

const char* const Head[] = {
    " <html>",
    "  <head>",
    "   <meta http-equiv=\"expires\" content=\"0\">",
    "   <title>Start</title>",
    "   <script type=\"text/javascript\" src=\"./js/GetMetrics.js\"></script>",
    "  </head>",
    "  <body id=\"idBody\" onload=\"loadContent();\" contentHeight=\"\" contentWidth=\"\" style=\"margin: 0px; overflow: "
    "visible;\">",
    "   <table id=\"popupTable\" cellpadding=\"0\" cellspacing=\"3px\" border=\"0\" bordercolor=\"\" style=\"padding: "
    "0px; font-family: MS Sans Serif, verdana,arial,helvetica; font-size: 12px; color: #003675; background-color: "
    "#FFFFE7;\">",
};

TEST(ScreenShotFormat, ThePopupLayoutsAreWrittenLineByLineWithCrLfAfterEveryLine)
{
    const std::string image = "<!--IMAGE--><img src=\"./images/Start.jpg\" border=\"0\"/><!--/IMAGE--></td>";
    struct Case
    {
        TScreenShotForm::TLayout layout;
        bool marker;
        std::vector<std::string> rows;
    };
    const std::vector<std::string> text = {"<!--TEXT-->", "one<br>", "two", "<!--/TEXT-->"};
    const auto with = [&](std::vector<std::string> before, std::vector<std::string> after) {
        before.insert(before.end(), text.begin(), text.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    const Case cases[] = {
        {TScreenShotForm::TLayout::Beside, true,
         with({"    <tr>", "     <td valign=\"top\"><!--SAVE-->" + image,
               "     <td nowrap style=\"border-left: 1px solid #0A246A; padding: 0px 3px 0px 5px; padding: 0px 3px 0px "
               "3px;\">"},
              {"     </td>", "    </tr>"})},
        {TScreenShotForm::TLayout::Below, false,
         with({"    <tr>", "     <td align=\"center\" valign=\"top\">" + image, "    </tr>", "    <tr>",
               "     <td nowrap style=\"border-top: 1px solid #0A246A; padding: 0px 3px 0px 3px;\">"},
              {"     </td>", "    </tr>"})},
        {TScreenShotForm::TLayout::Above, true,
         with({"    <tr>", "     <td nowrap style=\"border-bottom: 1px solid #0A246A; padding: 0px 3px 0px 3px;\">"},
              {"     </td>", "    </tr>", "    <tr>", "     <td align=\"center\" valign=\"top\"><!--SAVE-->" + image,
               "    </tr>"})},
        {TScreenShotForm::TLayout::Above, false,
         with({"    <tr>", "     <td nowrap style=\"border-bottom: 1px solid #0A246A; padding: 0px 3px 0px 3px;\">"},
              {"     </td>", "    </tr>", "    <tr>", "     <td align=\"center\" valign=\"top\">" + image, "    </tr>"})},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected(std::begin(Head), std::end(Head));
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        for (const char* tail : {"   </table>", "  </body>", " </html>"})
            expected.push_back(tail);
        bool lastEnds = false;
        const std::string page = TScreenShotForm::PopupPage("Start", c.marker, "Start.jpg", "one<br>\r\ntwo", c.layout);
        EXPECT_EQ(CrLfLines(page, lastEnds), expected) << static_cast<int>(c.layout) << c.marker;
        EXPECT_TRUE(lastEnds);
    }
}

TEST(ScreenShotFormat, TheHelpPageHasSixtyOneLinesAndNoFinalLineEnd)
{
    const std::string areas = TScreenShotForm::AreaLine({1, 2, 30, 40}, "Start", "StartStopButton", true) +
                              TScreenShotForm::AreaLine({50, 60, 70, 80}, "Exit", "ExitButton", true);
    const std::string page = TScreenShotForm::HelpPage("Camera Page", "First line\r\nSecond line", "CameraPage", areas);
    bool lastEnds = true;
    const std::vector<std::string> lines = CrLfLines(page, lastEnds);
    EXPECT_FALSE(lastEnds);
    // The 61 lines of the format, the text's two lines and the areas' line ends adding four.
    ASSERT_EQ(lines.size(), 65u);
    EXPECT_EQ(lines[0], "<html>");
    EXPECT_EQ(lines[2], "  <title>Camera Page</title>");
    EXPECT_EQ(lines[28], "      <table cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td "
                         "class=\"pagetitle\">Camera Page</td></tr></table>");
    EXPECT_EQ(lines[41], "   <div id=\"pagecontent\">");
    EXPECT_EQ(lines[42], "First line");
    EXPECT_EQ(lines[43], "Second line");
    EXPECT_EQ(lines[44], "");
    EXPECT_EQ(lines[45], "   </div>");
    EXPECT_EQ(lines[52], "      <img src=\"./images/CameraPage.jpg\" alt=\"\" usemap=\"#CameraPage\" border=\"0\"/>");
    EXPECT_EQ(lines[58], "    <map id=\"CameraPage\" name=\"CameraPage\">     <area shape=\"rect\" alt=\"\" href=\"\" "
                         "coords=\"1,2,30,40\" title=\"Start\" onClick=\"return showPopup(event, "
                         "'StartStopButton.html')\"/>");
    EXPECT_EQ(lines[59], "     <area shape=\"rect\" alt=\"\" href=\"\" coords=\"50,60,70,80\" title=\"Exit\" "
                         "onClick=\"return showPopup(event, 'ExitButton.html')\"/>");
    EXPECT_EQ(lines[60], "</map>");
    EXPECT_EQ(lines[64], "</html>");
    // Without text or areas: the 61 lines of the format, the map on one line.
    const std::vector<std::string> bare = CrLfLines(TScreenShotForm::HelpPage("T", "", "B", ""), lastEnds);
    EXPECT_EQ(bare.size(), 61u) << "one empty line after no text";
}

// ---- Selection ----

TEST_F(ScreenShotFormTest, TheHandleZonesAreTestedInOrderWithTheLeftMiddleOneShifted)
{
    author->Selection = {100, 100, 200, 160};  // mX 150, mY 130
    struct Case
    {
        int x, y, handle;
        const char* why;
    };
    const Case cases[] = {
        {97, 97, 1, "top-left corner"},       {103, 103, 1, "top-left inner edge"},
        {97, 156, 7, "bottom-left top edge"}, {103, 162, 7, "bottom-left bottom edge"},
        {196, 97, 3, "top-right"},            {202, 162, 5, "bottom-right"},
        {150, 100, 2, "top-middle"},          {200, 127, 4, "right-middle 3 above"},
        {200, 133, 4, "right-middle 3 below"}, {200, 134, 0, "right-middle 4 below"},
        {150, 160, 6, "bottom-middle"},       {100, 128, 8, "left-middle 2 above"},
        {100, 127, 0, "left-middle 3 above"}, {100, 134, 8, "left-middle 4 below"},
        {100, 135, 0, "left-middle 5 below"}, {150, 130, 0, "inside"},
        {96, 100, 0, "left of the corner"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(author->HandleAt(c.x, c.y), c.handle) << c.why;
}

TEST_F(ScreenShotFormTest, TheFrameIsEightPiecesAndEightHandlesAndDrawnTwiceIsGone)
{
    author->SourceBitmap = QImage(300, 200, QImage::Format_RGB32);
    author->SourceBitmap.fill(Qt::black);
    author->FromClipboardButtonClick(nullptr);  // nothing on the clipboard: no change
    QApplication::clipboard()->setImage(author->SourceBitmap);
    author->FromClipboardButtonClick(nullptr);
    ASSERT_EQ(author->Picture().size(), QSize(300, 200));
    author->Selection = {100, 100, 200, 160};
    author->SelectionDrawn = false;
    ASSERT_TRUE(author->DrawSelection(true));
    const QImage drawn = author->Rendered();
    const auto white = [&](int x, int y) { return (drawn.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF; };
    struct Case
    {
        int x, y;
        bool on;
        const char* why;
    };
    const Case cases[] = {
        {104, 100, true, "top piece starts at L+4"},    {146, 100, true, "top piece to mX-3 exclusive"},
        {147, 100, true, "top-middle handle side"},     {154, 100, true, "second top piece at mX+4"},
        {195, 100, true, "second top piece to R-4"},    {199, 104, true, "right piece at R-1"},
        {199, 126, true, "right piece to mY-3"},        {195, 159, true, "bottom piece from R-5 at B-1"},
        {100, 155, true, "left piece from B-5"},        {97, 97, true, "top-left handle corner"},
        {103, 103, true, "top-left handle far corner"}, {100, 100, false, "inside the top-left handle"},
        {150, 130, false, "middle of the selection"},   {202, 162, true, "bottom-right handle far corner"},
        {203, 163, false, "past the bottom-right handle"}, {196, 127, true, "right-middle handle"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(white(c.x, c.y), c.on) << c.why << " (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(author->StartXEdit->Text(), "100");
    EXPECT_EQ(author->EndYEdit->Text(), "160");
    ASSERT_TRUE(author->DrawSelection(false));
    EXPECT_EQ(author->Rendered(), author->Picture().convertToFormat(QImage::Format_RGB32));
}

TEST_F(ScreenShotFormTest, DragsAreStoredNormalisedClampedAndEndedOutside)
{
    QImage black(300, 200, QImage::Format_RGB32);
    black.fill(Qt::black);
    QApplication::clipboard()->setImage(black);
    author->FromClipboardButtonClick(nullptr);
    const auto drag = [&](QPoint from, QPoint to, QPoint release) {
        author->FormImageMouseDown(nullptr, TMouseButton::mbLeft, ssLeft, from.x(), from.y());
        author->FormImageMouseMove(nullptr, ssLeft, to.x(), to.y());
        author->FormImageMouseUp(nullptr, TMouseButton::mbLeft, 0, release.x(), release.y());
    };
    author->FormImageDblClick(nullptr);
    author->DrawSelection(false);
    author->Selection = TSel();
    struct Case
    {
        QPoint from, to, release;
        TSel expected;
        const char* why;
    };
    const Case cases[] = {
        {{250, 150}, {50, 20}, {50, 20}, {50, 20, 250, 150}, "right to left, bottom to top"},
        {{10, 10}, {900, 900}, {900, 900}, {10, 10, 300, 200}, "past the edges: clamped"},
        {{20, 30}, {-50, -60}, {-50, -60}, {0, 0, 20, 30}, "released outside at the top left"},
    };
    for (const Case& c : cases) {
        if (author->SelectionDrawn)
            author->DrawSelection(false);
        author->Selection = TSel();
        drag(c.from, c.to, c.release);
        EXPECT_EQ(author->Selection.Left, c.expected.Left) << c.why;
        EXPECT_EQ(author->Selection.Top, c.expected.Top) << c.why;
        EXPECT_EQ(author->Selection.Right, c.expected.Right) << c.why;
        EXPECT_EQ(author->Selection.Bottom, c.expected.Bottom) << c.why;
        EXPECT_TRUE(author->SelectionDrawn) << c.why;
        EXPECT_EQ(author->DragHandle, 0);
    }
}

TEST_F(ScreenShotFormTest, GrabbingAMiddleHandleMovesOnlyItsEdge)
{
    QImage black(300, 200, QImage::Format_RGB32);
    black.fill(Qt::black);
    QApplication::clipboard()->setImage(black);
    author->FromClipboardButtonClick(nullptr);
    struct Case
    {
        QPoint grab;
        QPoint to;
        TSel expected;
        const char* why;
    };
    const Case cases[] = {
        {{150, 160}, {170, 190}, {100, 100, 200, 190}, "bottom-middle: only Bottom"},
        {{150, 100}, {170, 50}, {100, 50, 200, 160}, "top-middle: only the top edge"},
        {{200, 130}, {250, 10}, {100, 100, 250, 160}, "right-middle: only Right"},
        {{100, 130}, {40, 190}, {40, 100, 200, 160}, "left-middle: only the left edge"},
        {{200, 160}, {260, 180}, {100, 100, 260, 180}, "bottom-right: both"},
    };
    for (const Case& c : cases) {
        if (author->SelectionDrawn)
            author->DrawSelection(false);
        author->Selection = {100, 100, 200, 160};
        author->DrawSelection(true);
        author->FormImageMouseDown(nullptr, TMouseButton::mbLeft, ssLeft, c.grab.x(), c.grab.y());
        author->FormImageMouseMove(nullptr, ssLeft, c.to.x(), c.to.y());
        author->FormImageMouseUp(nullptr, TMouseButton::mbLeft, 0, c.to.x(), c.to.y());
        EXPECT_EQ((std::vector<int>{author->Selection.Left, author->Selection.Top, author->Selection.Right,
                                    author->Selection.Bottom}),
                  (std::vector<int>{c.expected.Left, c.expected.Top, c.expected.Right, c.expected.Bottom}))
            << c.why;
    }
}

TEST_F(ScreenShotFormTest, TypedAndSteppedCoordinates)
{
    OpenFor(form->StartStopButton);
    author->FormImageDblClick(nullptr);
    if (author->SelectionDrawn)
        author->DrawSelection(false);
    author->Selection = {100, 100, 200, 160};
    author->DrawSelection(true);
    // A Top typed below Bottom swaps the two.
    author->StartYEdit->SetText("180");
    EXPECT_EQ(author->Selection.Top, 160);
    EXPECT_EQ(author->Selection.Bottom, 180);
    EXPECT_EQ(author->StartYEdit->Text(), "160");
    // Equal to Bottom: no selection, the boxes empty.
    author->StartYEdit->SetText("180");
    EXPECT_EQ(author->StartXEdit->Text(), "");
    EXPECT_EQ(author->EndYEdit->Text(), "");
    // The arrows never let Top reach Bottom.
    author->Selection = {100, 100, 200, 101};
    author->SelectionDrawn = false;
    author->DrawSelection(true);
    author->StartYUpDown->Click(TUDBtnType::btNext);
    EXPECT_EQ(author->Selection.Top, 100);
    EXPECT_EQ(author->StartYUpDown->Position(), 100);
    author->StartYUpDown->Click(TUDBtnType::btPrev);
    EXPECT_EQ(author->Selection.Top, 99);
    char letter = 'a';
    author->XYEditKeyPress(nullptr, letter);
    EXPECT_EQ(letter, 0);
}

TEST_F(ScreenShotFormTest, ToClipboardWithoutASelectionCopiesAllAndWithoutAPictureNothing)
{
    author->ToClipboardButtonClick(nullptr);
    QApplication::clipboard()->setText("unchanged");
    author->ToClipboardButtonClick(nullptr);
    EXPECT_EQ(QApplication::clipboard()->text(), "unchanged");
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QApplication::clipboard()->setImage(picture);
    author->FromClipboardButtonClick(nullptr);
    author->DrawSelection(false);
    author->Selection = TSel();
    author->ToClipboardButtonClick(nullptr);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(120, 80));
    EXPECT_EQ(author->Selection.Right, -1);
    EXPECT_EQ(author->StartXEdit->Text(), "");
}

TEST_F(ScreenShotFormTest, ClipboardPicturesAreDecodedHereAndHugeOrBrokenOnesLeaveThePicture)
{
    const QByteArray bmp = Encoded("BMP");
    QByteArray hugeBmp = bmp.left(54);
    Put32(hugeBmp, 18, 60000);
    Put32(hugeBmp, 22, 60000);
    QByteArray tallBmp = bmp;
    Put32(tallBmp, 22, 0x7FFFFFF0);  // a height of two thousand million rows over 50 rows of data
    QByteArray hugePng = Encoded("PNG");
    // IHDR's width and height, big-endian, and the chunk's CRC over its type and data again.
    const auto putBig = [&hugePng](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            hugePng[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    putBig(16, 60000);
    putBig(20, 60000);
    quint32 crc = 0xFFFFFFFF;
    for (char ch : hugePng.mid(12, 17)) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    putBig(29, ~crc);
    const QByteArray jpeg = Encoded("JPG");
    struct Case
    {
        const char* what;
        QString format;
        QByteArray bytes;
        bool loads;
    };
    const Case cases[] = {
        {"a BMP another program offers", "image/bmp", bmp, true},
        {"a PNG another program offers", "image/png", Encoded("PNG"), true},
        {"a JPEG", "image/jpeg", jpeg, true},
        {"a BMP declaring 60000 x 60000", "image/bmp", hugeBmp, false},
        {"a BMP of huge height", "image/bmp", tallBmp, false},
        {"a PNG declaring 60000 x 60000", "image/png", hugePng, false},
        {"a JPEG cut short", "image/jpeg", jpeg.left(jpeg.size() / 2), false},
        {"an empty picture", "image/png", QByteArray(), false},
        {"bytes of no picture", "image/png", QByteArray("no picture at all"), false},
    };
    for (const Case& c : cases) {
        QImage marker(10, 10, QImage::Format_RGB32);
        marker.fill(Qt::blue);
        QApplication::clipboard()->setImage(marker);
        author->FromClipboardButtonClick(nullptr);
        ASSERT_EQ(author->Picture().size(), QSize(10, 10)) << "the toolkit's own picture loads";
        auto* data = new QMimeData;
        data->setData(c.format, c.bytes);
        QApplication::clipboard()->setMimeData(data);
        const double started = qvtest::ThreadCpuSeconds();
        author->FromClipboardButtonClick(nullptr);
        EXPECT_LT(qvtest::ThreadCpuSeconds() - started, 5) << c.what;
        EXPECT_EQ(author->Picture().size(), c.loads ? QSize(100, 50) : QSize(10, 10)) << c.what;
        if (c.loads) {
            const QRgb middle = author->Picture().pixel(50, 25);
            EXPECT_TRUE(qGreen(middle) > 200 && qRed(middle) < 60 && qBlue(middle) < 60) << c.what;
        }
    }
    // A picture of this program's too large a side is refused as well.
    QImage wide(TScreenShotForm::MaxPictureSide + 1, 2, QImage::Format_RGB32);
    QApplication::clipboard()->setImage(wide);
    author->FromClipboardButtonClick(nullptr);
    EXPECT_EQ(author->Picture().size(), QSize(10, 10));
}

// ---- Screenshot, pictures, sizing ----

// Run again by the next test at QT_SCALE_FACTOR=2.
TEST_F(ScreenShotFormTest, TheScreenshotIsTheMainWindowInLogicalPixelsWithTheControlSelected)
{
    EXPECT_EQ(form->Widget()->devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
    // The button covered in a colour nothing else has, so that its place on the picture shows.
    {
        // A picture, which the window's style sheet does not repaint as it would a background.
        QLabel cover(form->StartStopButton->Widget());
        cover.setGeometry(cover.parentWidget()->rect());
        QPixmap colour(cover.size());
        colour.fill(QColor(255, 0, 255));
        cover.setPixmap(colour);
        cover.show();
        OpenFor(form->StartStopButton);
    }
    EXPECT_EQ(author->Picture().size(), form->Widget()->size());
    TSel rect;
    ASSERT_TRUE(author->ControlRect(form->StartStopButton, rect));
    const QPoint at = form->StartStopButton->Widget()->mapTo(form->Widget(), QPoint(0, 0));
    EXPECT_EQ(rect.Left, at.x());
    EXPECT_EQ(rect.Bottom, at.y() + form->StartStopButton->Widget()->height());
    EXPECT_EQ(author->StartXEdit->Text(), std::to_string(rect.Left));
    // The rectangle covers the button on the picture: a ring just inside it is the button's
    // colour, a ring just outside is not.
    const QImage& shot = author->SourceBitmap;
    const auto magenta = [&shot](int x, int y) {
        const QRgb p = shot.pixel(x, y);
        return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) > 200;
    };
    const auto ring = [&](int inset) {
        int hits = 0, all = 0;
        const QRect r = QRect(QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1)).adjusted(inset, inset, -inset, -inset);
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y : {r.top(), r.bottom()}) {
                all += 1;
                hits += shot.rect().contains(x, y) && magenta(x, y);
            }
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x : {r.left(), r.right()}) {
                all += 1;
                hits += shot.rect().contains(x, y) && magenta(x, y);
            }
        return 100 * hits / std::max(all, 1);
    };
    EXPECT_GE(ring(2), 90) << "percent of the ring inside the rectangle in the button's colour";
    EXPECT_EQ(ring(-2), 0) << "percent of the ring outside the rectangle in the button's colour";
    EXPECT_EQ(author->Caption(), " Create Help Files");
    EXPECT_EQ(author->PopupFileEdit->Text(), help + "Popups/StartStopButton.html");
    EXPECT_EQ(author->ImageFileEdit->Text(), help + "Popups/images/StartStopButton.jpg");
}

TEST(ScreenShotFormScale, TheScreenshotAtScaleTwoIsInLogicalPixelsWithTheControlCovered)
{
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2")
        GTEST_SKIP() << "this is the run at scale 2";
    PassesAtScaleTwo("ScreenShotFormTest.TheScreenshotIsTheMainWindowInLogicalPixelsWithTheControlSelected");
}

TEST_F(ScreenShotFormTest, LoadImageTakesBmpAndJpgOnlyAndKeepsTheWindowWide)
{
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::green);
    const std::string dir = folders.data.File("pictures/");
    fs::create_directories(dir);
    ASSERT_TRUE(small.save(QString::fromStdString(dir + "a.bmp"), "BMP"));
    ASSERT_TRUE(small.save(QString::fromStdString(dir + "a.jpg"), "JPG"));
    for (const char* name : {"b.GIF", "b.gif", "b.PNG", "b.Png"})
        ASSERT_TRUE(small.save(QString::fromStdString(dir + name), "PNG"));
    fs::copy_file(dir + "a.jpg", dir + "c.JPG");
    qvtest::WriteFile(dir + "empty.jpg", "");
    std::string truncated = qvtest::ReadFile(dir + "a.jpg");
    qvtest::WriteFile(dir + "cut.jpg", truncated.substr(0, truncated.size() / 2));
    // A BMP header declaring 60000 x 60000 in a few bytes.
    std::string huge = qvtest::ReadFile(dir + "a.bmp").substr(0, 54);
    for (int i : {18, 22}) {
        huge[i] = static_cast<char>(0x60);
        huge[i + 1] = static_cast<char>(0xEA);
        huge[i + 2] = huge[i + 3] = 0;
    }
    qvtest::WriteFile(dir + "huge.bmp", huge);
    struct Case
    {
        const char* name;
        bool loads;
    };
    const Case cases[] = {{"a.bmp", true}, {"a.jpg", true}, {"c.JPG", true}, {"b.GIF", false}, {"b.gif", false},
                          {"b.PNG", false}, {"b.Png", false}, {"empty.jpg", false}, {"cut.jpg", false},
                          {"huge.bmp", false}};
    for (const Case& c : cases) {
        QImage marker(10, 10, QImage::Format_RGB32);
        marker.fill(Qt::blue);
        QApplication::clipboard()->setImage(marker);
        author->FromClipboardButtonClick(nullptr);
        author->ImageLoaded = false;
        const double started = qvtest::ThreadCpuSeconds();
        dialogs->ExpectOpenFile(true, dir + c.name);
        author->SelectImageButtonClick(author->SelectImageButton);
        EXPECT_LT(qvtest::ThreadCpuSeconds() - started, 5) << c.name;
        EXPECT_EQ(author->ImageLoaded, c.loads) << c.name;
        EXPECT_EQ(author->Picture().size(), c.loads ? QSize(100, 50) : QSize(10, 10)) << c.name;
    }
    EXPECT_EQ(author->Widget()->width(), TScreenShotForm::MinFormWidth);
    const auto calls = dialogs->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().Text, "Select Image File");
    EXPECT_EQ(calls.back().Caption, "Image Files|*.bmp;*.jpg");
}

TEST_F(ScreenShotFormTest, HidingAndShowingThePictureRestoresTheGroupsHeight)
{
    OpenFor(form->StartStopButton);
    const int before = author->ImageGroupBox->Height();
    author->ShowHideImageButtonClick(nullptr);
    EXPECT_EQ(author->ImageGroupBox->Height(), author->PanelMargin);
    EXPECT_EQ(author->ShowHideImageButton->Caption(), "Show Image");
    author->Close();
    EXPECT_EQ(author->ImageGroupBox->Height(), before) << "closing shows the picture again";
    EXPECT_EQ(author->ShowHideImageButton->Caption(), "Hide Image");
}

// ---- Help Popup ----

TEST_F(ScreenShotFormTest, APopupWithoutAPageOpensWithTheHintAndSavesItWithBreaks)
{
    form->StartStopButton->SetHint("Starts the camera\nor stops it\\nagain");
    OpenFor(form->StartStopButton);
    EXPECT_EQ(author->PopupTitleEdit->Text(), "StartStopButton");
    EXPECT_EQ(author->PopupTextMemo->Text(), "Starts the camera\r\nor stops it\r\nagain");
    author->PopupTitleEdit->SetText("Start & <Stop> \"it\" 'now'");
    author->TextBelowImageRadioButton->SetChecked(true);
    author->SaveButtonClick(nullptr);
    const std::string page = Read("Popups/StartStopButton.html");
    EXPECT_NE(page.find("<!--TEXT-->\r\nStarts the camera<br>\r\nor stops it<br>\r\nagain\r\n<!--/TEXT-->"), std::string::npos);
    EXPECT_NE(page.find("<title>Start &amp; &lt;Stop&gt; &quot;it&quot; 'now'</title>"), std::string::npos);
    EXPECT_NE(page.find("<!--SAVE--><!--IMAGE--><img src=\"./images/StartStopButton.jpg\""), std::string::npos);
    EXPECT_TRUE(fs::exists(help + "Popups/images/StartStopButton.jpg"));
    // Reopened: title, text and layout read back.
    author->Hide();
    author->PopupTitleEdit->SetText("x");
    author->TextBesideImageRadioButton->SetChecked(true);
    OpenFor(form->StartStopButton);
    EXPECT_EQ(author->PopupTitleEdit->Text(), "Start & <Stop> \"it\" 'now'");
    EXPECT_EQ(author->PopupTextMemo->Text(), "Starts the camera\r\nor stops it\r\nagain");
    EXPECT_TRUE(author->TextBelowImageRadioButton->Checked());
    EXPECT_TRUE(author->SaveImageCheckBox->Checked());
    EXPECT_FALSE(author->PopupHtmlView);
}

TEST_F(ScreenShotFormTest, PopupEdgeCases)
{
    OpenFor(form->StartStopButton);
    // "Save Image" unticked: no marker, no picture, unticked on reopening.
    author->SaveImageCheckBox->SetChecked(false);
    author->PopupTextMemo->SetText("one <br> two");
    author->SaveButtonClick(nullptr);
    std::string page = Read("Popups/StartStopButton.html");
    EXPECT_EQ(page.find("<!--SAVE-->"), std::string::npos);
    EXPECT_NE(page.find("one<br>\r\ntwo\r\n"), std::string::npos) << "a <br> typed mid-line";
    EXPECT_FALSE(fs::exists(help + "Popups/images/StartStopButton.jpg"));
    author->Hide();
    OpenFor(form->StartStopButton);
    EXPECT_FALSE(author->SaveImageCheckBox->Checked());
    // GIF and PNG names go into the page, no file is made.
    for (const char* name : {"x.gif", "x.PNG"}) {
        author->SaveImageCheckBox->SetChecked(true);
        author->ImageFileEdit->SetText(help + "Popups/images/" + name);
        author->SaveButtonClick(nullptr);
        EXPECT_NE(Read("Popups/StartStopButton.html").find(std::string("./images/") + name), std::string::npos);
        EXPECT_FALSE(fs::exists(help + "Popups/images/" + name)) << name;
    }
    // Border sides read back as layouts.
    struct Side
    {
        const char* border;
        TRadioButton* expected;
    };
    const Side sides[] = {{"top", author->TextBelowImageRadioButton},
                          {"bottom", author->TextAboveImageRadioButton},
                          {"left", author->TextBesideImageRadioButton}};
    for (const Side& s : sides) {
        qvtest::WriteFile(help + "Popups/ExitButton.html",
                          "<title>Exit</title><!--TEXT-->x<!--/TEXT--><td nowrap style=\"border-" + std::string(s.border) +
                              ": 1px\">");
        author->HelpControl = form->ExitButton;
        author->SwitchToControl();
        EXPECT_TRUE(s.expected->Checked()) << s.border;
    }
    // Save without a title refuses; Preview uses the placeholder.
    author->PopupTitleEdit->SetText("  ");
    dialogs->ExpectMessageBox(idOk, "Help File Title has not been specified.");
    author->SaveButtonClick(nullptr);
    author->PopupTitleEdit->SetText("");
    author->PreviewButtonClick(nullptr);
    EXPECT_NE(Read("Popups/Preview.html").find("<title>Enter Title Here...</title>"), std::string::npos);
    EXPECT_TRUE(fs::exists(help + "Popups/images/Preview.jpg"));
    EXPECT_TRUE(engine->ContextHelp) << "the preview is shown as a popup";
}

TEST_F(ScreenShotFormTest, PreviewWithAnExistingPictureCopiesItAndWritesOnlyThePreviewFiles)
{
    OpenFor(form->StartStopButton);
    QImage own(20, 10, QImage::Format_RGB32);
    own.fill(Qt::magenta);
    ASSERT_TRUE(own.save(QString::fromStdString(help + "Popups/images/StartStopButton.jpg"), "JPG"));
    const std::string ownBytes = Read("Popups/images/StartStopButton.jpg");
    author->PopupTitleEdit->SetText("Start");
    author->PreviewButtonClick(nullptr);
    EXPECT_EQ(Read("Popups/images/Preview.jpg"), ownBytes);
    EXPECT_FALSE(fs::exists(help + "Popups/StartStopButton.html"));
    THelpForm* viewer = form->HelpWindow();
    EXPECT_EQ(viewer->PageUrl, "file://" + help + "Popups/Preview.html");
}

TEST_F(ScreenShotFormTest, ThePopupSaveBoxesComeInOrderAndDeleteRefusesNamesOutside)
{
    OpenFor(form->StartStopButton);
    author->PopupFileEdit->SetText("Help Popup Filename...");
    dialogs->ExpectMessageBox(idOk, "Help Filename has not been specified.");
    author->SaveButtonClick(nullptr);
    author->PopupFileEdit->SetText(help + "Popups/StartStopButton.html");
    author->ImageFileEdit->SetText(" ");
    dialogs->ExpectMessageBox(idOk, "Popup Image  Filename has not been specified.");
    author->SaveButtonClick(nullptr);
    author->ImageFileEdit->SetText(help + "Popups/images/StartStopButton.jpg");
    author->PopupTitleEdit->SetText("Enter Title Here...");
    dialogs->ExpectMessageBox(idOk, "Help File Title has not been specified.");
    author->SaveButtonClick(nullptr);
    EXPECT_FALSE(fs::exists(help + "Popups/StartStopButton.html"));
    for (const auto& outside :
         {sentinel + "keep.html", help + "Popups/../../../" + sentinelName + "/keep.html",
          "../../" + sentinelName + "/keep.html"}) {
        author->PopupFileEdit->SetText(outside);
        dialogs->ExpectMessageBox(idOk, "Popup filename undefined");
        author->DeletePopupFileButtonClick(nullptr);
        author->ImageFileEdit->SetText(outside);
        dialogs->ExpectMessageBox(idOk, "Image filename undefined");
        author->DeletePopupImageButtonClick(nullptr);
        dialogs->ExpectMessageBox(idOk, "Image filename undefined");
        author->SaveImageButtonClick(nullptr);
    }
    fs::create_symlink(sentinel + "keep.html", help + "Popups/Linked.html");
    author->PopupFileEdit->SetText(help + "Popups/Linked.html");
    dialogs->ExpectMessageBox(idOk, "Popup filename undefined");
    author->DeletePopupFileButtonClick(nullptr);
    auto calls = dialogs->Calls();
    EXPECT_EQ(calls.back().Caption, "Delete Popup File Warning");
}

TEST_F(ScreenShotFormTest, AFailedDeleteIsShownAndLoggedAndTheFileStays)
{
    OpenFor(form->StartStopButton);
    struct Case
    {
        const char* folder;
        const char* name;
        std::function<void(const std::string&)> nameBox;
        std::function<void()> click;
        const char* caption;
    };
    const Case cases[] = {
        {"Popups/", "Kept.html", [&](const std::string& n) { author->PopupFileEdit->SetText(n); },
         [&] { author->DeletePopupFileButtonClick(nullptr); }, "Delete Popup File Warning"},
        {"Popups/images/", "Kept.jpg", [&](const std::string& n) { author->ImageFileEdit->SetText(n); },
         [&] { author->DeletePopupImageButtonClick(nullptr); }, "Delete Image Warning"},
        {"images/", "Kept.jpg", [&](const std::string& n) { author->MapImageFileEdit->SetText(n); },
         [&] { author->DeleteMapImageButtonClick(nullptr); }, "Delete Map Image Warning"},
        {"", "Kept.html", [&](const std::string& n) { author->MapFileComboBox->SetText(n); },
         [&] { author->DeleteMapFileButtonClick(nullptr); }, "Delete Help File Warning"},
    };
    for (const Case& c : cases) {
        const std::string file = help + c.folder + c.name;
        qvtest::WriteFile(file, "kept");
        {
            TUndeletable hold(help + c.folder, file);
            if (!hold.Ready())
                GTEST_SKIP() << "neither a read-only folder nor an immutable file keeps a file here";
            c.nameBox(c.name);
            dialogs->ExpectMessageBox(idOk, std::string("Unable to delete ") + c.name + "\r\n");
            c.click();
            EXPECT_TRUE(fs::exists(file)) << c.name;
            const auto calls = dialogs->Calls();
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back().Caption, c.caption);
            EXPECT_EQ(calls.back().Icon, TMsgIcon::Error);
            EXPECT_NE(LogText().find("Unable to delete " + file), std::string::npos) << c.caption;
        }
        // Free again, the same click deletes it without a word.
        c.nameBox(c.name);
        c.click();
        EXPECT_FALSE(fs::exists(file)) << c.name;
    }
}

TEST_F(ScreenShotFormTest, APopupWrittenHereIsShownByTheViewer)
{
    OpenFor(form->StartStopButton);
    author->PopupTitleEdit->SetText("Start & Stop");
    author->PopupTextMemo->SetText("Starts the camera.");
    author->SaveButtonClick(nullptr);
    THelpBrowser browser(nullptr, true);
    browser.SetRoot(help);
    ASSERT_TRUE(browser.Navigate("file://" + help + "Popups/StartStopButton.html"));
    EXPECT_EQ(browser.Title(), "Start & Stop");
    EXPECT_NE(browser.toPlainText().toStdString().find("Starts the camera."), std::string::npos);
}

TEST_F(ScreenShotFormTest, ContextHelpWithAuthoringOpensTheWindowForTheClickedControl)
{
    ASSERT_TRUE(engine->SetContextHelp());
    qvtest::ClickInTheMiddle(form->StartStopButton->Widget());
    QApplication::processEvents();
    ASSERT_TRUE(author->Widget()->isVisible());
    EXPECT_EQ(author->HelpControl, form->StartStopButton);
    EXPECT_EQ(author->Caption(), "StartStopButton:  Creating Context Help File");
    EXPECT_EQ(author->PopupFileName, help + "Popups/StartStopButton.html");
    EXPECT_TRUE(author->Initialised);
    EXPECT_TRUE(author->SelectionDrawn);
    TSel rect;
    ASSERT_TRUE(author->ControlRect(form->StartStopButton, rect));
    EXPECT_EQ(author->Selection.Left, rect.Left);
    EXPECT_FALSE(form->HelpWindow()->Widget()->isVisible());
    EXPECT_FALSE(engine->Running) << "the button's own action did not run";
    // Leaving context help hides the window.
    ASSERT_TRUE(engine->SetContextHelp());
    EXPECT_FALSE(author->Widget()->isVisible());
}

// Opened for a page control of a main window that fills the work area (at 200 % on 1920 x 1080
// it does), the window lies on the work area whole, its tabs and link row too: the picture's
// height pushed its bottom past the screen's edge.
TEST_F(ScreenShotFormTest, TheWindowOpenedForAPageControlLiesOnTheWorkArea)
{
    QTest::mouseClick(form->ConfigButton->Widget(), Qt::LeftButton, {}, form->ConfigButton->Widget()->rect().center());
    QApplication::processEvents();
    ASSERT_TRUE(engine->Configuring);
    engine->ShowHideConfigGroupBox(form->ConfigImagesGroupBox, true);
    const QRect areas[] = {QRect(0, 0, 1920, 1080), QRect(0, 28, 1920, 1052), QRect(0, 0, 960, 540)};
    for (const QRect& area : areas) {
        const std::string what = std::to_string(area.y()) + " " + std::to_string(area.width()) + "x" +
                                 std::to_string(area.height());
        TScreenShotForm::SetWorkAreaForTesting(area);
        form->Widget()->setGeometry(area);
        QApplication::processEvents();
        ASSERT_TRUE(engine->SetContextHelp()) << what;
        ASSERT_TRUE(engine->ContextHelp) << what;
        qvtest::ClickInTheMiddle(form->MaxImageAgeEdit->Widget());
        QApplication::processEvents();
        QWidget* window = author->Widget();
        ASSERT_TRUE(window->isVisible()) << what;
        EXPECT_EQ(author->HelpControl, form->MaxImageAgeEdit) << what;
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << what << ": the window lies at " << window->x() << "," << window->y() << " " << window->width() << "x"
            << window->height();
        for (TControl* part : std::initializer_list<TControl*>{author->ScreenshotPageControl, author->PopupTextMemo,
                                                               author->ShowLinksButton}) {
            const QRect onWindow(part->Widget()->mapTo(window, QPoint(0, 0)), part->Widget()->size());
            EXPECT_TRUE(window->rect().contains(onWindow)) << what << ": " << part->Name() << " is cut";
        }
        ASSERT_TRUE(engine->SetContextHelp()) << what;
        EXPECT_FALSE(window->isVisible()) << what;
    }
}

TEST(ScreenShotFormScale, TheWindowOpenedForAPageControlAtScaleTwoLiesOnTheWorkArea)
{
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2")
        GTEST_SKIP() << "this is the run at scale 2";
    PassesAtScaleTwo("ScreenShotFormTest.TheWindowOpenedForAPageControlLiesOnTheWorkArea");
}

// ---- Help Page ----

// A page's picture as tall as the work area (a screenshot of a main window that fills it, as at
// 200 % on 1920 x 1080) loaded by a click on Load Page: the window lies on the area with the Help
// Page tab's buttons and the link row, where the picture's height pushed them below the screen.
TEST_F(ScreenShotFormTest, TheHelpPageTabAfterLoadPageLiesOnTheWorkArea)
{
    OpenFor(form->StartStopButton);
    QWidget* window = author->Widget();
    auto* tabs = author->ScreenshotPageControl->Widget()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(author->PageSheet->PageIndex()).center());
    ASSERT_EQ(author->ScreenshotPageControl->ActivePage(), author->PageSheet);
    const QRect areas[] = {QRect(0, 0, 1920, 1080), QRect(0, 28, 1920, 1052), QRect(0, 0, 960, 540)};
    for (const QRect& area : areas) {
        const std::string what = std::to_string(area.y()) + " " + std::to_string(area.width()) + "x" +
                                 std::to_string(area.height());
        TScreenShotForm::SetWorkAreaForTesting(area);
        QImage picture(area.width(), area.height(), QImage::Format_RGB32);
        picture.fill(Qt::darkGray);
        ASSERT_TRUE(picture.save(QString::fromStdString(help + "images/CameraPage.jpg"), "JPG"));
        author->PageTitleEdit->SetText("Camera Page");
        author->MapFileComboBox->SetText("CameraPage.html");
        QWidget* load = author->LoadPageButton->Widget();
        QTest::mouseClick(load, Qt::LeftButton, {}, load->rect().center());
        QApplication::processEvents();
        ASSERT_EQ(author->Caption(), "CameraPage:  Loaded Help Page") << what;
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << what << ": the window lies at " << window->x() << "," << window->y() << " " << window->width() << "x"
            << window->height();
        for (TControl* part : std::initializer_list<TControl*>{
                 author->ScreenshotPageControl, author->LoadPageButton, author->SaveMapFileButton,
                 author->PageTextMemo, author->ShowHideImageButton, author->AddAreaButton, author->ShowLinksButton}) {
            const QRect onWindow(part->Widget()->mapTo(window, QPoint(0, 0)), part->Widget()->size());
            EXPECT_FALSE(onWindow.isEmpty()) << what << ": " << part->Name();
            EXPECT_TRUE(window->rect().contains(onWindow)) << what << ": " << part->Name() << " is cut";
        }
    }
}

TEST(ScreenShotFormScale, TheHelpPageTabAfterLoadPageAtScaleTwoLiesOnTheWorkArea)
{
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2")
        GTEST_SKIP() << "this is the run at scale 2";
    PassesAtScaleTwo("ScreenShotFormTest.TheHelpPageTabAfterLoadPageLiesOnTheWorkArea");
}


TEST_F(ScreenShotFormTest, LoadPageCreatesTheUnlistedPageAndAddLinkBuildsItsMap)
{
    OpenFor(form->StartStopButton);
    author->PageTitleEdit->SetText("Camera Page");
    author->MapFileComboBox->SetText("CameraPage.html");
    author->LoadPageButtonClick(author->LoadPageButton);
    EXPECT_TRUE(fs::exists(help + "CameraPage.html"));
    EXPECT_EQ(Read("CameraPage.html"), "") << "created empty";
    EXPECT_NE(author->PageHtml.find("<map id=\"CameraPage\" name=\"CameraPage\"></map>"), std::string::npos);
    EXPECT_EQ(author->Caption(), "CameraPage:  Loaded Help Page");
    EXPECT_EQ(author->MapImageFileEdit->Text(), "CameraPage.jpg");
    // The first link shares the map's line; added again it is not its own line, so it comes twice.
    author->PopupTitleEdit->SetText("Start");
    ASSERT_TRUE(author->SelectionDrawn) << "the control is selected on opening";
    author->AddAreaButtonClick(nullptr);
    author->AddAreaButtonClick(nullptr);
    EXPECT_EQ(author->AreaComboBox->Items(), (std::vector<std::string>{"StartStopButton", "StartStopButton"}));
    // A control with its own line has it replaced in place.
    author->AddAreaButtonClick(nullptr);
    EXPECT_EQ(author->AreaComboBox->ItemCount(), 2);
    // A look-alike name matches only itself.
    const std::string before = author->PageHtml;
    TSel rect;
    ASSERT_TRUE(author->ControlRect(form->StartStopButton, rect));
    author->PageTitleEdit->SetText("Camera & 'Page'");
    author->PageTextMemo->SetText("Line one\r\nLine two");
    author->MapFileComboBox->SetText("CameraPage.html");
    author->SaveMapFileButtonClick(nullptr);
    const std::string saved = Read("CameraPage.html");
    EXPECT_NE(saved.find("<title>Camera &amp; 'Page'</title>"), std::string::npos);
    EXPECT_NE(saved.find("class=\"pagetitle\">Camera Page</td>"), std::string::npos) << "the header keeps its title";
    EXPECT_NE(saved.find("<div id=\"pagecontent\">\r\nLine one\r\nLine two\r\n   </div>"), std::string::npos);
    // Loaded again: the title, text and links read back.
    author->PageTitleEdit->SetText("Enter Title Here...");
    author->MapFileComboBox->SetText("CameraPage.html");
    author->LoadPageButtonClick(author->LoadPageButton);
    EXPECT_EQ(author->PageTitleEdit->Text(), "Camera & 'Page'");
    EXPECT_EQ(author->PageTextMemo->Text(), "Line one\r\nLine two");
    EXPECT_EQ(author->AreaComboBox->ItemCount(), 2);
    // The viewer reads the page's map.
    const auto maps = ParseHelpMaps(saved);
    ASSERT_EQ(maps.count("CameraPage"), 1u);
    EXPECT_EQ(maps.at("CameraPage").size(), 2u);
    EXPECT_EQ(maps.at("CameraPage").front().Popup, "StartStopButton.html");
}

TEST_F(ScreenShotFormTest, SavePageWritesTheTitleAndTheContentBlockInItsSecondForm)
{
    OpenFor(form->StartStopButton);
    const std::string areas = TScreenShotForm::AreaLine({1, 2, 30, 40}, "Start", "StartStopButton", true) +
                              TScreenShotForm::AreaLine({50, 60, 70, 80}, "Exit", "ExitButton", true);
    qvtest::WriteFile(help + "CameraPage.html",
                      TScreenShotForm::HelpPage("Camera Page", "First line\r\nSecond line", "CameraPage", areas));
    author->PageTitleEdit->SetText("Camera Page");
    author->MapFileComboBox->SetText("CameraPage.html");
    author->LoadPageButtonClick(author->LoadPageButton);
    author->PageTitleEdit->SetText("  Camera & <Page>  ");
    author->PageTextMemo->SetText("  New first line\r\nNew second line  \r\n");
    author->MapFileComboBox->SetText("CameraPage.html");
    author->SaveMapFileButtonClick(nullptr);
    const std::string saved = Read("CameraPage.html");
    const std::string golden = qvtest::SourceDir() + "/tests/ui/golden/CameraPage-saved.html";
    if (std::getenv("QV_WRITE_GOLDEN"))
        qvtest::WriteFile(golden, saved);
    const std::string expected = qvtest::ReadFile(golden);
    const auto differ = std::mismatch(expected.begin(), expected.end(), saved.begin(), saved.end());
    EXPECT_TRUE(saved == expected) << "first difference at " << differ.first - expected.begin();
}

TEST_F(ScreenShotFormTest, AKillDuringSavesLeavesTheOldPageOrTheNewWholeAndTheNextStartSweepsTemporaries)
{
    const std::string copies = folders.data.File("copies/");
    fs::create_directories(copies);
    const std::string page = help + "CameraPage.html";
    const auto run = [&](const QStringList& extra) {
        auto saver = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        saver->setProcessEnvironment(environment);
        saver->start(QString::fromStdString(qvtest::HelperPath("page_saver")),
                     QStringList{QString::fromStdString(folders.data.Path()), QString::fromStdString(copies)} + extra);
        return saver;
    };
    std::mt19937 random(std::random_device{}());
    for (int kill = 0; kill < 3; ++kill) {
        auto saver = run({});
        std::string said;
        while (said.find("saving") == std::string::npos && saver->state() != QProcess::NotRunning)
            if (saver->waitForReadyRead(1000))
                said += saver->readAll().toStdString();
        ASSERT_NE(said.find("saving"), std::string::npos) << said << saver->readAllStandardError().toStdString();
        // Somewhere in the saves that follow.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
        ::kill(static_cast<pid_t>(saver->processId()), SIGKILL);
        ASSERT_TRUE(saver->waitForFinished(60000));
        const std::string now = qvtest::ReadFile(page);
        const std::string a = qvtest::ReadFile(copies + "A.html");
        const std::string b = qvtest::ReadFile(copies + "B.html");
        ASSERT_FALSE(a.empty());
        ASSERT_NE(a, b);
        EXPECT_TRUE(now == a || now == b) << "kill " << kill << ": " << now.size() << " bytes";
    }
    // What a kill before the rename leaves, and a day later the next start of the window.
    qvtest::WriteFile(help + ".CameraPage.html.Ab12Cd", "half a page");
    qvtest::WriteFile(help + ".notes.backup", "the author's own hidden file");
    qvtest::WriteFile(help + "Popups/.Young.html.Ab12Cd", "a save of another copy under way");
    for (const auto& entry : fs::directory_iterator(help))
        if (entry.path().filename().string().rfind(".CameraPage.html.", 0) == 0 ||
            entry.path().filename() == ".notes.backup")
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(24));
    auto opened = run({"open"});
    ASSERT_TRUE(opened->waitForFinished(120000));
    EXPECT_EQ(opened->exitCode(), 0) << opened->readAllStandardError().toStdString();
    std::vector<std::string> hidden;
    for (const char* folder : {"", "Popups/"})
        for (const auto& entry : fs::directory_iterator(help + folder))
            if (entry.path().filename().string()[0] == '.')
                hidden.push_back(folder + entry.path().filename().string());
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (std::vector<std::string>{".notes.backup", "Popups/.Young.html.Ab12Cd"}));
}

TEST_F(ScreenShotFormTest, RealignRewritesEveryLineAndKeepsAGoneControlsPlace)
{
    OpenFor(form->StartStopButton);
    author->PageHtml = TScreenShotForm::HelpPage(
        "T", "x", "P",
        "<area shape=\"rect\" alt=\"\" href=\"\" coords=\" 1 , 2,3 ,4 \" title=\"a\" onClick=\"return "
        "showPopup(event, 'StartStopButton.html')\"/>\r\n"
        "   <area shape=\"rect\" alt=\"\" href=\"\" coords=\"5,6,7,8\" title=\"b\" onClick=\"return showPopup(event, "
        "'GoneButton.html')\"/>\r\n");
    author->RealignAreasButtonClick(nullptr);
    TSel rect;
    ASSERT_TRUE(author->ControlRect(form->StartStopButton, rect));
    const std::string expected =
        "<map id=\"P\" name=\"P\">     <area shape=\"rect\" alt=\"\" href=\"\" coords=\"" + std::to_string(rect.Left) +
        "," + std::to_string(rect.Top) + "," + std::to_string(rect.Right) + "," + std::to_string(rect.Bottom) +
        "\" title=\"a\" onClick=\"return showPopup(event, 'StartStopButton.html')\"/>\r\n"
        "     <area shape=\"rect\" alt=\"\" href=\"\" coords=\"5,6,7,8\" title=\"b\" onClick=\"return showPopup(event, "
        "'GoneButton.html')\"/>\r\n</map>";
    EXPECT_NE(author->PageHtml.find(expected), std::string::npos) << author->PageHtml;
    EXPECT_EQ(author->AreaComboBox->Items(), (std::vector<std::string>{"GoneButton", "StartStopButton"}));
    dialogs->ExpectMessageBox(idOk, "Help Page has not been loaded.");
    author->PageHtml.clear();
    author->RealignAreasButtonClick(nullptr);
}

TEST_F(ScreenShotFormTest, ThePageListLeavesOutTheFixedPagesInAnyCase)
{
    for (const char* name : {"index.html", "MENU.html", "overview.HTML", "Installation.html", "NoHelp.html",
                             "Mine.html", ".hidden.html", "notes.txt"})
        qvtest::WriteFile(help + name, "");
    OpenFor(form->StartStopButton);
    std::vector<std::string> items = author->MapFileComboBox->Items();
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{".hidden.html", "Mine.html"}));
    EXPECT_EQ(author->MapFileComboBox->Text(), "Help Page Filename...");
    EXPECT_EQ(author->EditHelpHTMLButton->Hint(), "Edit the Help Page HTML code directly");
    author->EditHelpHTMLButtonClick(nullptr);
    author->EditHelpHTMLButtonClick(nullptr);
    EXPECT_EQ(author->EditHelpHTMLButton->Hint(), "Edit the Help page HTML code directly");
}

TEST_F(ScreenShotFormTest, PageNamesLeadingOutAreRefused)
{
    OpenFor(form->StartStopButton);
    fs::create_symlink(sentinel + "keep.html", help + "Out.html");
    for (const std::string& name :
         {std::string("../x.html"), std::string("a/../../x.html"), sentinel + "keep.html", std::string("Out.html")}) {
        author->PageTitleEdit->SetText("T");
        author->MapFileComboBox->SetText(name);
        dialogs->ExpectMessageBox(idOk, "Invalid Help Page Filename.");
        author->LoadPageButtonClick(author->LoadPageButton);
        author->MapFileComboBox->SetText(name);
        dialogs->ExpectMessageBox(idOk, "Help page filename undefined");
        author->DeleteMapFileButtonClick(nullptr);
        author->MapFileComboBox->SetText(name);
        dialogs->ExpectMessageBox(idOk, "Help page filename undefined");
        author->PreviewMapButtonClick(nullptr);
        author->PageHtml = "<html></html>";
        author->MapFileComboBox->SetText(name);
        dialogs->ExpectMessageBox(idOk, "Invalid Help page filename");
        author->SaveMapFileButtonClick(nullptr);
        author->MapImageFileEdit->SetText(name);
        dialogs->ExpectMessageBox(idOk, "Map Image filename undefined");
        author->SaveMapImageButtonClick(nullptr);
    }
    EXPECT_FALSE(fs::exists(folders.data.File("x.html")));
    EXPECT_FALSE(fs::exists(help + "../x.html"));
}

TEST_F(ScreenShotFormTest, HostilePagesLoadRealignAndRebuildInBoundedTime)
{
    OpenFor(form->StartStopButton);
    std::string many = "<title>Many</title><map id=\"M\" name=\"M\">";
    for (int i = 0; i < 100000; ++i)
        many += "     <area shape=\"rect\" alt=\"\" href=\"\" coords=\"1,2,3,4\" title=\"t\" onClick=\"return "
                "showPopup(event, 'A" + std::to_string(i % 7) + ".html')\"/>\r\n";
    many += "</map>";
    const std::string cases[] = {
        "<map id=\"a\" name=\"a\"><area coords=\"1,2,3\"></map><map id=\"b\" name=\"b\"></map>",
        "<map id=\"a\" name=\"a\"><area shape=\"rect\" alt=\"\" href=\"\" coords=\"a,b,c,d\" title=\"x\" "
        "onClick=\"return showPopup(event, 'x.html')\"/>",
        "<area shape=\"rect\" alt=\"\" href=\"\" coords=\"1000000000000,2,3,4\" title=\"x\" onClick=\"return "
        "showPopup(event, 'x.html')\"/>",
        std::string("binary\0\x01\xFF<title>", 12) + "x",
        "<div id=\"pagecontent\">\r\n<!--TEXT--> no end",
        "          ",
        many,
        std::string(20 * 1024 * 1024, 'x'),
    };
    for (const std::string& text : cases) {
        qvtest::WriteFile(help + "Hostile.html", text);
        author->PageTitleEdit->SetText("Hostile");
        author->MapFileComboBox->SetText("Hostile.html");
        const double started = qvtest::ThreadCpuSeconds();
        author->LoadPageButtonClick(author->LoadPageButton);
        author->RealignAreasButtonClick(nullptr);
        author->RebuildLinkList();
        EXPECT_LT(qvtest::ThreadCpuSeconds() - started, 60) << text.substr(0, 40);
        QApplication::clipboard()->clear();
    }
    EXPECT_EQ(author->PageTextMemo->Text(), "Enter text here...") << "the last, too large, left the memo";
    // The areas of a page too large to load, realigned and listed in memory.
    author->PageHtml = many;
    const double started = qvtest::ThreadCpuSeconds();
    author->RealignAreasButtonClick(nullptr);
    author->RebuildLinkList();
    EXPECT_LT(qvtest::ThreadCpuSeconds() - started, 60);
    EXPECT_EQ(author->AreaComboBox->ItemCount(), 100000);
    EXPECT_EQ(author->AreaComboBox->Item(0), "A0");
}

} // namespace
