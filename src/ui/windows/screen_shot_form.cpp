// The help-authoring window: its controls, the picture and its sources, the selection with its
// handles and coordinate boxes, sizing and placing, opening and closing. The two tabs live in
// screen_shot_form_popup.cpp and screen_shot_form_page.cpp.
#include "ui/windows/screen_shot_form.h"

#include "engine/corva.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "runtime/shared/log.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/group_box.h"
#include "toolkit/label.h"
#include "toolkit/memo.h"
#include "toolkit/page_control.h"
#include "toolkit/paint_box.h"
#include "toolkit/panel.h"
#include "toolkit/radio_button.h"
#include "toolkit/up_down.h"
#include "toolkit/window_helpers.h"
#include "ui/main/corva_form.h"
#include "ui/windows/help_form.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Shared by all windows of this class; while it is empty, WorkArea asks the screen.
QRect workAreaOverride;

// Design sizes of the parts around the picture, from which the margins are measured.
constexpr int GroupInset = 4;        // the picture panel inside the image group
constexpr int PictureInset = 4;      // the picture inside its panel
constexpr int ToolRowHeight = 24;
constexpr int TabsHeight = 236;
constexpr int LinkRowHeight = 32;
constexpr int DesignPictureWidth = 734;
constexpr int DesignPictureHeight = 300;

// Inverts one pixel's colour and leaves its top byte alone. Inverting twice restores the pixel, so
// shapes that overlap cancel out where they meet. Points outside the image are skipped, which lets
// handles hang over the picture's edge. The image must be in a 32-bit format, since the line is
// read as QRgb.
void XorPixel(QImage& image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return;
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    line[x] ^= 0x00FFFFFF;
}

// A line from its first point up to, not including, its second (horizontal or vertical only).
void XorLine(QImage& image, int x1, int y1, int x2, int y2)
{
    // From x 2 to 6 this flips 2, 3, 4 and 5; from 6 to 2 it flips 6, 5, 4 and 3. The loop ends
    // only when both coordinates meet the end point, so a slanted line could run past it forever.
    const int dx = x2 > x1 ? 1 : x2 < x1 ? -1 : 0;
    const int dy = y2 > y1 ? 1 : y2 < y1 ? -1 : 0;
    for (int x = x1, y = y1; x != x2 || y != y2; x += dx, y += dy)
        XorPixel(image, x, y);
}

// An unfilled rectangle whose second corner lies just outside it.
void XorRect(QImage& image, int x1, int y1, int x2, int y2)
{
    // The rows and columns are split so that no pixel is flipped twice: the sides leave out the
    // corners, and a rectangle one pixel high or wide draws its single line once. From (10, 10) to
    // (13, 11) three pixels are flipped, where a second pass would have restored them.
    for (int x = x1; x < x2; ++x) {
        XorPixel(image, x, y1);
        if (y2 - 1 != y1)
            XorPixel(image, x, y2 - 1);
    }
    for (int y = y1 + 1; y < y2 - 1; ++y) {
        XorPixel(image, x1, y);
        if (x2 - 1 != x1)
            XorPixel(image, x2 - 1, y);
    }
}

} // namespace

// The picture: paints the window's picture with the frame, the rubber band and the marks.
class TScreenShotImage : public TPaintBox
{
public:
    TScreenShotImage(TParentWidget parent, TScreenShotForm* form) : TPaintBox(parent, "FormImage"), form_(form)
    {
        // Without tracking, moves arrive only while a button is held, and the cursor could not
        // change over the handles.
        Widget()->setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, form_->Rendered());
    }

public:
    // The cursor of a handle zone (0: outside all, the cross): corners diagonal, middles straight.
    void ShowHandleCursor(int handle)
    {
        // Indexed by the handle numbers of HandleAt, which run clockwise from 1 at the top left to
        // 8 at the middle of the left side. There is no range check, so the argument must be 0 to
        // 8.
        static const Qt::CursorShape shapes[] = {Qt::CrossCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                 Qt::SizeBDiagCursor, Qt::SizeHorCursor,  Qt::SizeFDiagCursor,
                                                 Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor};
        setCursor(shapes[handle]);
    }

private:
    // Not owned; the window that holds this control supplies the picture at each paint.
    TScreenShotForm* form_;
};

// Takes effect at the next WorkArea call; a window already placed does not move.
void TScreenShotForm::SetWorkAreaForTesting(const QRect& area) { workAreaOverride = area; }

// Builds the controls first, because the margins depend on the group box's caption height, then
// sizes the window from those margins. With a caption of 16 pixels PanelMargin is 52, ImageMargin
// 60 and the design group height 360; WidthMargin is 16 and HeightMargin 268 whatever the caption.
// These margins are what SizeToPicture, AdoptPicture and FormCanResize later add to a picture's
// size.
TScreenShotForm::TScreenShotForm(TCorvaForm* mainForm)
    : TForm(nullptr, "ScreenShotForm", " Create Help Files"), mainForm_(mainForm),
      utility_(mainForm ? mainForm->Utility : nullptr)
{
    OpenFileDialog = std::make_unique<TOpenDialog>();
    OpenFileDialog->Title = "Select Image File";
    OpenFileDialog->Filter = "Image Files|*.bmp;*.jpg";
    BuildControls();
    BuildPopupTab();
    BuildPageTab();

    // The margins around the picture, measured from the designed layout.
    const int captionTop = ImageGroupBox->CaptionHeight();
    PanelMargin = captionTop + 4 + ToolRowHeight + 4 + GroupInset;
    ImageMargin = PanelMargin + 2 * PictureInset;
    const int designGroupHeight = DesignPictureHeight + ImageMargin;
    const int designWidth = DesignPictureWidth + 2 * (GroupInset + PictureInset);
    const int designHeight = designGroupHeight + TabsHeight + LinkRowHeight;
    WidthMargin = designWidth - DesignPictureWidth;
    HeightMargin = designHeight - designGroupHeight;
    imageGroupHeight_ = designGroupHeight;
    savedImagePanelHeight_ = 0;
    // The button's Tag holds whether the picture is shown; ImageShown reads it and
    // ShowHideImageButtonClick flips it.
    ShowHideImageButton->Tag = 1;
    Widget()->resize(designWidth, designHeight);
    PlaceControls();

    // Assigned last, so that nothing done while the window is built and sized reaches these
    // handlers.
    OnShow = [this](TObject* s) { FormShow(s); };
    OnClose = [this](TObject* s) { FormClose(s); };
    OnCanResize = [this](TObject* s, int& w, int& h, bool& r) { FormCanResize(s, w, h, r); };
    OnResize = [this](TObject* s) { FormResize(s); };
}

TScreenShotForm::~TScreenShotForm() = default;

void TScreenShotForm::Report(const std::string& where, const std::string& message)
{
    // No box for an author's failed step, but one line saying why.
    if (utility_ && utility_->Log)
        utility_->Log->WriteErrorRecord(where + ": " + message);
}

// Only asks for a repaint; the paint event then calls Rendered, so the marks of the selection are
// always drawn from the current state.
void TScreenShotForm::RepaintPicture() { FormImage->Invalidate(); }

// ---- Controls ----

void TScreenShotForm::BuildControls()
{
    QWidget* window = Widget();
    ImageGroupBox = new TGroupBox(window, "ImageGroupBox", " Screenshot Image ");
    const auto label = [this](const char* name, const char* caption) {
        return new TLabel(ImageGroupBox, name, caption);
    };
    // Makes one coordinate box with its up-down and stores both in the members passed by
    // reference. The first text is set before the handlers are attached, so it does not count as
    // an edit.
    const auto box = [this](const char* editName, const char* upName, const char* hint, TEdit*& edit, TUpDown*& up) {
        edit = new TEdit(ImageGroupBox, editName);
        edit->SetText("0");
        edit->SetHint(hint);
        up = new TUpDown(ImageGroupBox, upName);
        // Not associated with the edit: the up-down would write it before its handler could refuse.
        up->SetRange(0, 0);
        // The handlers outlive this call, so they capture copies of the pointers and not the
        // reference parameters.
        TEdit* e = edit;
        TUpDown* u = up;
        edit->OnKeyPress = [this](TObject* s, char& key) { XYEditKeyPress(s, key); };
        edit->OnChange = [this, e](TObject*) { CoordinateEditChange(e); };
        up->OnClick = [this, u](TObject*, TUDBtnType) { UpDownChanging(u, u->Position()); };
    };
    Label1 = label("Label1", "T:");
    box("StartYEdit", "StartYUpDown", "Adjust Selection Top", StartYEdit, StartYUpDown);
    Label2 = label("Label2", "L:");
    box("StartXEdit", "StartXUpDown", "Adjust Selection Left", StartXEdit, StartXUpDown);
    Label3 = label("Label3", "B:");
    box("EndYEdit", "EndYUpDown", "Adjust Selection Bottom", EndYEdit, EndYUpDown);
    Label4 = label("Label4", "R:");
    box("EndXEdit", "EndXUpDown", "Adjust Selection Right", EndXEdit, EndXUpDown);
    const auto button = [](TParentWidget parent, const char* name, const char* caption, const char* hint) {
        auto* b = new TButton(parent, name, caption);
        b->SetHint(hint);
        return b;
    };
    UnselectButton = button(ImageGroupBox, "UnselectButton", "Select All", "Select the entire image");
    ScreenshotButton = button(ImageGroupBox, "ScreenshotButton", "Screenshot",
                              "Reload the full window Screenshot\n(with the relevant control selected)");
    SelectImageButton = button(ImageGroupBox, "SelectImageButton", "Load Image", "Open an alternative image file");
    FromClipboardButton = button(ImageGroupBox, "FromClipboardButton", "<- Clipboard", "Copy image from the clipboard");
    ToClipboardButton =
        button(ImageGroupBox, "ToClipboardButton", "-> Clipboard",
               "Copy selected region to the clipboard\n(if no region selected then copy entire image)");
    ImagePanel = new TPanel(ImageGroupBox, "ImagePanel");
    ImagePanel->SetBevelOuter(TBevelCut::bvNone);
    ImagePanel->SetHint("Current Quorvane Screenshot\n[Ctrl] Click to select control at cursor\nDouble-Click to select "
                        "all\n(ie. remove selected region)");
    FormImage = new TScreenShotImage(ImagePanel, this);
    FormImage->SetHint(ImagePanel->Hint());

    ScreenshotPageControl = new TPageControl(window, "ScreenshotPageControl");
    PopupSheet = new TTabSheet(ScreenshotPageControl, "PopupTabSheet", "Help Popup");
    PageSheet = new TTabSheet(ScreenshotPageControl, "PageTabSheet", "Help Page");
    ScreenshotPageControl->SetActivePage(PopupSheet);

    ShowHideImageButton = button(window, "ShowHideImageButton", "Hide Image", "Hide the Screenshot Image");
    AreaComboBox = new TComboBox(window, "AreaComboBox", TComboBoxStyle::csDropDownList);
    AreaComboBox->SetHint("All defined Link names\nSelect an entry to load it");
    AddAreaButton = button(window, "AddAreaButton", "Add  Link",
                           "Add/Update an HTML link from the selected image region and add it to the existing Help "
                           "Page\nThen copy result to clipboard");
    ShowLinksButton = button(window, "ShowLinksButton", "Mark Links", "Mark all defined link areas in the screenshot image");

    // The button and a double click on the picture share one handler, which does not look at its
    // sender.
    UnselectButton->OnClick = [this](TObject* s) { FormImageDblClick(s); };
    ScreenshotButton->OnClick = [this](TObject* s) { ScreenshotButtonClick(s); };
    SelectImageButton->OnClick = [this](TObject* s) { SelectImageButtonClick(s); };
    FromClipboardButton->OnClick = [this](TObject* s) { FromClipboardButtonClick(s); };
    ToClipboardButton->OnClick = [this](TObject* s) { ToClipboardButtonClick(s); };
    ShowHideImageButton->OnClick = [this](TObject* s) { ShowHideImageButtonClick(s); };
    FormImage->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        FormImageMouseDown(s, b, sh, x, y);
    };
    FormImage->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { FormImageMouseMove(s, sh, x, y); };
    FormImage->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        FormImageMouseUp(s, b, sh, x, y);
    };
    FormImage->OnClick = [this](TObject* s) { FormImageClick(s); };
    FormImage->OnDblClick = [this](TObject* s) { FormImageDblClick(s); };
    ScreenshotPageControl->OnChange = [this](TObject* s) { ScreenshotPageControlChange(s); };
    AreaComboBox->OnChange = [this](TObject* s) { AreaComboBoxChange(s); };
    AddAreaButton->OnClick = [this](TObject* s) { AddAreaButtonClick(s); };
    ShowLinksButton->OnClick = [this](TObject* s) { ShowLinksButtonClick(s); };
}

// Lays out the whole window from its current size and imageGroupHeight_: the image group on top,
// the link row at the bottom, and the tabs in whatever is left between them. Whoever changes
// imageGroupHeight_ or the window's size has to call this afterwards, or the parts overlap or
// leave a gap.
void TScreenShotForm::PlaceControls()
{
    const int width = Widget()->width();
    const int height = Widget()->height();
    ImageGroupBox->SetBounds(0, 0, width, imageGroupHeight_);
    const int rowTop = ImageGroupBox->CaptionHeight() + 4;
    // Four boxes of 80 pixels bring left from 8 to 328; five buttons 84 apart then end at 746.
    int left = 8;
    const std::pair<TLabel*, TEdit*> boxes[] = {{Label1, StartYEdit}, {Label2, StartXEdit}, {Label3, EndYEdit}, {Label4, EndXEdit}};
    for (const auto& [l, e] : boxes) {
        l->SetBounds(left, rowTop + 4, 14, 16);
        e->SetBounds(left + 16, rowTop, 46, 22);
        UpDownOf(e)->SetBounds(left + 62, rowTop, 16, 22);
        left += 80;
    }
    // The row fits the narrowest window (766).
    for (TButton* b : {UnselectButton, ScreenshotButton, SelectImageButton, FromClipboardButton, ToClipboardButton}) {
        b->SetBounds(left, rowTop - 1, 82, 24);
        left += 84;
    }
    const int panelTop = rowTop + ToolRowHeight + 4;
    ImagePanel->SetBounds(GroupInset, panelTop, std::max(0, width - 2 * GroupInset),
                          std::max(0, imageGroupHeight_ - PanelMargin));
    // The image control keeps the picture's full size even when the panel is smaller, so mouse
    // coordinates on it are picture pixels without scaling.
    FormImage->SetBounds(PictureInset, PictureInset, picture_.width(), picture_.height());
    const int tabsHeight = std::max(0, height - imageGroupHeight_ - LinkRowHeight);
    ScreenshotPageControl->SetBounds(0, imageGroupHeight_, width, tabsHeight);
    const int rowY = imageGroupHeight_ + tabsHeight + 4;
    ShowHideImageButton->SetBounds(8, rowY, 100, 24);
    // The row hangs from the right edge. At a width of 766 the list spans 306 to 526, the next
    // button starts at 534 and the last at 650. The lower limits of 116, 344 and 456 keep the
    // controls from sliding over each other in a narrower window.
    AreaComboBox->SetBounds(std::max(116, width - 460), rowY, 220, 24);
    AddAreaButton->SetBounds(std::max(344, width - 232), rowY, 108, 24);
    ShowLinksButton->SetBounds(std::max(456, width - 116), rowY, 108, 24);
}

// ---- Picture ----

const QImage& TScreenShotForm::Picture() const { return picture_; }

bool TScreenShotForm::ImageShown() const { return ShowHideImageButton->Tag == 1; }

// Draws the selection on a copy and leaves picture_ untouched: the conversion may share its
// pixels, but the first write through scanLine detaches them. The frame can therefore be shown,
// moved and hidden without ever restoring pixels.
QImage TScreenShotForm::Rendered() const
{
    QImage image = picture_.convertToFormat(QImage::Format_RGB32);
    if (SelectionDrawn) {
        const int L = Selection.Left, T = Selection.Top, R = Selection.Right, B = Selection.Bottom;
        const int mX = (L + R) / 2;
        const int mY = (T + B) / 2;
        // The edge pieces stop where the handle squares begin, so no pixel is inverted twice. With
        // L 0 and R 100 the middle is 50: the top edge covers 4 to 46 and 54 to 95, and the
        // squares cover -3 to 3, 47 to 53 and 96 to 102. The right and bottom edges lie at R - 1
        // and B - 1 because Right and Bottom are exclusive.
        XorLine(image, L + 4, T, mX - 3, T);
        XorLine(image, mX + 4, T, R - 4, T);
        XorLine(image, R - 1, T + 4, R - 1, mY - 3);
        XorLine(image, R - 1, mY + 4, R - 1, B - 4);
        XorLine(image, R - 5, B - 1, mX + 3, B - 1);
        XorLine(image, mX - 4, B - 1, L + 3, B - 1);
        XorLine(image, L, B - 5, L, mY + 3);
        XorLine(image, L, mY - 4, L, T + 3);
        XorRect(image, L - 3, T - 3, L + 4, T + 4);
        XorRect(image, mX - 3, T - 3, mX + 4, T + 4);
        XorRect(image, R - 4, T - 3, R + 3, T + 4);
        XorRect(image, R - 4, mY - 3, R + 3, mY + 4);
        XorRect(image, R - 4, B - 4, R + 3, B + 3);
        XorRect(image, mX - 3, B - 4, mX + 4, B + 3);
        XorRect(image, L - 3, B - 4, L + 4, B + 3);
        XorRect(image, L - 3, mY - 3, L + 4, mY + 4);
    }
    // Right is -1 until a new drag has a second corner, so there is nothing to draw before that. A
    // drag may run in any direction and is put in order only at release, hence the minimum and
    // maximum here.
    if (bandDrawn_ && Selection.Right >= 0) {
        XorRect(image, std::min(Selection.Left, Selection.Right), std::min(Selection.Top, Selection.Bottom),
                std::max(Selection.Left, Selection.Right), std::max(Selection.Top, Selection.Bottom));
    }
    return image;
}

// Replaces only the displayed picture. SourceBitmap, the selection and the window's size stay as
// they are, so the callers here set those themselves.
void TScreenShotForm::SetPicture(const QImage& image)
{
    picture_ = image.convertToFormat(QImage::Format_RGB32);
    // With a ratio of 1 one picture pixel is one widget pixel, which the selection and mouse code
    // rely on.
    picture_.setDevicePixelRatio(1);
    FormImage->SetBounds(PictureInset, PictureInset, picture_.width(), picture_.height());
    FormImage->Invalidate();
}

// Reads a BMP or JPEG file whole and passes it to DecodePicture. An empty file or one above four
// times MaxHelpFileSize is refused before it is opened. On failure image keeps its old value.
bool TScreenShotForm::LoadPicture(const std::string& path, QImage& image)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size == 0 || size > static_cast<std::uintmax_t>(MaxHelpFileSize) * 4)
        return false;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most the size that was checked, even if the file has grown since.
    return DecodePicture(file.read(static_cast<qint64>(size)), false, image);
}

// Decodes a picture from memory, with the format taken from the bytes and not from a file name, so
// a PNG named .jpg is refused unless anyFormat is set. The image is assigned only after every
// check has passed, so callers can keep their current picture when this returns false.
bool TScreenShotForm::DecodePicture(const QByteArray& bytes, bool anyFormat, QImage& image)
{
    if (bytes.isEmpty() || bytes.size() > MaxHelpFileSize * 4)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    const bool jpeg = format == "jpeg" || format == "jpg";
    if (format.isEmpty() || (!anyFormat && format != "bmp" && !jpeg))
        return false;
    // The declared size is checked before anything is allocated for the pixels.
    const QSize declared = reader.size();
    // A format whose header gives no size yields an invalid size here and is refused as well.
    if (!declared.isValid() || declared.width() > MaxPictureSide || declared.height() > MaxPictureSide)
        return false;
    // A JPEG cut short decodes to a grey remainder without an error: it must end with its marker.
    if (jpeg && !bytes.endsWith(QByteArray("\xFF\xD9", 2)))
        return false;
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull() || decoded.size() != declared)
        return false;
    image = decoded.convertToFormat(QImage::Format_RGB32);
    return true;
}

namespace {

// Puts the corners in order after a drag or an edit: (80, 60, 20, 10) becomes (20, 10, 80, 60). An
// invalid selection is left untouched.
bool Normalise(TScreenShotForm::TSelection& s)
{
    if (!s.Valid())
        return false;
    if (s.Left > s.Right)
        std::swap(s.Left, s.Right);
    if (s.Top > s.Bottom)
        std::swap(s.Top, s.Bottom);
    return true;
}

} // namespace

// Toggles the frame; it does not simply show it. Code that changes the selection first calls this
// with false if SelectionDrawn is set, changes the coordinates, and calls it again to show the new
// frame; a missed first call would leave the frame hidden. It also puts the corners in order. An
// invalid selection empties the boxes when writeBoxes is set, leaves the toggle alone and returns
// false.
bool TScreenShotForm::DrawSelection(bool writeBoxes)
{
    const bool valid = Normalise(Selection);
    if (writeBoxes) {
        // The program's own writes fire neither the edits' nor the up-downs' handlers.
        const std::pair<TEdit*, int> boxes[] = {
            {StartXEdit, Selection.Left}, {StartYEdit, Selection.Top}, {EndXEdit, Selection.Right}, {EndYEdit, Selection.Bottom}};
        for (const auto& [edit, value] : boxes) {
            TUpDown* up = UpDownOf(edit);
            TEventGuard<TNotifyEvent> editGuard(edit->OnChange);
            TEventGuard<TNotifyEvent> upGuard(up->OnChange);
            TEventGuard<TUDClickEvent> clickGuard(up->OnClick);
            // The up-down is kept in step with the box, so that its next click starts from the
            // number the author sees.
            up->SetPosition(valid ? value : 0);
            edit->SetText(valid ? std::to_string(value) : std::string());
        }
    }
    if (!valid)
        return false;
    SelectionDrawn = !SelectionDrawn;
    FormImage->Invalidate();
    return true;
}

// Fills SelectionBitmap from SourceBitmap and not from the rendered picture, so the frame and
// handles are never part of the copy. Without a valid selection the whole picture is taken and the
// selection is reset. Returns false only when there is no source picture.
bool TScreenShotForm::CopySelection()
{
    if (SourceBitmap.width() == 0 || SourceBitmap.height() == 0)
        return false;
    TSelection s = Selection;
    if (Normalise(s)) {
        // Right and Bottom are exclusive, so a selection from 20 to 80 copies 60 columns.
        SelectionBitmap = SourceBitmap.copy(s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top);
        return true;
    }
    SelectionBitmap = SourceBitmap.copy();
    Selection = TSelection();
    SelectionDrawn = false;
    DrawSelection(true);
    return true;
}

// Gives the control's rectangle in the main window's coordinates, which are also the pixels of the
// screenshot. It fails without a control or a main window, and for a control that is a top-level
// window. The control must lie inside the main window, as mapTo requires.
bool TScreenShotForm::ControlRect(TControl* control, TSelection& rect) const
{
    if (!control || !mainForm_ || !control->Widget()->parentWidget())
        return false;
    QWidget* widget = control->Widget();
    const QPoint topLeft = widget->mapTo(mainForm_->Widget(), QPoint(0, 0));
    rect = {topLeft.x(), topLeft.y(), topLeft.x() + widget->width(), topLeft.y() + widget->height()};
    return true;
}

// Selects HelpControl's rectangle, or clears the selection when the control has none. With draw
// set the frame is toggled at the end, so it should be hidden beforehand. Without a HelpControl
// nothing changes.
void TScreenShotForm::SelectControl(bool draw)
{
    if (!HelpControl)
        return;
    TSelection rect;
    Selection = ControlRect(HelpControl, rect) ? rect : TSelection();
    // DrawSelection flips the flag as a side effect, so it is saved here and put back after the
    // boxes are written.
    const bool wasDrawn = SelectionDrawn;
    SelectionDrawn = true;  // only the boxes: the frame is not toggled here
    DrawSelection(true);
    SelectionDrawn = wasDrawn;
    if (draw)
        DrawSelection(false);
}

// Fits the window around a picture of this size, as far as the work area allows. A maximised or
// minimised window is restored first so that the new size applies to the normal window.
void TScreenShotForm::SizeToPicture(int width, int height)
{
    QWidget* window = Widget();
    if (window->isMaximized() || window->isMinimized())
        window->showNormal();
    imageGroupHeight_ = FittedImageGroupHeight(height);
    window->resize(FittedSize(width + WidthMargin, HeightMargin + imageGroupHeight_));
    PlaceControls();
}

// The picture of a main window that fills the work area (at 200 % on 1920 x 1080 it does) is as
// tall as the screen: the picture gives up its room, the tabs and the link row keep theirs, and the
// window stays on the work area.
int TScreenShotForm::FittedImageGroupHeight(int pictureHeight) const
{
    const int room = WorkArea().height() - FrameExtra().height() - HeightMargin;
    // On a work area 1040 high with 30 pixels of frame and a HeightMargin of 268 the room is 742,
    // so a picture 1080 high gets a group of 742 and is cut off at the bottom. The lower limit
    // keeps the tool row, with a picture panel of height 0.
    return std::max(PanelMargin, std::min(pictureHeight + ImageMargin, room));
}

QSize TScreenShotForm::FittedSize(int width, int height) const
{
    // The size given is without the frame, so the frame is taken off the work area first. The last
    // step keeps a tiny work area from giving a negative size.
    return QSize(width, height).boundedTo(WorkArea().size() - FrameExtra()).expandedTo(QSize(0, 0));
}

QSize TScreenShotForm::FrameExtra() const
{
    // What the window system's frame adds in width and height. It can be zero before the window
    // has been shown, so sizes worked out that early may leave the frame out.
    const QWidget* window = Widget();
    return (window->frameGeometry().size() - window->size()).expandedTo(QSize(0, 0));
}

// Takes a new picture of the main window and makes it both the source and the displayed picture,
// then shows the frame around the current selection. Callers choose the selection first, as
// FormShow does through SelectControl. Without a main window it only resets the drawing state and
// the marks.
void TScreenShotForm::TakeScreenshot()
{
    // A hidden picture is brought back first, because that handler sets the group height, which
    // SizeToPicture below then replaces.
    if (!ImageShown())
        ShowHideImageButtonClick(this);
    ImageLoaded = SelectionDrawn = bandDrawn_ = false;
    DragHandle = 0;
    Marks.clear();
    if (!mainForm_)
        return;
    QWidget* main = mainForm_->Widget();
    // The window's own rendering in logical pixels: nothing of other programs, and coordinates
    // that are the window's at any scale.
    QImage shot = main->grab().toImage();
    // On a display at 200 % a window of 1000 x 700 is grabbed as 2000 x 1400 pixels and brought
    // back to 1000 x 700 here.
    if (shot.size() != main->size())
        shot = shot.scaled(main->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shot.setDevicePixelRatio(1);
    SourceBitmap = shot.convertToFormat(QImage::Format_RGB32);
    SetPicture(SourceBitmap);
    {
        // Resizing would otherwise run FormResize in the middle of these steps; it runs once
        // afterwards instead.
        TEventGuard<TNotifyEvent> resizeGuard(OnResize);
        SizeToPicture(main->width(), main->height());
        // The ranges come before DrawSelection, which writes positions into the up-downs. The
        // upper end is the full width or height, since Right and Bottom lie one past the last
        // pixel.
        for (TUpDown* up : {StartXUpDown, EndXUpDown})
            up->SetRange(0, main->width());
        for (TUpDown* up : {StartYUpDown, EndYUpDown})
            up->SetRange(0, main->height());
        // SelectionDrawn was cleared above, so this toggle shows the frame.
        DrawSelection(true);
    }
    FormResize(this);
    // The popup's page and picture are named after the control, so both boxes follow it.
    if (HelpControl) {
        PopupFileEdit->SetText(PopupPathFor(HelpControl->Name()));
        ImageFileEdit->SetText(PopupImagePathFor(HelpControl->Name()));
    }
}

// Finds the main window's control under the mouse by treating the position on the picture as a
// position in the main window, which holds while the picture is a screenshot at its original size.
// The bare main window counts as no control.
TControl* TScreenShotForm::ControlAtImageCursor()
{
    if (!mainForm_)
        return nullptr;
    const QPoint at = FormImage->Widget()->mapFromGlobal(QCursor::pos());
    TControl* winControl = nullptr;
    TControl* control = nullptr;
    QWidget* found = ControlAtPoint(at.x(), at.y(), mainForm_->Widget(), winControl, control, {});
    if (!found || found == mainForm_->Widget())
        return nullptr;
    return control ? control : winControl;
}

// ---- Picture sources ----

void TScreenShotForm::AdoptPicture()
{
    Selection = TSelection();
    SelectionDrawn = bandDrawn_ = false;
    DrawSelection(true);
    Marks.clear();
    imageGroupHeight_ = FittedImageGroupHeight(picture_.height());
    Widget()->resize(FittedSize(std::max(MinFormWidth, picture_.width() + WidthMargin), HeightMargin + imageGroupHeight_));
    PlaceControls();
    SourceBitmap = picture_.copy();
    FormImageDblClick(this);
}

// Reopens the window to get a fresh screenshot. Close and Show run FormClose and FormShow, and
// FormShow takes the screenshot only when Initialised is set and there is a HelpControl; otherwise
// it opens the popup page. Initialised is therefore set for this one showing and then put back.
void TScreenShotForm::ScreenshotButtonClick(TObject*)
{
    Handler("TScreenShotForm::ScreenshotButtonClick", [&] {
        const bool initialised = Initialised;
        Close();
        // Lets the closing be carried out on screen before the window is shown again.
        QCoreApplication::processEvents();
        Initialised = true;
        Show();
        Initialised = initialised;
    });
}

// Loads a picture file chosen by the author. A null Sender skips the dialog and takes the file
// name already in OpenFileDialog. A wrong extension or an unreadable picture ends quietly and the
// current picture stays.
void TScreenShotForm::SelectImageButtonClick(TObject* Sender)
{
    Handler("TScreenShotForm::SelectImageButtonClick", [&] {
        SetStayOnTop(false);
        // Puts the window back on top on every way out, including the early returns and an
        // exception.
        struct TBackOnTop
        {
            TScreenShotForm* form;
            ~TBackOnTop() { form->SetStayOnTop(true); }
        } backOnTop{this};
        if (Sender && !OpenFileDialog->Execute())
            return;
        const std::string path = OpenFileDialog->FileName;
        if (!IsRegularFile(path))
            return;
        std::string extension = fs::path(path).extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::toupper(c); });
        // Case does not matter, but .jpeg is not accepted. LoadPicture checks the contents as
        // well.
        if (extension != ".BMP" && extension != ".JPG")
            return;
        QImage image;
        if (!LoadPicture(path, image))
            return;
        SetPicture(image);
        ImageLoaded = true;
        AdoptPicture();
    });
}

QClipboard* TScreenShotForm::Clipboard() const { return QGuiApplication::clipboard(); }

// Takes a picture from the clipboard in any format Qt can decode. Encoded data is preferred, and a
// ready-made image is used only when no image format is offered.
void TScreenShotForm::FromClipboardButtonClick(TObject*)
{
    Handler("TScreenShotForm::FromClipboardButtonClick", [&] {
        const QMimeData* data = Clipboard()->mimeData();
        if (!data)
            return;
        // Another program's picture arrives encoded: it is decoded here, its declared size checked
        // first, rather than by the clipboard's conversion, which decodes whatever it is offered.
        QString encoded;
        // The first image format decides; if it does not decode, the others are not tried.
        for (const QString& format : data->formats())
            if (format.startsWith(QLatin1String("image/"))) {
                encoded = format;
                break;
            }
        QImage image;
        if (!encoded.isEmpty()) {
            if (!DecodePicture(data->data(encoded), true, image))
                return;
        } else if (data->hasImage()) {
            image = qvariant_cast<QImage>(data->imageData());
        }
        // Repeats the size limit for the image that did not pass through DecodePicture.
        if (image.isNull() || image.width() > MaxPictureSide || image.height() > MaxPictureSide)
            return;
        SetPicture(image);
        ImageLoaded = true;
        AdoptPicture();
    });
}

// Copies the selected part, or the whole picture without a selection; nothing reaches the
// clipboard while there is no picture.
void TScreenShotForm::ToClipboardButtonClick(TObject*)
{
    Handler("TScreenShotForm::ToClipboardButtonClick", [&] {
        if (CopySelection())
            Clipboard()->setImage(SelectionBitmap);
    });
}

// Selects the whole picture. The old frame is hidden before the coordinates change, so that the
// second DrawSelection toggles it on and not off.
void TScreenShotForm::FormImageDblClick(TObject*)
{
    Handler("TScreenShotForm::FormImageDblClick", [&] {
        if (SelectionDrawn)
            DrawSelection(false);
        Selection = {0, 0, picture_.width(), picture_.height()};
        DrawSelection(true);
    });
}

// ---- Selection by mouse ----

int TScreenShotForm::HandleAt(int x, int y) const
{
    // The corner is looked up in zones of 7 x 7 pixels around the handles. For a selection from
    // (100, 50) to (300, 150), the point (298, 148) lies in 296 to 302 and 146 to 152, which is
    // handle 5. The first match wins, so on a tiny selection with overlapping zones a corner comes
    // before a middle.
    const int L = Selection.Left, T = Selection.Top, R = Selection.Right, B = Selection.Bottom;
    const int mX = (L + R) / 2;
    const int mY = (T + B) / 2;
    struct TZone
    {
        int x1, x2, y1, y2, handle;
    };
    const TZone zones[] = {
        {L - 3, L + 3, T - 3, T + 3, 1}, {L - 3, L + 3, B - 4, B + 2, 7}, {R - 4, R + 2, T - 3, T + 3, 3},
        {R - 4, R + 2, B - 4, B + 2, 5}, {mX - 3, mX + 3, T - 3, T + 3, 2}, {R - 4, R + 2, mY - 3, mY + 3, 4},
        {mX - 3, mX + 3, B - 4, B + 2, 6}, {L - 3, L + 3, mY - 2, mY + 4, 8},
    };
    for (const TZone& z : zones)
        if (x >= z.x1 && x <= z.x2 && y >= z.y1 && y <= z.y2)
            return z.handle;
    return 0;
}

// Moves the end corner of the selection to the mouse. The middle handles change one coordinate
// only: 2 and 6 the height, 4 and 8 the width. FormImageMouseDown arranges the corners so that the
// dragged side is always Right or Bottom.
void TScreenShotForm::FollowMouse(int x, int y)
{
    if (DragHandle == 2 || DragHandle == 6)
        Selection.Bottom = y;
    else if (DragHandle == 4 || DragHandle == 8)
        Selection.Right = x;
    else {
        Selection.Right = x;
        Selection.Bottom = y;
    }
}

// Starts a drag: on a handle of the current selection it resizes that selection, anywhere else it
// begins a new one. With Ctrl held nothing starts, because FormImageClick uses that click to pick
// a control.
void TScreenShotForm::FormImageMouseDown(TObject*, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    Handler("TScreenShotForm::FormImageMouseDown", [&] {
        FormImage->SetCursor(crCross);
        if (Button != TMouseButton::mbLeft || (Shift & ssCtrl))
            return;
        // The upper limit is the width itself, not the last pixel, so that a drag can reach the
        // exclusive right edge.
        const int x = std::clamp(X, 0, picture_.width());
        const int y = std::clamp(Y, 0, picture_.height());
        const auto startNew = [&] {
            // A Right of -1 marks a selection that has a start but no second corner yet; the first
            // move supplies it.
            Selection = {x, y, -1, -1};
            DragHandle = 0;
        };
        if (Selection.Right < 0) {
            startNew();
        } else {
            if (SelectionDrawn)
                DrawSelection(false);
            DragHandle = HandleAt(x, y);
            // The corner opposite the handle becomes the fixed one. Pressing handle 1 of (100, 50,
            // 300, 150) at (101, 51) sets Left to 300 and Top to 150, and FollowMouse then sets
            // Right to 101 and Bottom to 51. The release puts this in order as (101, 51, 300,
            // 150).
            switch (DragHandle) {
            case 1: Selection.Left = Selection.Right; Selection.Top = Selection.Bottom; break;
            case 7: case 8: Selection.Left = Selection.Right; break;
            case 3: case 2: Selection.Top = Selection.Bottom; break;
            case 5: case 4: case 6: break;
            default: startNew();
            }
        }
        // Skipped for a new selection, which has no band until the mouse moves.
        if (Selection.Right >= 0) {
            FollowMouse(x, y);
            bandDrawn_ = true;
            FormImage->Invalidate();
        }
    });
}

// With the left button held the rubber band follows the mouse, held inside the picture. With no
// button held and a selection present, only the cursor changes to show which handle a press would
// take.
void TScreenShotForm::FormImageMouseMove(TObject*, TShiftState Shift, int X, int Y)
{
    Handler("TScreenShotForm::FormImageMouseMove", [&] {
        const int x = std::clamp(X, 0, picture_.width());
        const int y = std::clamp(Y, 0, picture_.height());
        if ((Shift & ssLeft) && !(Shift & ssCtrl)) {
            FollowMouse(x, y);
            bandDrawn_ = true;
            FormImage->Invalidate();
        } else if (!(Shift & (ssLeft | ssRight | ssMiddle)) && Selection.Right > 0) {
            FormImage->ShowHandleCursor(HandleAt(x, y));
        }
    });
}

// Ends a drag: the band goes, and DrawSelection puts the corners in order, fills the boxes and
// shows the frame, which has been hidden since the press.
void TScreenShotForm::FormImageMouseUp(TObject*, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    Handler("TScreenShotForm::FormImageMouseUp", [&] {
        if (Button != TMouseButton::mbLeft || (Shift & ssCtrl))
            return;
        // A click without a drag leaves Right at -1 and stops here. A drag past the left edge has
        // Right held at 0, but its X is negative, so it goes on and keeps its selection.
        if (Selection.Right <= 0 && X >= 0 && Y >= 0)
            return;
        bandDrawn_ = false;
        DragHandle = 0;
        DrawSelection(true);
    });
}

void TScreenShotForm::FormImageClick(TObject*)
{
    Handler("TScreenShotForm::FormImageClick", [&] {
        // The keys come from the click itself, as this event carries none. Picking a control makes
        // it the new HelpControl before SwitchToControl runs.
        if (!(FormImage->ClickShift() & ssCtrl))
            return;
        if (TControl* control = ControlAtImageCursor()) {
            HelpControl = control;
            SwitchToControl();
        }
    });
}

// ---- Coordinate boxes ----

TUpDown* TScreenShotForm::UpDownOf(TEdit* edit) const
{
    // Any edit other than the first three counts as the bottom one, so pass only the four
    // coordinate boxes.
    if (edit == StartXEdit)
        return StartXUpDown;
    if (edit == StartYEdit)
        return StartYUpDown;
    if (edit == EndXEdit)
        return EndXUpDown;
    return EndYUpDown;
}

// Returns a reference into Selection, so that callers can write the coordinate through it. As in
// UpDownOf, whatever is not one of the first three is taken as Bottom.
int& TScreenShotForm::CoordinateOf(TUpDown* upDown)
{
    if (upDown == StartXUpDown)
        return Selection.Left;
    if (upDown == StartYUpDown)
        return Selection.Top;
    if (upDown == EndXUpDown)
        return Selection.Right;
    return Selection.Bottom;
}

void TScreenShotForm::XYEditKeyPress(TObject*, char& Key)
{
    // Digits and backspace pass; a zero key drops the rest, so no minus sign can be typed.
    if (!((Key >= '0' && Key <= '9') || Key == '\b'))
        Key = 0;
}

// Runs at each change of a box's text. The number is limited to the up-down's range, stored in the
// selection and written back by DrawSelection: with a range of 0 to 800, typing 900 gives 800. A
// left value above the right one swaps the two, so 350 typed beside a right edge of 300 ends as
// 300 and 350.
void TScreenShotForm::CoordinateEditChange(TEdit* edit)
{
    Handler("TScreenShotForm::CoordinateEditChange", [&] {
        if (SelectionDrawn)
            DrawSelection(false);
        TUpDown* up = UpDownOf(edit);
        {
            // Setting the position must not run UpDownChanging or start this handler again.
            TEventGuard<TNotifyEvent> upGuard(up->OnChange);
            TEventGuard<TUDClickEvent> clickGuard(up->OnClick);
            TEventGuard<TNotifyEvent> editGuard(edit->OnChange);
            up->SetPosition(std::clamp(utility_ ? utility_->StrToIntSafe(edit->Text()) : 0, up->Min(), up->Max()));
        }
        CoordinateOf(up) = up->Position();
        DrawSelection(true);
    });
}

// Handles a click on an up-down, where value is the position it wants to take. The position is
// first put back to the coordinate, then the value is checked, and only an accepted value is
// written to the selection, from which DrawSelection updates box and up-down.
void TScreenShotForm::UpDownChanging(TUpDown* up, int value)
{
    Handler("TScreenShotForm::UpDownChanging", [&] {
        int& coordinate = CoordinateOf(up);
        {
            // The up-down never moves itself: the coordinate decides.
            TEventGuard<TNotifyEvent> upGuard(up->OnChange);
            TEventGuard<TNotifyEvent> editGuard(up->Associate() ? up->Associate()->OnChange : up->OnChange);
            up->SetPosition(std::max(coordinate, 0));
        }
        // An accepted value keeps the selection at least one pixel wide and high: with Top 50 and
        // Bottom 51, a step of Top to 51 is refused. Right and Bottom may equal the picture's
        // size, being exclusive.
        bool refused = value == coordinate;
        if (up == StartYUpDown)
            refused = refused || value < 0 || value >= Selection.Bottom;
        else if (up == StartXUpDown)
            refused = refused || value < 0 || value >= Selection.Right;
        else if (up == EndYUpDown)
            refused = refused || value > picture_.height() || value <= Selection.Top;
        else
            refused = refused || value > picture_.width() || value <= Selection.Left;
        if (refused)
            return;
        if (SelectionDrawn)
            DrawSelection(false);
        coordinate = value;
        DrawSelection(true);
    });
}

// ---- Showing, sizing, placing ----

void TScreenShotForm::ShowHideImageButtonClick(TObject*)
{
    Handler("TScreenShotForm::ShowHideImageButtonClick", [&] {
        ShowHideImageButton->Tag = ShowHideImageButton->Tag == 1 ? 0 : 1;
        if (ShowHideImageButton->Tag == 0) {
            // The panel's height is saved before the group shrinks to its tool row. Adding
            // PanelMargin to it later gives the old group height again: a panel of 300 with a
            // margin of 52 returns to 352.
            savedImagePanelHeight_ = ImagePanel->Height();
            ImagePanel->SetVisible(false);
            imageGroupHeight_ = PanelMargin;
            ShowHideImageButton->SetCaption("Show Image");
            ShowHideImageButton->SetHint("Show the Screenshot Image");
        } else {
            ImagePanel->SetVisible(true);
            imageGroupHeight_ = savedImagePanelHeight_ + PanelMargin;
            ShowHideImageButton->SetCaption("Hide Image");
            ShowHideImageButton->SetHint("Hide the Screenshot Image");
        }
        PlaceControls();
    });
}

// Adjusts a proposed size and never refuses it. The size is first raised to hold the picture and
// its margins, then cut to the work area, so on a small screen the work area wins. A picture 1000
// wide with a WidthMargin of 16 asks for at least 1016.
void TScreenShotForm::FormCanResize(TObject*, int& NewWidth, int& NewHeight, bool& Resize)
{
    const QSize fitted = FittedSize(std::max(NewWidth, std::max(MinFormWidth, picture_.width() + WidthMargin)),
                                    std::max(NewHeight, picture_.height() + HeightMargin + ImageMargin));
    NewWidth = fitted.width();
    NewHeight = fitted.height();
    Resize = true;
}

void TScreenShotForm::FormResize(TObject*)
{
    Handler("TScreenShotForm::FormResize", [&] {
        // The memos get their new size first, since the scroll bars are fitted to it.
        PlaceControls();
        for (TMemo* memo : {PopupTextMemo, PageTextMemo})
            FitMemoScrollBars(memo);
    });
}

void TScreenShotForm::TextMemoChange(TObject* Sender)
{
    // Senders that are not a memo are ignored.
    if (auto* memo = dynamic_cast<TMemo*>(Sender))
        FitMemoScrollBars(memo);
}

void TScreenShotForm::ScreenshotPageControlChange(TObject*)
{
    // Fits the memo of the tab that has just come to the front.
    FitMemoScrollBars(ScreenshotPageControl->ActivePage() == PageSheet ? PageTextMemo : PopupTextMemo);
}

// False without a main window or an engine, so the ordinary work area applies then.
bool TScreenShotForm::Kiosk() const { return mainForm_ && mainForm_->Corva && mainForm_->Corva->KioskMode; }

// The area that sizing and placing use: the rectangle set by a test if there is one, else the
// primary screen, whole in kiosk mode and without its reserved bars otherwise. A fixed size stands
// in when no screen exists.
QRect TScreenShotForm::WorkArea() const
{
    if (!workAreaOverride.isEmpty())
        return workAreaOverride;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(0, 0, 1024, 768);
    return Kiosk() ? screen->geometry() : screen->availableGeometry();
}

void TScreenShotForm::PlaceWindow()
{
    QWidget* window = Widget();
    const QRect area = WorkArea();
    // A window that does not lie on the work area whole goes to its middle; its frame counts.
    const QSize size = FittedSize(window->width(), window->height());
    const QSize outer = size + FrameExtra();
    int left = window->x();
    int top = window->y();
    // Each direction is judged alone. A window 800 wide at x 1500 would end at 2300 on an area
    // 1920 wide, so it moves to 560, while a fitting top stays where it is.
    if (left < area.x() || left + outer.width() > area.x() + area.width())
        left = area.x() + (area.width() - outer.width()) / 2;
    if (top < area.y() || top + outer.height() > area.y() + area.height())
        top = area.y() + (area.height() - outer.height()) / 2;
    window->move(left, top);
    // A width bounced by one lets the layout settle.
    window->resize(size.width() + 1, size.height());
    QCoreApplication::processEvents();
    window->resize(size);
}

// Prepares the window at each showing: it selects the control, takes the screenshot or opens the
// popup page, and puts this window above the main one. The selection comes before the screenshot,
// which draws the frame around it, and placing comes last because it needs the final size.
void TScreenShotForm::FormShow(TObject*)
{
    // PlaceWindow lets events run during this method, so another show event could start it again
    // halfway through.
    if (settling_)
        return;
    Handler("TScreenShotForm::FormShow", [&] {
        settling_ = true;
        // Clears the flag on every way out, so that a failed showing does not block the next one.
        struct TSettled
        {
            bool& flag;
            ~TSettled() { flag = false; }
        } settled{settling_};
        SelectControl(false);
        SaveImageCheckBox->SetChecked(true);
        ImageLoaded = SelectionDrawn = bandDrawn_ = false;
        DragHandle = 0;
        if (Initialised && HelpControl) {
            TakeScreenshot();
        } else {
            SweepUnfinishedWrites();
            // The page list is filled only while its box is empty or holds the placeholder, so a
            // page name already there is kept.
            const std::string box = TrimText(MapFileComboBox->Text());
            if (box.empty() || box == "Help Page Filename...")
                FillPageList();
            OpenPopup();
        }
        if (mainForm_) {
            // The main window gives up its place on top, or it would cover this one.
            mainForm_->SetStayOnTop(false);
            mainForm_->Widget()->lower();
        }
        SetStayOnTop(true);
        BringToFront();
        PlaceWindow();
    });
}

// Leaves the window ready for its next opening: picture shown, help window hidden, no selection
// and no longer on top.
void TScreenShotForm::FormClose(TObject*)
{
    Handler("TScreenShotForm::FormClose", [&] {
        if (!ImageShown())
            ShowHideImageButtonClick(this);
        if (PageHtmlView)
            EditHelpHTMLButtonClick(this);
        if (mainForm_) {
            THelpForm* help = mainForm_->HelpWindow();
            if (help->Widget()->isVisible())
                help->Hide();
        }
        // Both at -1 mark that there is no selection; the stale Left and Top do not matter then.
        Selection.Right = Selection.Bottom = -1;
        SelectionDrawn = bandDrawn_ = false;
        SetStayOnTop(false);
        // Context help goes on: the main window back on top with the help cursor.
        if (mainForm_ && mainForm_->Corva && mainForm_->Corva->ContextHelp) {
            mainForm_->SetStayOnTop(true);
            mainForm_->SetCursor(crHelp);
        }
    });
}

// ---- Help folder ----

std::string TScreenShotForm::HelpFolder() const { return (utility_ ? utility_->DataFolder : std::string()) + "Help/"; }

std::string TScreenShotForm::PopupPathFor(const std::string& name) const { return HelpFolder() + "Popups/" + name + ".html"; }

// For a control named SaveButton this ends in Help/Popups/images/SaveButton.jpg. The name goes in
// unchecked; Confined is the method that checks one.
std::string TScreenShotForm::PopupImagePathFor(const std::string& name) const
{
    return HelpFolder() + "Popups/images/" + name + ".jpg";
}

// Resolves a name to a file directly inside folder, or returns an empty string. Links and dot
// parts are resolved before the parents are compared, so for the help folder both ../x.html and
// images/a.jpg are refused, as is a link that leads elsewhere. An absolute path passes if it lies
// directly in the folder. The file need not exist, so callers test for that themselves.
std::string TScreenShotForm::Confined(const std::string& folder, const std::string& name) const
{
    if (name.empty() || folder.empty())
        return "";
    std::error_code error;
    const fs::path base = fs::weakly_canonical(fs::path(folder), error);
    if (error)
        return "";
    const fs::path given(name);
    const fs::path full = given.is_absolute() ? given : fs::path(folder) / given;
    const fs::path resolved = fs::weakly_canonical(full, error);
    if (error || resolved.parent_path() != base || resolved.filename().empty() || resolved.filename() == "." ||
        resolved.filename() == "..")
        return "";
    return resolved.string();
}

void TScreenShotForm::Box(const std::string& text, const std::string& caption, bool warning)
{
    Dialogs().MessageBox(text, caption, warning ? TMsgIcon::Warning : TMsgIcon::Error, TMsgButtons::Ok);
}

void TScreenShotForm::SweepUnfinishedWrites()
{
    // Only the hidden temporaries of this window's own kinds of file (".<name>.<six characters>"),
    // so an author's other hidden files stay; an hour old, so that a save another copy has under
    // way keeps its file.
    constexpr auto Age = std::chrono::hours(1);
    const std::string help = HelpFolder();
    for (const std::string& folder : {help, help + "images/", help + "Popups/", help + "Popups/images/"}) {
        // A folder that is missing or cannot be read sets the error and is passed over.
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // The length test comes first because the later tests count back from the end. In
            // .page.html.a1B2c3 the dot before the last six characters is at 10 of 17, and the
            // part between the two dots is page.html.
            if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.' ||
                !std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
                continue;
            const QString extension = QString::fromStdString(ExtractFileExtension(name.substr(1, name.size() - 8))).toUpper();
            if (extension != "HTML" && extension != "JPG" && extension != "BMP")
                continue;
            std::error_code kind;
            // The regular-file test follows links, so links are excluded separately.
            if (!it->is_regular_file(kind) || it->is_symlink(kind))
                continue;
            const auto written = fs::last_write_time(it->path(), kind);
            // If the time cannot be read, the file stays.
            if (!kind && fs::file_time_type::clock::now() - written >= Age)
                fs::remove(it->path(), kind);
        }
    }
}

// Deletes the file named in a box, provided Confined places it directly in folder. An empty box,
// the placeholder text, a name outside the folder and a missing file all end in the same refusal
// box. Returns true only when the file has been removed, so the caller can update its lists on
// that.
bool TScreenShotForm::DeleteNamedFile(const char* where, const std::string& boxText, const char* placeholder,
                                      const std::string& folder, const char* refusal, const char* caption)
{
    const std::string box = TrimText(boxText);
    const std::string path = box == placeholder ? std::string() : Confined(folder, box);
    if (path.empty() || !IsRegularFile(path)) {
        Box(refusal, caption, true);
        return false;
    }
    std::error_code error;
    if (fs::remove(path, error))
        return true;
    // The author would otherwise think the file gone.
    const std::string why = error ? error.message() : std::string("the file stayed");
    // The log gets the full path, the author's box only the file name.
    Report(where, "Unable to delete " + path + ": " + why);
    Box("Unable to delete " + ExtractFileNameEx(path) + "\r\n" + why, caption, false);
    return false;
}

bool TScreenShotForm::Ask(const std::string& text, const std::string& caption)
{
    // Only Yes counts as consent; any other result of the box is a no.
    return Dialogs().MessageBox(text, caption, TMsgIcon::Warning, TMsgButtons::YesNo) == idYes;
}

// Empty while no control is chosen, so callers must not build a file name from it unchecked.
std::string TScreenShotForm::CurrentName() const { return HelpControl ? HelpControl->Name() : std::string(); }
