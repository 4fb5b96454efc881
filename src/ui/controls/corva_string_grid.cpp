#include "ui/controls/corva_string_grid.h"

#include "platform/exception.h"
#include "toolkit/edit.h"
#include "toolkit/mouse_state.h"
#include "toolkit/virtual_keys.h"
#include "video/image_primitives.h"
#include "video/image_qt.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <cstdlib>

std::vector<int> ExactFillSizes(int total, int count)
{
    if (count <= 0)
        return {};
    const double exact = static_cast<double>(total) / count;
    const int size = static_cast<int>(std::floor(exact + 0.5));
    std::vector<int> sizes(static_cast<std::size_t>(count), size);
    const int error = static_cast<int>(std::lround(std::fabs(size - exact) * count));
    const int step = error == 0 ? count + 1 : count / error;
    const int nudge = size < exact ? 1 : -1;
    // Only as many bands as the error: where step does not divide count, every step-th band
    // would be more (4 pixels over 11 rows would nudge 5 and leave the last row -1).
    for (int i = step, nudged = 0; i <= count && nudged < error; i += step, ++nudged)
        sizes[static_cast<std::size_t>(i - 1)] = size + nudge;
    int used = 0;
    for (int i = 0; i + 1 < count; ++i)
        used += sizes[static_cast<std::size_t>(i)];
    sizes.back() = total - used;
    return sizes;
}

bool CellEditAccepts(char key)
{
    return (key >= '0' && key <= '9') || key == ' ' || key == '\b';
}

namespace {

constexpr TColor EditorTextColor = 6956042;  // red 10, green 36, blue 106

// A line from (x1, y1) to (x2, y2) without its end point, as the grid's outlines are measured;
// false for a line of no length.
bool ClippedLine(int x1, int y1, int x2, int y2, QLine& line)
{
    if (x1 == x2 && y1 == y2)
        return false;
    const int dx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0);
    const int dy = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
    line = QLine(x1, y1, x2 - dx, y2 - dy);
    return true;
}

void Line(QPainter& painter, int x1, int y1, int x2, int y2)
{
    QLine line;
    if (ClippedLine(x1, y1, x2, y2, line))
        painter.drawLine(line);
}

bool Holds(const std::vector<TGridCell>& list, int col, int row)
{
    for (const TGridCell& cell : list)
        if (cell.Column == col && cell.Row == row)
            return true;
    return false;
}

// Takes the grid's presses and releases before the toolkit's own mouse events see them: the grid
// counts clicks by its own window, and a second press inside it is no press.
class TGridMouse : public QObject
{
public:
    TGridMouse(QWidget* grid, std::function<void(QMouseEvent&)> press, std::function<void(QMouseEvent&)> release)
        : QObject(grid), grid_(grid), press_(std::move(press)), release_(std::move(release))
    {
        grid->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (target != grid_)
            return false;
        switch (event->type()) {
        // A widget gets no press for the second click of a double click, only Qt's double click
        // in its place: the grid counts it as the press it stands for.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: press_(*static_cast<QMouseEvent*>(event)); return true;
        case QEvent::MouseButtonRelease: release_(*static_cast<QMouseEvent*>(event)); return true;
        default: return false;
        }
    }

private:
    QWidget* grid_;
    std::function<void(QMouseEvent&)> press_;
    std::function<void(QMouseEvent&)> release_;
};

} // namespace

TCorvaStringGrid::TCorvaStringGrid(TParentWidget parent, const std::string& name)
    : QWidget(parent.Widget()), TControl(this, name)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    TFont font = Font();
    font.Color = clWhite;
    font.Style |= fsBold;
    SetFont(font);

    cellEdit_ = new TEdit(this, "CellEdit");
    cellEdit_->SetVisible(false);
    TFont editorFont = font;
    editorFont.Color = EditorTextColor;
    cellEdit_->SetFont(editorFont);
    SetBackgroundColor(cellEdit_->Widget(), editorColor_);
    cellEdit_->SetHint("Set the cell motion sensitivity");
    cellEdit_->OnKeyPress = [](TObject*, char& key) {
        if (!CellEditAccepts(key))
            key = 0;
    };
    cellEdit_->OnKeyDown = [this](TObject*, unsigned short& key, TShiftState) { CellEditKeyDown(key); };
    cellEdit_->OnChange = [this](TObject*) { CellEditChange(); };

    SetHint("Motion detection sensitivity grid");
    rows_.assign(static_cast<std::size_t>(rowCount_), std::vector<std::string>(static_cast<std::size_t>(colCount_)));
    new TGridMouse(
        this,
        [this](QMouseEvent& e) {
            Press(ButtonOf(e.button()), ShiftOf(e.modifiers(), e.buttons()), e.position().toPoint().x(),
                  e.position().toPoint().y());
        },
        [this](QMouseEvent& e) {
            Release(ButtonOf(e.button()), ShiftOf(e.modifiers(), e.button()), e.position().toPoint().x(),
                    e.position().toPoint().y());
        });
    Layout();
}

TCorvaStringGrid::~TCorvaStringGrid() = default;

// ---- Rows, columns and texts ----

void TCorvaStringGrid::SetRowCount(int count)
{
    if (count == rowCount_ || count <= 0 || colCount_ == 0)
        return;
    rowCount_ = count;
    rows_.resize(static_cast<std::size_t>(count), std::vector<std::string>(static_cast<std::size_t>(colCount_)));
    Layout();
    update();
}

void TCorvaStringGrid::SetColCount(int count)
{
    if (count == colCount_ || count <= 0 || rowCount_ == 0)
        return;
    colCount_ = count;
    for (auto& row : rows_)
        row.resize(static_cast<std::size_t>(count));
    Layout();
    update();
}

void TCorvaStringGrid::EnsureLayout() const
{
    // A hidden control hears of its new size only when shown: the sizes follow the size itself.
    if (laidOut_ != size())
        const_cast<TCorvaStringGrid*>(this)->Layout();
}

int TCorvaStringGrid::RowHeights(int row) const
{
    EnsureLayout();
    return row >= 0 && row < rowCount_ ? rowHeights_[static_cast<std::size_t>(row)] : 0;
}

int TCorvaStringGrid::ColWidths(int col) const
{
    EnsureLayout();
    return col >= 0 && col < colCount_ ? colWidths_[static_cast<std::size_t>(col)] : 0;
}

TRect TCorvaStringGrid::CellRect(int col, int row) const
{
    if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_)
        return {};
    EnsureLayout();
    TRect r;
    for (int c = 0; c < col; ++c)
        r.Left += colWidths_[static_cast<std::size_t>(c)];
    for (int i = 0; i < row; ++i)
        r.Top += rowHeights_[static_cast<std::size_t>(i)];
    r.Right = r.Left + colWidths_[static_cast<std::size_t>(col)];
    r.Bottom = r.Top + rowHeights_[static_cast<std::size_t>(row)];
    return r;
}

void TCorvaStringGrid::MouseToCell(int x, int y, int& col, int& row) const
{
    col = row = -1;
    if (x < 0 || y < 0)
        return;
    EnsureLayout();
    for (int c = 0, left = 0; c < colCount_; left += colWidths_[static_cast<std::size_t>(c)], ++c)
        if (x < left + colWidths_[static_cast<std::size_t>(c)]) {
            col = c;
            break;
        }
    for (int r = 0, top = 0; r < rowCount_; top += rowHeights_[static_cast<std::size_t>(r)], ++r)
        if (y < top + rowHeights_[static_cast<std::size_t>(r)]) {
            row = r;
            break;
        }
    if (col < 0 || row < 0)
        col = row = -1;
}

std::string TCorvaStringGrid::Cells(int col, int row) const
{
    if (col < 0 || row < 0 || row >= static_cast<int>(rows_.size()))
        return "";
    const auto& texts = rows_[static_cast<std::size_t>(row)];
    return col < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(col)] : "";
}

void TCorvaStringGrid::SetCells(int col, int row, const std::string& text)
{
    if (col < 0 || row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    auto& texts = rows_[static_cast<std::size_t>(row)];
    if (col < static_cast<int>(texts.size()))
        texts[static_cast<std::size_t>(col)] = text;
}

bool TCorvaStringGrid::Clear()
{
    for (auto& row : rows_)
        for (auto& text : row)
            text.clear();
    update();
    return true;
}

void TCorvaStringGrid::SetGridLineWidth(int width)
{
    width = width > 0 ? 1 : 0;
    if (width != gridLineWidth_) {
        gridLineWidth_ = width;
        update();
    }
}

// ---- Colours and the picture ----

void TCorvaStringGrid::FitAndClear(int cols, int rows)
{
    if (rowCount_ != rows || colCount_ != cols) {
        SetColCount(cols);
        SetRowCount(rows);
    }
    ClearCells();
}

const TImage& TCorvaStringGrid::BackgroundBitmap() const
{
    DecodePendingJpeg();
    return background_;
}

void TCorvaStringGrid::SetBackgroundBitmap(const TImage& image)
{
    // The picture shown already (a frame passed on again before the camera's next): nothing to
    // convert or paint again.
    if (jpeg_.Empty() && jpegFault_.empty() && image.SharesPixelsWith(background_) && image.SameSize(background_))
        return;
    // Shares the pixels: a frame's image is immutable, so the caller's copy cannot change ours.
    background_ = image;
    backgroundConverted_ = false;
    jpeg_ = {};
    previousJpeg_ = {};
    jpegFault_.clear();
    update();
}

void TCorvaStringGrid::SetBackgroundJpeg(TStoredJpeg jpeg)
{
    if (jpeg.Empty())
        return SetBackgroundBitmap(TImage());
    // The picture shown until now stays the fallback: a JPEG known to decode is kept as it is,
    // one never tried is settled first.
    if (!jpeg_.Empty() && !jpegDecodes_)
        DecodePendingJpeg();
    previousJpeg_ = jpeg_;
    jpeg_ = std::move(jpeg);
    jpegDecodes_ = jpeg_.Pixels32 != nullptr;
    jpegFault_.clear();
    update();
}

std::string TCorvaStringGrid::SettleBackground()
{
    if (!jpeg_.Empty() && !jpegDecodes_)
        DecodePendingJpeg();
    return std::exchange(jpegFault_, std::string());
}

namespace {

// The picture of a JPEG decoded already: its 32-bit pixels without their fourth byte, which is
// what decoding it gives.
TImage PictureOfPixels32(const TStoredJpeg& jpeg)
{
    TImage picture = TImage::ForOverwrite(jpeg.Width, jpeg.Height);
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(jpeg.Width);
    for (int y = 0; y < jpeg.Height; ++y)
        BgrxRowToBgr(jpeg.Pixels32.get() + rowBytes * static_cast<std::size_t>(y), picture.MutableRow(y), jpeg.Width);
    return picture;
}

} // namespace

void TCorvaStringGrid::DecodePendingJpeg() const
{
    if (jpeg_.Empty())
        return;
    try {
        background_ = jpeg_.Pixels32 ? PictureOfPixels32(jpeg_) : ::DecodeJpeg(*jpeg_.Data);
        backgroundConverted_ = false;
        jpeg_ = {};
        previousJpeg_ = {};
    } catch (const Exception& e) {
        DropJpeg(e.Message());
        DecodePendingJpeg();  // the picture before, which decodes
    }
}

// The JPEG given last does not decode: the picture before it comes back.
void TCorvaStringGrid::DropJpeg(const std::string& fault) const
{
    jpegFault_ = fault;
    jpeg_ = std::exchange(previousJpeg_, TStoredJpeg());
    jpegDecodes_ = !jpeg_.Empty();
}

void TCorvaStringGrid::SetColor(TColor color)
{
    SetColour(color_, color);
}

void TCorvaStringGrid::SetColour(TColor& field, TColor value)
{
    if (field != value) {
        field = value;
        update();
    }
}

void TCorvaStringGrid::SetEditorColor(TColor color)
{
    if (color == editorColor_)
        return;
    editorColor_ = color;
    SetBackgroundColor(cellEdit_->Widget(), color);
    update();
}

const TFont& TCorvaStringGrid::EditorFont() const
{
    return cellEdit_->Font();
}

void TCorvaStringGrid::SetEditorFont(const TFont& font)
{
    if (font == cellEdit_->Font())
        return;
    cellEdit_->SetFont(font);
    update();
}

// ---- Layout ----

void TCorvaStringGrid::Layout()
{
    laidOut_ = size();
    rowHeights_ = ExactFillSizes(height(), rowCount_);
    colWidths_ = ExactFillSizes(width(), colCount_);
    if (AllowEdit()) {
        const TRect r = CellRect(SelectedCol, SelectedRow);
        cellEdit_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    }
}

void TCorvaStringGrid::resizeEvent(QResizeEvent* event)
{
    Layout();
    QWidget::resizeEvent(event);
}

// ---- Painting ----

void TCorvaStringGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
    Fire("OnPaint", OnPaint);
}

namespace {

// One row of 24-bit blue-green-red pixels to 0xffRRGGBB words. Four pixels are three little-endian
// words: b0 g0 r0 b1 | g1 r1 b2 g2 | r2 b3 g3 r3.
void ConvertBgrRowPlain(const std::uint8_t* from, std::uint32_t* to, int x, int width)
{
    for (; x + 4 <= width; x += 4, from += 12) {
        std::uint32_t w[3];
        std::memcpy(w, from, sizeof w);
        to[x] = 0xff000000u | (w[0] & 0xffffffu);
        to[x + 1] = 0xff000000u | w[0] >> 24 | (w[1] & 0xffffu) << 8;
        to[x + 2] = 0xff000000u | w[1] >> 16 | (w[2] & 0xffu) << 16;
        to[x + 3] = 0xff000000u | w[2] >> 8;
    }
    for (; x < width; ++x, from += 3)
        to[x] = 0xff000000u | std::uint32_t(from[2]) << 16 | std::uint32_t(from[1]) << 8 | from[0];
}

#if defined(__x86_64__) || defined(__i386__)
// The same four pixels at a time with one byte shuffle. A load takes 16 bytes of which 12 are
// used, so the loop stops while a whole load still lies inside the row.
__attribute__((target("ssse3"))) void ConvertBgrRowSsse3(const std::uint8_t* from, std::uint32_t* to, int width)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    for (; x + 6 <= width; x += 4, from += 12) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_or_si128(_mm_shuffle_epi8(pixels, spread), opaque));
    }
    ConvertBgrRowPlain(from, to, x, width);
}
#endif

void ConvertBgrRow(const std::uint8_t* from, std::uint32_t* to, int width)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles)
        return ConvertBgrRowSsse3(from, to, width);
#endif
    ConvertBgrRowPlain(from, to, 0, width);
}

} // namespace

// Qt draws a 24-bit picture through its generic per-line conversion on every paint; a 32-bit one
// in the backing store's own format is a plain copy (or a plain scaling at other zooms). When the
// picture is shown at its own size the inner grid lines are written into it here, at a cost of a
// few rows: drawn by the painter they cost about as much as the picture's conversion.
void TCorvaStringGrid::ConvertBackground(const TBakedLines& lines, const QRect& area, std::uint8_t* to,
                                         qsizetype stride) const
{
    const bool gray = background_.Format() == TPixelFormat::Gray8;
    std::vector<bool> lineRow(static_cast<std::size_t>(background_.Height()));
    for (int y : lines.Rows)
        if (y >= 0 && y < background_.Height())
            lineRow[static_cast<std::size_t>(y)] = true;
    const int left = area.left(), right = area.right() + 1;
    for (int y = area.top(); y <= area.bottom(); ++y, to += stride) {
        auto* row = reinterpret_cast<std::uint32_t*>(to);  // row[0] is pixel left
        if (lineRow[static_cast<std::size_t>(y)]) {
            std::fill(row, row + (right - left), lines.Colour);
            continue;
        }
        const std::uint8_t* from = background_.Row(y);
        if (gray)
            for (int x = left; x < right; ++x)
                row[x - left] = 0xff000000u | from[x] * 0x010101u;
        else
            ConvertBgrRow(from + 3 * left, row, right - left);
        for (int x : lines.Columns)
            if (x >= left && x < right)
                row[x - left] = lines.Colour;
    }
}

const QImage& TCorvaStringGrid::ShownBackground(const TBakedLines& lines)
{
    if (backgroundConverted_ && bakedLines_ == lines)
        return shownBackground_;
    const int w = background_.Width(), h = background_.Height();
    if (shownBackground_.width() != w || shownBackground_.height() != h)
        shownBackground_ = QImage(w, h, QImage::Format_RGB32);
    ConvertBackground(lines, QRect(0, 0, w, h), shownBackground_.bits(), shownBackground_.bytesPerLine());
    backgroundConverted_ = true;
    bakedLines_ = lines;
    return shownBackground_;
}

// Drawn pixel for pixel, the picture is converted straight into the raster image the paint goes to
// (the window's backing store), inside the area being painted only: one pass over the pixels where
// converting into the kept picture and drawing that costs a conversion and a copy. False, drawing
// nothing, when the paint goes anywhere else or through anything but a move.
namespace {

// The 32-bit raster image a paint goes to when it goes there through a whole-pixel move and
// nothing else, with the move and the painted area in the image's coordinates; null otherwise.
QImage* DirectTarget(QPainter& painter, const QSize& size, QPoint& offset, QRegion& area)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto& image = *static_cast<QImage*>(device);
    if ((image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied) ||
        image.devicePixelRatio() != 1.0)
        return nullptr;
    const QTransform& move = painter.deviceTransform();
    if (move.type() > QTransform::TxTranslate || move.dx() != std::floor(move.dx()) || move.dy() != std::floor(move.dy()))
        return nullptr;
    offset = QPoint(static_cast<int>(move.dx()), static_cast<int>(move.dy()));
    // The painted area, in the image's coordinates: none given means all of it.
    const QRegion painted = engine->systemClip();
    const QRect mine = QRect(offset, size) & image.rect();
    area = painted.isEmpty() ? QRegion(mine) : painted & mine;
    return &image;
}

} // namespace

// Drawn pixel for pixel, the picture is converted straight into the raster image the paint goes to
// (the window's backing store), inside the area being painted only: one pass over the pixels where
// converting into the kept picture and drawing that costs a conversion and a copy. False, drawing
// nothing, when the paint goes anywhere else or through anything but a move.
bool TCorvaStringGrid::ConvertIntoDevice(QPainter& painter, const TBakedLines& lines)
{
    if (background_.Width() != width() || background_.Height() != height())
        return false;
    QPoint offset;
    QRegion area;
    QImage* image = DirectTarget(painter, size(), offset, area);
    if (!image)
        return false;
    for (const QRect& r : area)
        ConvertBackground(lines, r.translated(-offset), image->scanLine(r.top()) + 4 * r.left(), image->bytesPerLine());
    return true;
}

// A JPEG picture drawn pixel for pixel over the whole control is decoded straight into the raster
// image the paint goes to (copied there when its pixels came with it). False, drawing nothing,
// when it cannot be, and when the JPEG does not decode (it is dropped; what it wrote is painted
// over).
bool TCorvaStringGrid::DecodeIntoDevice(QPainter& painter)
{
    if (jpeg_.Width != width() || jpeg_.Height != height())
        return false;
    QPoint offset;
    QRegion area;
    QImage* image = DirectTarget(painter, size(), offset, area);
    if (!image || !(QRegion(QRect(offset, size())) - area).isEmpty())
        return false;
    std::uint8_t* to = image->scanLine(offset.y()) + 4 * offset.x();
    if (const std::uint8_t* from = jpeg_.Pixels32.get()) {
        // Decoded already: the same pixels, copied.
        const std::size_t rowBytes = 4 * static_cast<std::size_t>(jpeg_.Width);
        for (int y = 0; y < jpeg_.Height; ++y, from += rowBytes, to += image->bytesPerLine())
            std::memcpy(to, from, rowBytes);
        return true;
    }
    try {
        DecodeJpegInto32(jpeg_.Data->data(), jpeg_.Data->size(), to, image->bytesPerLine(), jpeg_.Width, jpeg_.Height);
    } catch (const Exception& e) {
        DropJpeg(e.Message());
        return false;
    }
    jpegDecodes_ = true;
    return true;
}

// The lines can be part of the picture when it is drawn pixel for pixel (no scaling, no device
// pixel ratio) and no cell text lies under them: the painter draws them over the texts.
bool TCorvaStringGrid::LinesGoIntoTheBackground(const QPainter& painter) const
{
    if (gridLineWidth_ != 1 || !HasPicture() || PictureWidth() != width() || PictureHeight() != height() ||
        painter.worldTransform().type() > QTransform::TxTranslate)
        return false;
    if (const QPaintDevice* device = painter.device(); !device || device->devicePixelRatio() != 1.0)
        return false;
    for (const auto& row : rows_)
        for (const std::string& text : row)
            if (!text.empty())
                return false;
    return true;
}

// The inner column and row edges: each column but the last has its line on its own right-most
// pixel, each row but the last on its bottom one.
TCorvaStringGrid::TBakedLines TCorvaStringGrid::InnerLines() const
{
    EnsureLayout();
    TBakedLines lines;
    lines.Colour = ColorToQt(gridColor_).rgb();
    for (int col = 0, right = 0; col < colCount_ - 1; ++col)
        if (const int width = colWidths_[static_cast<std::size_t>(col)]; width > 0)
            lines.Columns.push_back((right += width) - 1);
    for (int row = 0, bottom = 0; row < rowCount_ - 1; ++row)
        if (const int height = rowHeights_[static_cast<std::size_t>(row)]; height > 0)
            lines.Rows.push_back((bottom += height) - 1);
    return lines;
}

void TCorvaStringGrid::PaintOn(QPainter& painter)
{
    bool linesInBackground = LinesGoIntoTheBackground(painter);
    if (jpeg_.Empty() || linesInBackground || !DecodeIntoDevice(painter)) {
        if (!jpeg_.Empty()) {
            DecodePendingJpeg();
            linesInBackground = LinesGoIntoTheBackground(painter);
        }
        if (!background_.Empty()) {
            const TBakedLines baked = linesInBackground ? InnerLines() : TBakedLines{};
            if (!ConvertIntoDevice(painter, baked))
                painter.drawImage(QRect(0, 0, width(), height()), ShownBackground(baked));
        }
    }
    QFont font = painter.font();
    font.setBold((Font().Style & fsBold) != 0);
    if (!Font().Name.empty())
        font.setFamily(QString::fromStdString(Font().Name));
    painter.setFont(font);
    // The inner grid lines go to the painter in one call: one call per line costs more than the
    // picture's copy.
    std::vector<QLine> lines;
    const bool drawLines = gridLineWidth_ == 1 && !linesInBackground;
    if (drawLines)
        lines.reserve(static_cast<std::size_t>(rowCount_) * static_cast<std::size_t>(colCount_) * 2);
    for (int row = 0; row < rowCount_; ++row)
        for (int col = 0; col < colCount_; ++col) {
            const TRect r = CellRect(col, row);
            DrawCell(painter, col, row, r);
            if (!drawLines)
                continue;
            // Inner lines only: the last column and the last row have no outer border.
            QLine line;
            if (col < colCount_ - 1 && ClippedLine(r.Right - 1, r.Top, r.Right - 1, r.Bottom, line))
                lines.push_back(line);
            if (row < rowCount_ - 1 && ClippedLine(r.Right - 1, r.Bottom - 1, r.Left - 1, r.Bottom - 1, line))
                lines.push_back(line);
        }
    if (!lines.empty()) {
        painter.setPen(QPen(ColorToQt(gridColor_), 0));
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    if (AllowEdit())
        return;
    const TCellsState cells = CellsState();
    paintedCells_ = &cells;
    painter_ = &painter;
    if (SelectionMode) {
        for (const TGridCell& cell : SelectedCells)
            SelectCell(cell.Column, cell.Row);
        SelectCell(SelectedCol, SelectedRow);
    } else if (MotionOutline) {
        // A cell on several edges (one alone is on all four) draws them all at its first listing.
        std::vector<bool> drawn(static_cast<std::size_t>(colCount_) * static_cast<std::size_t>(rowCount_));
        for (const auto* list : {&TopEdges, &BottomEdges, &LeftEdges, &RightEdges})
            for (const TGridCell& cell : *list) {
                if (cell.Column < 0 || cell.Column >= colCount_ || cell.Row < 0 || cell.Row >= rowCount_)
                    continue;
                if (auto first = drawn[static_cast<std::size_t>(cell.Row * colCount_ + cell.Column)]; !first) {
                    first = true;
                    SelectCell(cell.Column, cell.Row);
                }
            }
    } else if (HighlightCell) {
        SelectCell(SelectedCol, SelectedRow);
    }
    painter_ = nullptr;
    paintedCells_ = nullptr;
}

void TCorvaStringGrid::DrawCell(QPainter& painter, int col, int row, const TRect& r)
{
    const std::string text = Cells(col, row);
    if (!HasPicture())
        painter.fillRect(r.Left, r.Top, r.Width(), r.Height(), ColorToQt(color_));
    if (!text.empty()) {
        const QString shown = QString::fromStdString(text);
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        painter.setPen(ColorToQt(shadowColor_));
        painter.drawText(QRect(r.Left + 1, r.Top + 1, r.Width(), r.Height()), flags, shown);
        painter.setPen(ColorToQt(Font().Color));
        painter.drawText(QRect(r.Left, r.Top, r.Width(), r.Height()), flags, shown);
    }
}

TCorvaStringGrid::TCellsState TCorvaStringGrid::CellsState() const
{
    return {SelectionMode, HighlightCell, MotionOutline, SelectedCol, SelectedRow, SelectedCells,
            TopEdges,      BottomEdges,   LeftEdges,     RightEdges,  {}};
}

TCorvaStringGrid::TCellOutline TCorvaStringGrid::OutlineOf(const TCellsState& state, int col, int row) const
{
    TCellOutline outline;
    TColor pen = gridColor_;
    if (state.MotionOutline && !state.SelectionMode) {
        outline.Edges = (Holds(state.TopEdges, col, row) ? 1u : 0u) | (Holds(state.BottomEdges, col, row) ? 2u : 0u) |
                        (Holds(state.LeftEdges, col, row) ? 4u : 0u) | (Holds(state.RightEdges, col, row) ? 8u : 0u);
        if (outline.Edges != 0)
            pen = highlightedCellGridColor_;
    }
    const bool selected = col == state.SelectedCol && row == state.SelectedRow;
    if (state.HighlightCell && !state.SelectionMode && !state.MotionOutline && selected)
        pen = highlightedCellGridColor_;
    if (state.SelectionMode) {
        if (selected)
            pen = selectedCellGridColor_;
        else if (Holds(state.SelectedCells, col, row))
            pen = selectedGridColor_;
    }
    outline.Boxed = (state.SelectionMode || state.HighlightCell) && pen != gridColor_;
    if (outline.Boxed)
        outline.Box = pen;
    return outline;
}

void TCorvaStringGrid::Outline(QPainter& painter, int col, int row)
{
    const TRect cell = CellRect(col, row);
    const TCellOutline outline = OutlineOf(paintedCells_ ? *paintedCells_ : CellsState(), col, row);
    if (outline.Edges != 0) {
        const int w = gridLineWidth_;
        const TRect r{cell.Left + w - 1, cell.Top + w - 1, cell.Right - w, cell.Bottom - w};
        painter.setPen(QPen(ColorToQt(highlightedCellGridColor_), 0));
        if (outline.Edges & 1u)
            Line(painter, r.Left, r.Top, r.Right - 1, r.Top);
        if (outline.Edges & 2u)
            Line(painter, r.Right - 2, r.Bottom - 2, r.Left - 1, r.Bottom - 2);
        if (outline.Edges & 4u)
            Line(painter, r.Left, r.Bottom - 2, r.Left, r.Top - 1);
        if (outline.Edges & 8u)
            Line(painter, r.Right - 2, r.Top, r.Right - 2, r.Bottom - 1);
    }
    if (!outline.Boxed)
        return;
    // A two-pixel outline inside the cell.
    painter.setPen(QPen(ColorToQt(outline.Box), 0));
    for (int inset = 0; inset < 2; ++inset) {
        const int l = cell.Left + inset, t = cell.Top + inset, r = cell.Right - 2 - inset, b = cell.Bottom - 2 - inset;
        Line(painter, r, t, r, b);
        Line(painter, r, b, l, b);
        Line(painter, l, b, l, t);
        Line(painter, l, t, r, t);
    }
}

// Each cell draws its outline inside its own rectangle, so a change of one repaints that rectangle
// alone. The window sets the modes and lists and then asks for a repaint; at ten frames a second
// most asks change nothing.
void TCorvaStringGrid::Repaint()
{
    TCellsState now = CellsState();
    QRegion changed;
    const auto cellArea = [this](int col, int row) {
        const TRect r = CellRect(col, row);
        return QRect(r.Left, r.Top, r.Width(), r.Height());
    };
    // Only a listed or selected cell, before or now, can have an outline.
    std::vector<TGridCell> outlined;
    for (const TCellsState* state : {&shownCells_, &now}) {
        outlined.push_back({state->SelectedCol, state->SelectedRow});
        for (const auto* list : {&state->SelectedCells, &state->TopEdges, &state->BottomEdges, &state->LeftEdges,
                                 &state->RightEdges})
            outlined.insert(outlined.end(), list->begin(), list->end());
    }
    for (const TGridCell& cell : outlined)
        if (cell.Column >= 0 && cell.Column < colCount_ && cell.Row >= 0 && cell.Row < rowCount_ &&
            !(OutlineOf(shownCells_, cell.Column, cell.Row) == OutlineOf(now, cell.Column, cell.Row)))
            changed += cellArea(cell.Column, cell.Row);
    // A text may spill past a narrow cell: a change of one (the user's, in the grid's editing)
    // repaints the whole control.
    const auto textOf = [](const std::vector<std::vector<std::string>>& rows, std::size_t col, std::size_t row) {
        return row < rows.size() && col < rows[row].size() ? std::string_view(rows[row][col]) : std::string_view();
    };
    bool textsChanged = false;
    for (std::size_t row = 0; row < rows_.size() && !textsChanged; ++row)
        for (std::size_t col = 0; col < rows_[row].size() && !textsChanged; ++col)
            textsChanged = textOf(rows_, col, row) != textOf(shownCells_.Texts, col, row);
    // The texts are copied only when they changed: most repaints change the outlines alone.
    now.Texts = textsChanged ? rows_ : std::move(shownCells_.Texts);
    shownCells_ = std::move(now);
    if (textsChanged)
        update();
    else if (!changed.isEmpty())
        update(changed);
}

bool TCorvaStringGrid::SelectCell(int col, int row)
{
    if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_)
        return false;
    if (AllowEdit())
        return MoveEditor(col, row);
    if (painter_) {
        Outline(*painter_, col, row);
    } else {
        update();  // outlines live only inside a paint: the next one draws them
    }
    return true;
}

void TCorvaStringGrid::OutlineCells(const std::function<bool(int col, int row)>& hot)
{
    ClearOutline();
    for (int c = 0; c < colCount_; ++c) {
        bool previous = false;
        for (int r = 0; r < rowCount_; ++r) {
            const bool now = hot(c, r);
            if (now && !previous)
                TopEdges.push_back({c, r});
            else if (!now && previous)
                BottomEdges.push_back({c, r - 1});
            previous = now;
        }
        if (previous)
            BottomEdges.push_back({c, rowCount_ - 1});
    }
    for (int r = 0; r < rowCount_; ++r) {
        bool previous = false;
        for (int c = 0; c < colCount_; ++c) {
            const bool now = hot(c, r);
            if (now && !previous)
                LeftEdges.push_back({c, r});
            else if (!now && previous)
                RightEdges.push_back({c - 1, r});
            previous = now;
        }
        if (previous)
            RightEdges.push_back({colCount_ - 1, r});
    }
}

void TCorvaStringGrid::ClearOutline()
{
    TopEdges.clear();
    BottomEdges.clear();
    LeftEdges.clear();
    RightEdges.clear();
}

// ---- The in-cell editor ----

bool TCorvaStringGrid::AllowEdit() const
{
    return cellEdit_->Visible();
}

void TCorvaStringGrid::SetAllowEdit(bool allow)
{
    if (allow == AllowEdit())
        return;
    cellEdit_->SetVisible(allow);
    if (allow) {
        SelectedCol = SelectedRow = -1;
        SelectCell(0, 0);
    } else {
        StorePending();
    }
    update();
}

void TCorvaStringGrid::StorePending()
{
    const std::string text = cellEdit_->Text();
    if (!text.empty() && SelectedCol >= 0 && SelectedRow >= 0)
        SetCells(SelectedCol, SelectedRow, text);
}

bool TCorvaStringGrid::MoveEditor(int col, int row)
{
    if (col == SelectedCol && row == SelectedRow)
        return true;
    StorePending();
    SelectedCol = col;
    SelectedRow = row;
    const TRect r = CellRect(col, row);
    cellEdit_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    {
        const TEventGuard quiet(cellEdit_->OnChange);
        cellEdit_->SetText(Cells(col, row));
    }
    if (auto* line = qobject_cast<QLineEdit*>(cellEdit_->Widget()))
        line->selectAll();
    if (isVisible())
        cellEdit_->SetFocus();
    update();
    return true;
}

void TCorvaStringGrid::CellEditKeyDown(unsigned short& key)
{
    if (!AllowEdit())
        return;
    int col = SelectedCol, row = SelectedRow;
    switch (key) {
    case vk::Up: row = std::max(row - 1, 0); break;
    case vk::Down: row = std::min(row + 1, rowCount_ - 1); break;
    case vk::Left: col = std::max(col - 1, 0); break;
    case vk::Right: col = std::min(col + 1, colCount_ - 1); break;
    default: return;
    }
    key = 0;
    SelectCell(col, row);
}

void TCorvaStringGrid::CellEditChange()
{
    const std::string text = cellEdit_->Text();
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return;
    char* end = nullptr;
    const long value = std::strtol(text.c_str() + first, &end, 10);
    const bool whole = end != text.c_str() + first && text.find_first_not_of(' ', static_cast<std::size_t>(end - text.c_str())) == std::string::npos;
    if (!whole || value <= 9)
        return;
    {
        const TEventGuard quiet(cellEdit_->OnChange);
        cellEdit_->SetText("9");
    }
    if (auto* line = qobject_cast<QLineEdit*>(cellEdit_->Widget()))
        line->selectAll();
}

// ---- Clicks ----

bool TCorvaStringGrid::WindowOpen() const
{
    const auto now = Clock ? Clock() : std::chrono::steady_clock::now();
    return windowStarted_ && now - windowStart_ < DoubleClickWindow;
}

void TCorvaStringGrid::Press(TMouseButton button, TShiftState shift, int x, int y)
{
    if (windowStarted_ && !WindowOpen()) {
        // The window has closed since the last press.
        windowStarted_ = false;
        mouseDownCount_ = 0;
    }
    mouseDownCount_ = mouseDownCount_ == 2 ? 1 : mouseDownCount_ + 1;
    if (windowStarted_)
        return;
    windowStarted_ = true;
    windowStart_ = Clock ? Clock() : std::chrono::steady_clock::now();
    if (button == TMouseButton::mbLeft && AllowEdit()) {
        int col = -1, row = -1;
        MouseToCell(x, y, col, row);
        SelectCell(col, row);
    }
    Fire("OnMouseDown", OnMouseDown, button, shift, x, y);
}

void TCorvaStringGrid::Release(TMouseButton button, TShiftState shift, int x, int y)
{
    const std::weak_ptr<const void> life = Life();
    Fire("OnMouseUp", OnMouseUp, button, shift, x, y);
    if (life.expired())
        return;
    Fire("OnClick", OnClick);
    if (life.expired())
        return;
    if (mouseDownCount_ == 2 && WindowOpen())
        Fire("OnDblClick", OnDblClick);
}
