// The window's size: the camera image at the zoom factor with the window's frame, title, control
// column and bars around it, kept on the screen.
#include "engine/corva.h"
#include "engine/window_fit.h"

#include "toolkit/window_helpers.h"
#include "video/camera.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>


namespace {

int FrameWidth(const TCorvaForm& form) { return form.FormPanel->FrameWidth(); }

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

    TCamera::TConfiguration& camera = *Camera->Configuration;
    TWindowFitInput in;
    in.ChromeWidth = horizontal;
    in.ChromeHeight = vertical;
    in.ImageWidth = f.VLRotate->Width();
    in.ImageHeight = f.VLRotate->Height();
    in.Zoom = camera.ZoomFactor;
    in.Rotation = camera.VideoRotation;
    in.Thumbnail = ThumbnailMode;
    in.ThumbnailWidth = width;
    in.ThumbnailHeight = height;
    in.Configuring = Configuring;
    in.ConfigWidth = f.ConfigButtonsPanel->Width() + f.ConfigButtonsBorder->Width() - 2 * centreBorder;
    in.ConfigHeight = f.ConfigActionsPanel->Height() - 2 * centreBorder;
    ReadFitAreas(in);

    if (!Configuring && window->isMaximized()) {
        f.SysMaxButton->SetHint("Maximise Window");
        window->showNormal();
    }
    const TWindowFit fit = FitWindow(in);
    if (!Configuring && !ThumbnailMode)
        camera.ZoomFactor = fit.Zoom;
    ApplyWindowFit(fit);
}

void TCorvaForm::TCorva::ReadFitAreas(TWindowFitInput& in) const
{
    const QWidget* window = Form->Widget();
    in.Kiosk = KioskMode;
    if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        in.Screen = screen->geometry();
        in.WorkArea = screen->availableGeometry();
    }
}

void TCorvaForm::TCorva::ApplyWindowFit(const TWindowFit& fit)
{
    TCorvaForm& f = *Form;
    QWidget* window = f.Widget();
    TRedrawHeld updates(f.FormPanel->Widget());
    f.FormPanel->SetMinWidth(fit.MinWidth);
    f.FormPanel->SetMinHeight(fit.MinHeight);
    // A thumbnail takes the size it is given: a tiling cell of many copies is smaller than the
    // picture's least size, and a window held at that size would overlap its neighbours. The
    // frame's limit above still stops a drag below it. Elsewhere the size is never below the
    // least size.
    window->setMinimumSize(std::min(fit.MinWidth, fit.Width), std::min(fit.MinHeight, fit.Height));
    window->resize(fit.Width, fit.Height);
}
