/*
 * Builds the preview window as an image inside two nested frame panels, and decodes its pictures
 * through a small cache. FitFrames sets the window's size and PictureOf decodes for the size the
 * window has at that moment, so FitFrames belongs before the first PictureOf for a file. Neither
 * of them puts the picture into PreviewImage or shows the window; that is left to the caller.
 */
#include "ui/windows/image_preview_form.h"

#include "toolkit/image_control.h"
#include "toolkit/panel.h"
#include "video/image_qt.h"
#include "video/picture_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include <QVBoxLayout>
#include <QWidget>

void PreviewSizeFor(int width, int height, int& previewWidth, int& previewHeight)
{
    // 640 x 480 gives 320 x 240 and 480 x 640 gives 240 x 320; a square takes the second branch
    // and gives 320 x 320. Without a usable size the design size stands in, which also avoids a
    // division by zero.
    constexpr int Longer = 320;
    if (width <= 0 || height <= 0) {
        previewWidth = TImagePreviewForm::DesignWidth;
        previewHeight = TImagePreviewForm::DesignHeight;
    } else if (width > height) {
        previewWidth = Longer;
        previewHeight = height * Longer / width;
    } else {
        previewHeight = Longer;
        previewWidth = width * Longer / height;
    }
}

namespace {

// A panel filling its parent with a 1-pixel frame of its own colour around the child.
TPanel* FramePanel(QWidget* parent, const std::string& name, TColor colour)
{
    auto* panel = new TPanel(parent, name);
    panel->SetColor(colour);
    panel->SetBevelOuter(TBevelCut::bvNone);
    auto* layout = new QVBoxLayout(panel->Widget());
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    // The parent must already have its layout, so the outer panel is made before the inner one.
    parent->layout()->addWidget(panel->Widget());
    return panel;
}

}  // namespace

TImagePreviewForm::TImagePreviewForm(TParentWidget parent)
    : TForm(parent, "ImagePreviewForm", "ImagePreviewForm")
{
    QWidget* self = Widget();
    // A floating picture: no frame, no task-bar entry, never the focus.
    self->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    self->setAttribute(Qt::WA_ShowWithoutActivating);
    self->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(self);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    OuterPanel = FramePanel(self, "OuterPanel", clBlack);
    InnerPanel = FramePanel(OuterPanel->Widget(), "InnerPanel", clWhite);
    PreviewImage = new TImageControl(InnerPanel->Widget(), "PreviewImage");
    PreviewImage->SetStretch(true);
    InnerPanel->Widget()->layout()->addWidget(PreviewImage->Widget());
    self->resize(DesignWidth, DesignHeight);
}

void TImagePreviewForm::FitFrames(int width, int height)
{
    int w = 0, h = 0;
    PreviewSizeFor(width, height, w, h);
    Widget()->resize(w, h);
}

QImage TImagePreviewForm::PictureOf(const std::string& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return QImage();
    const std::int64_t changed = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const auto kept = std::find_if(shown_.begin(), shown_.end(), [&](const TShownPicture& p) {
        return p.File == file && p.Size == st.st_size && p.Changed == changed;
    });
    if (kept != shown_.end()) {
        // Copied before the erase, which invalidates the iterator; moving the entry to the front
        // keeps the least recently used at the back.
        TShownPicture picture = *kept;
        shown_.erase(kept);
        shown_.push_front(picture);
        return picture.Picture;
    }
    QImage picture;
    try {
        ++Decodes;
        // The picture area inside the two 1-pixel frames; laid out or not, the window has its size.
        const QSize area = Widget()->size() - QSize(4, 4);
        picture = ToQImage(ReadPictureFile(file, area.width(), area.height()));
    } catch (const std::exception&) {
        picture = QImage();
    }
    // A failed decode is kept too, as a null picture, so a broken file is not read again on each
    // hover until its size or change time differs.
    shown_.push_front({file, st.st_size, changed, picture});
    if (shown_.size() > KeptPictures)
        shown_.pop_back();
    return picture;
}
