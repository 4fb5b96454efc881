// The camera display's grid: exact-fill layout, texts, the in-cell editor, its own click timing and
// what it paints (grid lines, motion edges, selection outlines) on a rendered image.
#include "toolkit/edit.h"
#include "toolkit/virtual_keys.h"
#include "ui/controls/corva_string_grid.h"

#include "gui_actions.h"
#include "platform/exception.h"
#include "video/image_files.h"

#include <QApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <functional>
#include <numeric>

namespace {

// ---- Layout ----

TEST(ExactFill, SizesSpreadTheRoundingErrorEvenly)
{
    struct TCase
    {
        const char* why;
        int total, count;
        std::vector<int> sizes;
    } cases[] = {
        {"an exact fit", 240, 10, std::vector<int>(10, 24)},
        {"rounded up: every second band one pixel less", 245, 10, {25, 24, 25, 24, 25, 24, 25, 24, 25, 24}},
        {"rounded down: every third band one pixel more", 243, 10, {24, 24, 25, 24, 24, 25, 24, 24, 25, 24}},
        {"one band takes all", 7, 1, {7}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ExactFillSizes(c.total, c.count), c.sizes);
    }
}

TEST(ExactFill, EveryBandIsWithinAPixelOfItsShareAndTheBandsFillTheWhole)
{
    // Stepping every (count div error)-th band can nudge more bands than the error: 4 pixels over
    // 11 rows once gave the last row -1.
    for (int total = 1; total <= 2000; ++total)
        for (int count = 1; count <= 50; ++count) {
            const std::vector<int> sizes = ExactFillSizes(total, count);
            const double share = static_cast<double>(total) / count;
            ASSERT_EQ(std::accumulate(sizes.begin(), sizes.end(), 0), total) << total << " / " << count;
            for (int size : sizes)
                ASSERT_LT(std::fabs(size - share), 1.0) << total << " / " << count;
        }
}

class GridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        grid = new TCorvaStringGrid(host.get(), "StringGrid");
        grid->Widget()->setGeometry(0, 0, 100, 100);
    }
    // The control as its paint draws it.
    QImage Render()
    {
        QImage image(grid->Width(), grid->Height(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        grid->PaintOn(painter);
        return image;
    }
    // A 90 x 70 window of the format, magenta, the control painted at its place there, the paint
    // covering painted (in the window's coordinates; empty: the whole control).
    QImage PaintInWindow(QPoint at, const QRegion& painted, QImage::Format format)
    {
        QImage window(90, 70, format);
        window.fill(Qt::magenta);
        window.paintEngine()->setSystemClip(painted);
        QPainter painter(&window);
        painter.translate(at);
        grid->PaintOn(painter);
        painter.end();
        return window;
    }
    static TColor At(const QImage& image, int x, int y) { return ColorFromQt(image.pixelColor(x, y)); }

    std::unique_ptr<QWidget> host;
    TCorvaStringGrid* grid = nullptr;
};

TEST_F(GridTest, ResizingKeepsTheCellsFillingTheControl)
{
    grid->Widget()->setGeometry(0, 0, 240, 245);
    EXPECT_EQ(grid->ColWidths(9), 24);
    EXPECT_EQ(grid->RowHeights(1), 24);
    EXPECT_EQ(grid->RowHeights(2), 25);
    EXPECT_EQ(grid->CellRect(9, 9), (TRect{216, 221, 240, 245}));
    int col = 0, row = 0;
    grid->MouseToCell(239, 244, col, row);
    EXPECT_EQ(col * 100 + row, 909);
    grid->MouseToCell(240, 10, col, row);
    EXPECT_EQ(col, -1);
}

TEST_F(GridTest, CountsOfZeroAreRefusedAndTextsFollowTheCounts)
{
    grid->SetCells(7, 2, "5");
    grid->SetRowCount(0);
    grid->SetColCount(0);
    EXPECT_EQ(grid->RowCount(), 10);
    EXPECT_EQ(grid->ColCount(), 10);
    grid->SetColCount(5);
    EXPECT_EQ(grid->Cells(7, 2), "");
    grid->SetColCount(10);
    EXPECT_EQ(grid->Cells(7, 2), "") << "a column cut away comes back empty";
    grid->SetCells(1, 1, "3");
    grid->SetCells(-1, 1, "x");
    grid->SetCells(1, 10, "x");
    EXPECT_EQ(grid->Cells(-1, 1), "");
    EXPECT_EQ(grid->Cells(1, 10), "");
    grid->SetRowCount(2);
    EXPECT_EQ(grid->Cells(1, 1), "3") << "the remaining rows keep their texts";
    EXPECT_EQ(grid->RowHeights(1), 50);
}

// ---- The in-cell editor ----

TEST(CellEditKeys, OnlyDigitsTheBlankAndBackspacePass)
{
    for (int key = -128; key < 128; ++key) {
        const char c = static_cast<char>(key);
        EXPECT_EQ(CellEditAccepts(c), (c >= '0' && c <= '9') || c == ' ' || c == '\b') << key;
    }
}

TEST_F(GridTest, TheEditorStoresDigitsClampsToNineAndMovesWithTheArrows)
{
    host->show();
    grid->SetCells(0, 0, "4");
    grid->SetAllowEdit(true);
    TEdit& edit = *grid->CellEdit();
    EXPECT_EQ(edit.Text(), "4") << "the editor starts on the first cell";
    EXPECT_EQ(grid->SelectedCol * 10 + grid->SelectedRow, 0);

    struct TStep
    {
        const char* why;
        int key;        // a virtual key, or 0 to type text
        const char* typed;
        int col, row;   // where the editor is afterwards
        const char* text;  // the editor's text afterwards
    } steps[] = {
        {"typing 12 leaves 9", 0, "12", 0, 0, "9"},
        {"a letter changes nothing", 0, "a", 0, 0, "9"},
        {"up in row 0 stays", vk::Up, "", 0, 0, "9"},
        {"right stores 9 and moves", vk::Right, "", 1, 0, ""},
        {"down moves", vk::Down, "", 1, 1, ""},
        {"left moves back", vk::Left, "", 0, 1, ""},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.why);
        if (s.key == 0) {
            for (const char* c = s.typed; *c; ++c)
                QTest::keyClick(edit.Widget(), *c);
        } else {
            unsigned short key = static_cast<unsigned short>(s.key);
            edit.OnKeyDown(&edit, key, 0);
            EXPECT_EQ(key, 0) << "the arrow is consumed";
        }
        EXPECT_EQ(grid->SelectedCol, s.col);
        EXPECT_EQ(grid->SelectedRow, s.row);
        EXPECT_EQ(edit.Text(), s.text);
    }
    EXPECT_EQ(grid->Cells(0, 0), "9");
    // An emptied editor stores nothing: the cell keeps its value.
    grid->SelectCell(0, 0);
    edit.SetText("");
    grid->SelectCell(1, 1);
    EXPECT_EQ(grid->Cells(0, 0), "9");
    grid->SelectCell(0, 0);
    QTest::keyClick(edit.Widget(), '7');
    grid->SetAllowEdit(false);
    EXPECT_EQ(grid->Cells(0, 0), "7") << "leaving the editor stores its text";
}

// ---- Clicks ----

TEST_F(GridTest, ASecondPressWithinHalfASecondIsTheDoubleClick)
{
    struct TCase
    {
        int gapMs;
        int downs, clicks, doubles;
    } cases[] = {
        {400, 1, 2, 1},
        {600, 2, 2, 0},
    };
    host->show();
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    grid->Clock = [&] { return now; };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.gapMs);
        int downs = 0, clicks = 0, doubles = 0;
        grid->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
        grid->OnClick = [&](TObject*) { ++clicks; };
        grid->OnDblClick = [&](TObject*) { ++doubles; };
        QTest::mouseClick(grid->Widget(), Qt::LeftButton, {}, QPoint(10, 10));
        now += std::chrono::milliseconds(c.gapMs);
        QTest::mouseClick(grid->Widget(), Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(downs, c.downs);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(doubles, c.doubles);
        now += std::chrono::seconds(1);  // the window closes before the next case
    }
}

// A double click as the desktop sends it: press, release, Qt's double click in place of the second
// press, release. The grid took only presses, so the count never reached two and a quick double
// click did nothing; a third click after it starts a new pair.
TEST_F(GridTest, ARealDoubleClickIsTheDoubleClick)
{
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    grid->Clock = [&] { return now; };
    int downs = 0, clicks = 0, doubles = 0;
    grid->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
    grid->OnClick = [&](TObject*) { ++clicks; };
    grid->OnDblClick = [&](TObject*) { ++doubles; };
    qvtest::DoubleClick(grid->Widget(), QPoint(10, 10));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(doubles, 1);
    now += std::chrono::seconds(1);
    qvtest::DoubleClick(grid->Widget(), QPoint(10, 10));
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(doubles, 2) << "the second double click, a second later, counts too";
}

// ---- Painting ----

TEST_F(GridTest, GridLinesAreInnerOnly)
{
    grid->SetRowCount(2);
    grid->SetColCount(2);
    grid->SetColor(clBlack);
    grid->SetGridColor(clSilver);
    QImage image = Render();
    EXPECT_EQ(At(image, 49, 20), clSilver) << "right edge of the first column";
    EXPECT_EQ(At(image, 20, 49), clSilver) << "bottom edge of the first row";
    EXPECT_EQ(At(image, 99, 20), clBlack) << "no outer line on the right";
    EXPECT_EQ(At(image, 20, 99), clBlack) << "no outer line at the bottom";
    EXPECT_EQ(At(image, 0, 20), clBlack) << "no outer line on the left";
    grid->SetGridLineWidth(0);
    image = Render();
    EXPECT_EQ(At(image, 49, 20), clBlack) << "width 0 draws no lines";
}

TEST_F(GridTest, MotionModeDrawsExactlyTheListedEdges)
{
    grid->SetRowCount(2);
    grid->SetColCount(2);
    grid->SetColor(clBlack);
    grid->SetGridLineWidth(0);
    grid->SetHighlightedCellGridColor(clRed);
    grid->MotionOutline = true;
    // Cell (0, 0) is 50 x 50: its top edge is y = 0, its left edge x = 0 (line width 0 moves the
    // rectangle in by -1 at left and top, so with width 1 they are the cell's own edges).
    grid->SetGridLineWidth(1);
    grid->SetGridColor(clBlack);
    grid->TopEdges = {{0, 0}};
    grid->LeftEdges = {{0, 0}};
    const QImage image = Render();
    EXPECT_EQ(At(image, 25, 0), clRed) << "top edge";
    EXPECT_EQ(At(image, 0, 25), clRed) << "left edge";
    EXPECT_EQ(At(image, 47, 25), clBlack) << "no right edge";
    EXPECT_EQ(At(image, 25, 47), clBlack) << "no bottom edge";
    EXPECT_EQ(At(image, 75, 0), clBlack) << "a cell in no list shows nothing";
    grid->SetAllowEdit(true);
    EXPECT_EQ(At(Render(), 25, 0), clBlack) << "no outline while editing";
}

TEST_F(GridTest, SelectionModeOutlinesTheChosenCellsTwoPixelsWide)
{
    grid->SetRowCount(2);
    grid->SetColCount(2);
    grid->SetColor(clBlack);
    grid->SetGridColor(clBlack);
    grid->SetSelectedGridColor(clYellow);
    grid->SetSelectedCellGridColor(clBlue);
    grid->SelectionMode = true;
    grid->MotionOutline = true;  // selection wins
    grid->TopEdges = {{1, 1}};
    grid->SelectedCells = {{1, 1}};
    grid->SelectedCol = 0;
    grid->SelectedRow = 0;
    const QImage image = Render();
    // Cell (1, 1) spans 50..99: its outline runs at 50 and 51, and at right - 2 = 98 and 97.
    for (int x : {50, 51, 97, 98})
        EXPECT_EQ(At(image, x, 75), clYellow) << x;
    EXPECT_EQ(At(image, 52, 75), clBlack);
    EXPECT_EQ(At(image, 99, 75), clBlack);
    EXPECT_EQ(At(image, 75, 50), clYellow) << "top";
    EXPECT_EQ(At(image, 75, 98), clYellow) << "bottom";
    EXPECT_EQ(At(image, 0, 25), clBlue) << "the selected cell";
}

TEST_F(GridTest, TheBackgroundPictureIsStretchedUnderTheCells)
{
    TImage picture(2, 1);
    std::uint8_t* bits = picture.MutableBits();  // blue, green, red per pixel
    bits[2] = 255;   // left pixel red
    bits[4] = 255;   // right pixel green
    grid->SetGridLineWidth(0);
    grid->SetBackgroundBitmap(picture);
    const QImage image = Render();
    EXPECT_EQ(At(image, 10, 90), clRed);
    EXPECT_EQ(At(image, 90, 10), clLime);
}

// A picture of the control's own size is the live display at zoom 1: the grid lines over it are
// exactly the inner column and row edges, and every other pixel is the picture's, at sizes that do
// and do not divide evenly; with a text in a cell the lines still cross the picture the same way.
TEST_F(GridTest, APictureOfTheControlsSizeShowsEveryPixelWithTheInnerLinesOverIt)
{
    struct TCase
    {
        int width, height, cols, rows;
        const char* text;
    } cases[] = {
        {640, 480, 20, 10, ""}, {245, 37, 7, 3, ""}, {97, 311, 1, 1, ""}, {33, 29, 30, 20, ""}, {120, 90, 4, 3, "7"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.cols) + "x" +
                     std::to_string(c.rows));
        grid->Widget()->setGeometry(0, 0, c.width, c.height);
        grid->SetColCount(c.cols);
        grid->SetRowCount(c.rows);
        grid->SetGridLineWidth(1);
        grid->SetGridColor(clSilver);
        grid->SetCells(0, 0, c.text);
        TImage picture(c.width, c.height);
        std::uint8_t* bits = picture.MutableBits();
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width * 3; ++x)
                bits[y * picture.Stride() + x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
        grid->SetBackgroundBitmap(picture);
        const QImage image = Render();

        std::vector<bool> lineColumn(static_cast<std::size_t>(c.width)), lineRow(static_cast<std::size_t>(c.height));
        for (int col = 0, right = 0; col < c.cols - 1; ++col)
            lineColumn[static_cast<std::size_t>((right += grid->ColWidths(col)) - 1)] = true;
        for (int row = 0, bottom = 0; row < c.rows - 1; ++row)
            lineRow[static_cast<std::size_t>((bottom += grid->RowHeights(row)) - 1)] = true;
        const QRect textCell(0, 0, grid->ColWidths(0) - 1, grid->RowHeights(0) - 1);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                if (*c.text && textCell.contains(x, y))
                    continue;  // under the text
                const std::uint8_t* p = picture.Row(y) + x * 3;
                const QRgb expected = lineColumn[static_cast<std::size_t>(x)] || lineRow[static_cast<std::size_t>(y)]
                                          ? ColorToQt(clSilver).rgb()
                                          : qRgb(p[2], p[1], p[0]);
                if (image.pixel(x, y) != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
        grid->SetCells(0, 0, "");
    }
}

// In a window the paint goes to the window's image at the control's place, and often to a part
// of the control only: the picture lands there pixel for pixel, lines included, and not one pixel
// outside the painted part changes (another control may lie there).
TEST_F(GridTest, APaintOfPartOfTheControlInsideAWindowWritesThatPartOnly)
{
    grid->Widget()->setGeometry(0, 0, 64, 48);
    grid->SetColCount(4);
    grid->SetRowCount(3);
    grid->SetGridLineWidth(1);
    grid->SetGridColor(clSilver);
    const bool grays[] = {false, true};
    for (const bool gray : grays) {
        TImage picture(64, 48, gray ? TPixelFormat::Gray8 : TPixelFormat::Bgr24);
        const int channels = gray ? 1 : 3;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64 * channels; ++x)
                picture.MutableRow(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
        grid->SetBackgroundBitmap(picture);
        struct TCase
        {
            const char* what;
            QPoint at;            // the control's place in the window
            QRegion painted;      // in the window's coordinates; empty: the whole control
            QImage::Format format;
        } cases[] = {
            {"whole, moved", {10, 7}, QRegion(), QImage::Format_RGB32},
            {"two parts", {10, 7}, QRegion(12, 9, 20, 5) + QRegion(40, 30, 30, 30), QImage::Format_RGB32},
            {"one column", {3, 0}, QRegion(20, 0, 1, 60), QImage::Format_ARGB32_Premultiplied},
            {"partly outside the window", {-5, -3}, QRegion(), QImage::Format_RGB32},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (gray ? " gray" : " colour"));
            const QImage window = PaintInWindow(c.at, c.painted, c.format);
            const QRegion expectedArea =
                (c.painted.isEmpty() ? QRegion(window.rect()) : c.painted) & QRect(c.at, QSize(64, 48));
            int wrong = 0;
            for (int y = 0; y < window.height(); ++y)
                for (int x = 0; x < window.width(); ++x) {
                    QRgb expected = qRgb(255, 0, 255);
                    if (expectedArea.contains(QPoint(x, y))) {
                        const int px = x - c.at.x(), py = y - c.at.y();
                        const bool line = px == 15 || px == 31 || px == 47 || py == 15 || py == 31;
                        const std::uint8_t* p = picture.Row(py) + px * channels;
                        expected = line ? ColorToQt(clSilver).rgb() : gray ? qRgb(p[0], p[0], p[0]) : qRgb(p[2], p[1], p[0]);
                    }
                    if (window.pixel(x, y) != expected && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A stored JPEG as the picture paints, in every kind of paint, exactly as its decoded picture
// does (it is decoded straight into the window's image when the paint covers the whole control
// pixel for pixel). One that does not decode leaves the picture before it on the screen and in
// BackgroundBitmap, and is told once by SettleBackground, painted or not.
TEST_F(GridTest, AJpegPictureLooksAsItsDecodedPictureAndABadOneKeepsThePictureBefore)
{
    TImage scene(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64 * 3; ++x)
            scene.MutableRow(y)[x] = static_cast<std::uint8_t>(40 + (x * 5 + y * 3) % 170);
    const auto stored = [](const std::vector<std::uint8_t>& bytes) {
        return TStoredJpeg{std::make_shared<const std::vector<std::uint8_t>>(bytes), 64, 48, {}};
    };
    // The same with its pixels, as the player's read-ahead gives it.
    const auto withPixels = [&](const std::vector<std::uint8_t>& bytes) {
        TStoredJpeg jpeg = stored(bytes);
        auto pixels = std::make_shared<std::uint8_t[]>(64 * 48 * 4);
        DecodeJpegInto32(bytes.data(), bytes.size(), pixels.get(), 64 * 4, 64, 48);
        jpeg.Pixels32 = std::move(pixels);
        return jpeg;
    };
    const std::vector<std::uint8_t> good = EncodeJpeg(scene);
    std::vector<std::uint8_t> other = EncodeJpeg(TImage(64, 48, TPixelFormat::Gray8));
    // The scene cut short, an end marker after the cut: its header reads, its decode does not.
    std::vector<std::uint8_t> bad(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 8 / 10));
    bad.insert(bad.end(), {0xFF, 0xD9});
    ASSERT_THROW(DecodeJpeg(bad), Exception);

    struct TCase
    {
        const char* what;
        QSize control;
        QPoint at;            // the control's place in the window
        QRegion painted;      // in the window's coordinates; empty: the whole control
        int lines;
        const char* text;     // in cell 0, 0
        QImage::Format format;
    } cases[] = {
        {"whole, moved", {64, 48}, {10, 7}, QRegion(), 0, "", QImage::Format_RGB32},
        {"whole, premultiplied", {64, 48}, {0, 0}, QRegion(), 0, "", QImage::Format_ARGB32_Premultiplied},
        {"whole with a text", {64, 48}, {3, 2}, QRegion(), 0, "7", QImage::Format_RGB32},
        {"whole with lines", {64, 48}, {3, 2}, QRegion(), 1, "", QImage::Format_RGB32},
        {"two parts", {64, 48}, {10, 7}, QRegion(12, 9, 20, 5) + QRegion(40, 30, 30, 30), 0, "", QImage::Format_RGB32},
        {"partly outside the window", {64, 48}, {-5, -3}, QRegion(), 0, "", QImage::Format_RGB32},
        {"stretched", {80, 60}, {2, 2}, QRegion(), 0, "", QImage::Format_RGB32},
        {"24-bit window", {64, 48}, {0, 0}, QRegion(), 0, "", QImage::Format_RGB888},
    };
    const auto paint = [&](const TCase& c) { return PaintInWindow(c.at, c.painted, c.format); };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        grid->Widget()->setGeometry(0, 0, c.control.width(), c.control.height());
        grid->SetColCount(4);
        grid->SetRowCount(3);
        grid->SetGridLineWidth(c.lines);
        grid->SetCells(0, 0, c.text);
        grid->SetBackgroundBitmap(DecodeJpeg(good));
        const QImage expected = paint(c);
        grid->SetBackgroundBitmap(DecodeJpeg(other));
        const QImage otherExpected = paint(c);

        // From no picture, from a picture and from a JPEG that decodes; the JPEGs as they are
        // read and as the read-ahead gives them, decoded already.
        for (const bool decoded : {false, true})
        for (int before = 0; before < 3; ++before) {
            const auto given = [&](const std::vector<std::uint8_t>& bytes) {
                return decoded ? withPixels(bytes) : stored(bytes);
            };
            grid->SetBackgroundBitmap(before == 1 ? DecodeJpeg(other) : TImage());
            if (before == 2) {
                grid->SetBackgroundJpeg(given(other));
                paint(c);
                EXPECT_EQ(grid->SettleBackground(), "");
            }
            grid->SetBackgroundJpeg(given(good));
            EXPECT_TRUE(paint(c) == expected) << "before " << before << ", decoded " << decoded;
            EXPECT_TRUE(paint(c) == expected) << "again, before " << before << ", decoded " << decoded;
            EXPECT_EQ(grid->SettleBackground(), "");
            EXPECT_TRUE(grid->BackgroundBitmap().SameSize(scene));
        }
        // A bad one after a JPEG that decoded, painted and not painted before it is settled.
        for (const bool decoded : {false, true})
        for (const bool painted : {true, false}) {
            grid->SetBackgroundJpeg(decoded ? withPixels(other) : stored(other));
            if (decoded) {
                EXPECT_EQ(grid->SettleBackground(), "");
            }
            paint(c);
            grid->SetBackgroundJpeg(stored(bad));
            if (painted) {
                EXPECT_TRUE(paint(c) == otherExpected);
            }
            EXPECT_NE(grid->SettleBackground().find("truncated"), std::string::npos);
            EXPECT_EQ(grid->SettleBackground(), "");
            EXPECT_TRUE(paint(c) == otherExpected) << "painted " << painted;
            EXPECT_EQ(grid->BackgroundBitmap().Format(), TPixelFormat::Bgr24);
            EXPECT_EQ(grid->BackgroundBitmap().Row(5)[7], DecodeJpeg(other).Row(5)[7]);
        }
        // A bad one on no picture leaves none.
        grid->SetBackgroundBitmap(TImage());
        grid->SetBackgroundJpeg(stored(bad));
        paint(c);
        EXPECT_NE(grid->SettleBackground(), "");
        EXPECT_TRUE(grid->BackgroundBitmap().Empty());
        grid->SetCells(0, 0, "");
    }
}

// The grid in a shown window, as the camera's display: at ten frames a second the window hands it
// the same picture again and asks for repaints that change nothing. Each change repaints at least
// every pixel it changes; one that changes nothing repaints nothing.
TEST_F(GridTest, AShownGridRepaintsWhatChangedAndNothingWhenNothingDid)
{
    // Collects the regions the grid's paints cover.
    class TPaints : public QObject
    {
    public:
        QRegion Painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                Painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } paints;
    host->resize(100, 100);
    grid->SetRowCount(4);
    grid->SetColCount(4);
    grid->SetHighlightedCellGridColor(clRed);
    grid->SetSelectedCellGridColor(clBlue);
    const auto picture = [](int shade) {
        TImage image(100, 100);
        std::fill(image.MutableBits(), image.MutableBits() + image.ByteSize(), static_cast<std::uint8_t>(shade));
        return image;
    };
    const TImage first = picture(40);
    grid->SetBackgroundBitmap(first);
    grid->Widget()->installEventFilter(&paints);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    QApplication::processEvents();

    struct TStep
    {
        const char* what;
        std::function<void()> act;
        bool changes;
        bool fewCells = false;  // changes a cell or two
    };
    const TStep steps[] = {
        {"the same picture again", [&] { grid->SetBackgroundBitmap(TImage(first)); }, false},
        {"a repaint of what shows", [&] { grid->Repaint(); }, false},
        {"a new picture", [&] { grid->SetBackgroundBitmap(picture(90)); }, true},
        {"a motion outline", [&] {
             grid->MotionOutline = true;
             grid->TopEdges = grid->LeftEdges = {{1, 1}};
             grid->Repaint();
         }, true, true},
        {"the same outline again", [&] { grid->Repaint(); }, false},
        {"the outline moved", [&] {
             grid->TopEdges = grid->LeftEdges = {{2, 1}};
             grid->Repaint();
         }, true, true},
        {"the outline emptied", [&] {
             grid->ClearOutline();
             grid->Repaint();
         }, true, true},
        {"the outline emptied again", [&] {
             grid->ClearOutline();
             grid->Repaint();
         }, false},
        {"a highlighted cell", [&] {
             grid->MotionOutline = false;
             grid->HighlightCell = true;
             grid->SelectedCol = 3;
             grid->SelectedRow = 0;
             grid->Repaint();
         }, true, true},
        {"a selection", [&] {
             grid->SelectionMode = true;
             grid->SelectedCells = {{0, 3}};
             grid->Repaint();
         }, true, true},
        {"a cell's text", [&] {
             grid->SetCells(1, 2, "7");
             grid->Repaint();
         }, true},
        {"the same text again", [&] {
             grid->SetCells(1, 2, "7");
             grid->Repaint();
         }, false},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.what);
        const QImage before = Render();
        paints.Painted = QRegion();
        step.act();
        QApplication::processEvents();
        const QImage after = Render();
        ASSERT_EQ(before != after, step.changes) << "the step is not what it says";
        if (!step.changes) {
            EXPECT_TRUE(paints.Painted.isEmpty()) << "repainted " << paints.Painted.boundingRect().width() << " x "
                                                  << paints.Painted.boundingRect().height();
            continue;
        }
        int missed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y) && !paints.Painted.contains(QPoint(x, y)))
                    ++missed;
        EXPECT_EQ(missed, 0) << "changed pixels left unpainted";
        int area = 0;
        for (const QRect& r : paints.Painted)
            area += r.width() * r.height();
        if (step.fewCells) {
            EXPECT_LT(area, 100 * 100 / 4) << "a change of a cell or two repaints about those cells";
        }
    }
}

TEST(MotionEdges, RunsOfHotCellsGiveTheirEdges)
{
    // A 4 x 3 grid:   # # . #
    //                 # . . #
    //                 . . # #
    const char* rows[] = {"##.#", "#..#", "..##"};
    QWidget host;
    TCorvaStringGrid grid(&host, "Grid");
    grid.SetColCount(4);
    grid.SetRowCount(3);
    grid.OutlineCells([&](int c, int r) { return rows[r][c] == '#'; });
    using C = TGridCell;
    EXPECT_EQ(grid.TopEdges, (std::vector<C>{{0, 0}, {1, 0}, {2, 2}, {3, 0}}));
    EXPECT_EQ(grid.BottomEdges, (std::vector<C>{{0, 1}, {1, 0}, {2, 2}, {3, 2}}));
    EXPECT_EQ(grid.LeftEdges, (std::vector<C>{{0, 0}, {3, 0}, {0, 1}, {3, 1}, {2, 2}}));
    EXPECT_EQ(grid.RightEdges, (std::vector<C>{{1, 0}, {3, 0}, {0, 1}, {3, 1}, {3, 2}}));
    grid.OutlineCells([](int, int) { return false; });
    EXPECT_TRUE(grid.TopEdges.empty() && grid.BottomEdges.empty() && grid.LeftEdges.empty() &&
                grid.RightEdges.empty());
}

} // namespace
