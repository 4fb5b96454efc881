// The window's size: the camera image at the zoom factor with the window's frame, title, control
// column and bars around it, kept on the screen.
#include "engine/corva.h"

#include "toolkit/window_helpers.h"
#include "video/camera.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

// The frame around the window's contents: the margin of FormPanel's layout.
int FrameWidth(const TCorvaForm& form)
{
    const QLayout* layout = form.FormPanel->Widget()->layout();
    return layout ? layout->contentsMargins().left() : 0;
}

// A zoom step of 0.2, kept to one decimal so that repeated steps do not drift.
double Step(double zoom, double by) { return RoundZoom(zoom + by); }

} // namespace

void TCorvaForm::TCorva::ResizeWindow(int width, int height)
{
    TCorvaForm& f = *Form;
    QWidget* window = f.Widget();
    TRedrawHeld updates(f.FormPanel->Widget());
    // Lay the panels out first, so that the strips' sizes are the docked ones.
    if (QLayout* layout = window->layout())
        layout->activate();
    if (QLayout* layout = f.FormPanel->Widget()->layout())
        layout->activate();

    const int frame = FrameWidth(f);
    const bool player = PlayerMode;
    const int centreBorder = 0;  // the centre panels draw no border of their own
    int horizontal = 2 * frame + 2 * centreBorder;
    if (!Configuring && !Stripped && !ThumbnailMode)
        horizontal += f.ControlPanel->Width() + f.ControlPanelBorder->Width();
    int vertical = 2 * frame + f.TitlePanelOuter->Height() + f.TitlePanelBorder->Height() + 2 * centreBorder;
    if (Stripped && !Configuring && !ThumbnailMode)
        vertical += f.ToolBarPanel->Height() + f.ToolBarBorder->Height();
    if (!Configuring && !ThumbnailMode)
        vertical += f.StatusLabelBorder->Height() + f.StatusLabel->Height() + f.StatusBarPanel->Height() +
                    f.StatusBarPanelBorder->Height();
    if (player)
        vertical += f.PlaybackTitleBar->Height() + f.PlayerSelectPanel->Height() + f.PlayerSetupPanel->Height();

    if (Configuring) {
        const int w = horizontal + 640 - 2 * centreBorder + f.ConfigButtonsPanel->Width() + f.ConfigButtonsBorder->Width();
        const int h = vertical + 480 - 2 * centreBorder + f.ConfigActionsPanel->Height();
        window->setMinimumSize(w, h);
        window->resize(w, h);
        return;
    }

    if (window->isMaximized()) {
        f.SysMaxButton->SetHint("Maximise Window");
        window->showNormal();
    }

    TCamera::TConfiguration& camera = *Camera->Configuration;
    const bool quarter = camera.VideoRotation == 90 || camera.VideoRotation == 270;
    int baseWidth = quarter ? 480 : 640, baseHeight = quarter ? 640 : 480;
    if (ThumbnailMode) {
        baseWidth /= 2;
        baseHeight /= 2;
    }
    const int minimumWidth = horizontal + baseWidth;
    const int minimumHeight = vertical + baseHeight;

    int newWidth = width, newHeight = height;
    if (ThumbnailMode) {
        if (newWidth < 0)
            newWidth = minimumWidth;
        if (newHeight < 0)
            newHeight = minimumHeight;
    } else {
        const int imageWidth = f.VLRotate->Width(), imageHeight = f.VLRotate->Height();
        double zoom = camera.ZoomFactor > 0 ? camera.ZoomFactor : 1.0;
        const auto compute = [&] {
            newWidth = static_cast<int>(std::trunc(imageWidth * zoom + horizontal));
            newHeight = static_cast<int>(std::trunc(imageHeight * zoom + vertical));
        };
        compute();
        // An image with no size never reaches the minimum; the minimum is taken then.
        if (imageWidth > 0 && imageHeight > 0) {
            // The zoom stops at its largest step: a tiny picture never reaches the minimum.
            while ((newWidth < minimumWidth || newHeight < minimumHeight) && zoom < 8.0 - 1e-9) {
                zoom = Step(zoom, 0.2);
                compute();
            }
            const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
            if (screen) {
                const QRect area = KioskMode ? screen->geometry() : screen->availableGeometry();
                if (area.right() > 0 && area.bottom() > 0) {
                    while (zoom > 0.2 + 1e-9 && newWidth > area.width()) {
                        zoom = Step(zoom, -0.2);
                        compute();
                    }
                    while (zoom > 0.2 + 1e-9 && newHeight > area.height()) {
                        zoom = Step(zoom, -0.2);
                        compute();
                    }
                }
            }
            camera.ZoomFactor = zoom;
        } else {
            newWidth = minimumWidth;
            newHeight = minimumHeight;
        }
    }
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->resize(std::max(newWidth, minimumWidth), std::max(newHeight, minimumHeight));
}
