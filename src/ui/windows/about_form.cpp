/*
 * Builds a fixed-size borderless window that serves as start-up splash and as About box, and
 * checks on being shown that the program has a display to draw on. The constructor lays out the
 * content and the status bar, gives one title to the application and the window, and centres the
 * window. FormShow then runs the platform check, or the override set in its place, and a failure
 * ends the application after a message. The override is shared by all instances under a lock and
 * has to be set before the window is shown to count.
 */
#include "ui/windows/about_form.h"

#include "engine/corva.h"
#include "platform/guard.h"
#include "runtime/utility.h"
#include "runtime/system/system_control.h"
#include "toolkit/dialog_service.h"
#include "toolkit/glyph_button.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "ui/controls/custom_title_bar.h"
#include "toolkit/window_helpers.h"
#include "ui/main/artwork.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <mutex>

namespace {

constexpr int ClientWidth = 360;
constexpr int ClientHeight = 186;
constexpr int FrameWidth = 6;
constexpr int HandleLength = 16;
constexpr TColor OuterFrameColor = 0x444444;

const char* const InitialisationFailure =
    "Unable to Initialise Quorvane Security System.\r\nThe application will now terminate.";

// Guards checkOverride, which SetPlatformCheckForTesting writes and FormShow copies.
std::mutex checkLock;
TAboutForm::TPlatformCheck checkOverride;

// The program draws on the desktop's display through Qt; without a screen nothing can be shown,
// and the video display has nowhere to go.
bool DisplayAvailable(std::string& reason)
{
    if (QGuiApplication::primaryScreen())
        return true;
    reason = "No display available for video";
    return false;
}

} // namespace

void TAboutForm::SetPlatformCheckForTesting(TPlatformCheck check)
{
    std::lock_guard<std::mutex> lock(checkLock);
    // Passing an empty function brings DisplayAvailable back, since FormShow tests its copy before
    // calling it.
    checkOverride = std::move(check);
}

namespace {

TBorderlessStyle AboutStyle()
{
    TBorderlessStyle style;
    style.FrameWidth = FrameWidth;
    style.HandleLength = HandleLength;
    style.OutlineColor = OuterFrameColor;
    style.FrameColor = TAboutForm::InactiveFrameColor;
    style.HandleColor = TAboutForm::InactiveHandleColor;
    style.AllowResize = false;  // a box of one size
    style.TitleStart = 0xBBBBBB;
    style.TitleEnd = 0x666666;
    style.ActiveHandleColor = TAboutForm::ActiveHandleColor;
    style.ActiveFrameColor = TAboutForm::ActiveFrameColor;
    style.InactiveHandleColor = TAboutForm::InactiveHandleColor;
    style.InactiveFrameColor = TAboutForm::InactiveFrameColor;
    return style;
}

} // namespace

TAboutForm::TAboutForm(TUtility* hub, QWidget* parent)
    : TBorderlessForm(parent, "AboutForm", "Quorvane Security System", AboutStyle()), Utility(hub)
{
    QWidget* window = Widget();
    window->setFixedSize(ClientWidth, ClientHeight);
    // The splash has no close button until start-up is complete. The About box's only button
    // answers Enter and Escape alike.
    SysCloseButton->SetVisible(false);
    SysCloseButton->Default = true;
    SysCloseButton->Cancel = true;

    ContentPanel = new TPanel(FormPanel, "ContentPanel");
    ContentPanel->SetBevelOuter(TBevelCut::bvNone);
    ContentPanel->SetColor(clWhite);
    // The stretch factor gives this panel the column's spare height, while the status bar added
    // below it keeps its fixed 24 pixels.
    Column->addWidget(ContentPanel->Widget(), 1);
    auto* content = new QHBoxLayout(ContentPanel->Widget());
    auto* picture = new TGlyphButton(ContentPanel, "ContentImage");
    // Both states get the same picture, so it looks the same whether the button is active or not.
    picture->SetGlyph(TGlyphState::Active, PaintGlyph(TGlyph::Camera, 64, QColor(0x44, 0x44, 0x44)));
    picture->SetGlyph(TGlyphState::Inactive, PaintGlyph(TGlyph::Camera, 64, QColor(0x44, 0x44, 0x44)));
    picture->SetGlyphSize(64);
    picture->Widget()->setFixedSize(72, 72);
    content->addWidget(picture->Widget());
    ContentLabel = new TLabel(ContentPanel, "ContentLabel");
    content->addWidget(ContentLabel->Widget(), 1);

    StatusPanel = new TCustomTitleBar(FormPanel, "StatusPanel");
    StatusPanel->Widget()->setFixedHeight(24);
    StatusPanel->SetHorizontalGrad(false);
    StatusPanel->SetStartColor(0xBBBBBB);
    StatusPanel->SetEndColor(0x666666);
    StatusPanel->SetTextShadow(0x666666);
    StatusPanel->SetAlignment(TTitleAlignment::taCenter);
    Column->addWidget(StatusPanel->Widget());

    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnClose = [this](TObject* sender) { FormClose(sender); };

    // The engine's title once the main window has one, else the versioned default.
    std::string title;
    if (Utility && Utility->MainForm && Utility->MainForm->Corva)
        title = Utility->MainForm->Corva->WindowTitle;
    // This also covers an engine whose title is still empty. Without Utility there is no version
    // to add and the title ends in a bare "v".
    if (title.empty())
        title = "Quorvane Security System v" + (Utility ? Utility->FileVersion.Text() : std::string());
    SetApplicationTitle(title);
    SetCaption(title);
    TitleLabel->SetCaption(title);
    TitlePanel->SetHint(title);
    ContentLabel->SetCaption(title + "\n\nVideo surveillance and alarm system");

    // An available area of 1920 by 1040 at 0,0 puts the window at x = (1920 - 360) / 2 = 780 and y
    // = (1040 - 186) / 2 = 427. Adding the area's left and top keeps it centred when the area does
    // not start at the origin. With no screen the move is skipped, and the default check in
    // FormShow deals with the lack.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.left() + (area.width() - ClientWidth) / 2, area.top() + (area.height() - ClientHeight) / 2);
    }
    FormDeactivate(this);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormShow(TObject*)
{
    BringToFront();
    std::string failure;
    try {
        TPlatformCheck check;
        {
            // The check is copied under the lock and called after its release, so a slow check
            // does not hold up a caller setting the override, and a check that sets the override
            // itself does not deadlock.
            std::lock_guard<std::mutex> lock(checkLock);
            check = checkOverride;
        }
        std::string reason;
        const bool ready = check ? check(reason) : DisplayAvailable(reason);
        // An empty failure text means success further down, so a check that fails without giving a
        // reason needs a text of its own here.
        if (!ready)
            failure = reason.empty() ? "The video back end did not initialise" : reason;
    } catch (const std::exception& error) {
        // A check that throws counts as a failed one, and the exception does not leave the show
        // handler.
        failure = error.what();
    } catch (...) {
        failure = "Unknown Exception";
    }
    if (failure.empty())
        return;
    // As the About box the engine exists and hears of it; as the splash nothing else is there yet.
    if (SysCloseButton->Visible() && Utility && Utility->MainForm && Utility->MainForm->Corva)
        Utility->MainForm->Corva->ReportError("TAboutForm::FormShow", failure);
    // The box carries the fixed text only. The particular reason goes to ReportError above, so in
    // the splash, where the close button is hidden, it is not passed on.
    Dialogs().MessageBox(InitialisationFailure, "Initialisation Error", TMsgIcon::Error, TMsgButtons::Ok);
    TerminateApplication();
}

void TAboutForm::FormClose(TObject*)
{
}

void TAboutForm::Report(const std::string& where, const std::string& message)
{
    // Without a hub there is nowhere to send the message, and it is dropped.
    if (Utility)
        Utility->ReportError(where, message);
}
