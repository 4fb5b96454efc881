#include "ui/windows/about_form.h"

#include "engine/corva.h"
#include "platform/guard.h"
#include "runtime/utility.h"
#include "runtime/system/system_control.h"
#include "toolkit/dialog_service.h"
#include "toolkit/glyph_button.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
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

class TAboutFramePanel : public TPanel
{
public:
    TAboutFramePanel(TParentWidget parent, const std::string& name) : TPanel(parent, name)
    {
        SetBevelOuter(TBevelCut::bvNone);
        SetColor(clWhite);
    }

    TColor HandleColor = TAboutForm::InactiveHandleColor;
    TColor FrameColor = TAboutForm::InactiveFrameColor;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QWidget* self = Widget();
        QPainter painter(self);
        const QRect all = self->rect();
        painter.fillRect(all, ColorToQt(FrameColor));
        painter.setPen(ColorToQt(OuterFrameColor));
        painter.drawRect(all.adjusted(0, 0, -1, -1));
        const QRect inner = all.adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth);
        painter.drawRect(inner.adjusted(-1, -1, 0, 0));
        painter.fillRect(inner, Qt::white);
        // The corner handles along the frame.
        const QColor handle = ColorToQt(HandleColor);
        const int w = all.width();
        const int h = all.height();
        for (const QRect& r : {QRect(0, 0, HandleLength, FrameWidth), QRect(0, 0, FrameWidth, HandleLength),
                               QRect(w - HandleLength, 0, HandleLength, FrameWidth),
                               QRect(w - FrameWidth, 0, FrameWidth, HandleLength),
                               QRect(0, h - FrameWidth, HandleLength, FrameWidth),
                               QRect(0, h - HandleLength, FrameWidth, HandleLength),
                               QRect(w - HandleLength, h - FrameWidth, HandleLength, FrameWidth),
                               QRect(w - FrameWidth, h - HandleLength, FrameWidth, HandleLength)})
            painter.fillRect(r, handle);
    }
};

TAboutTitleBar::TAboutTitleBar(TParentWidget parent, const std::string& name, bool paintCaption)
    : TPanel(parent, name), paintCaption_(paintCaption)
{
    SetBevelOuter(TBevelCut::bvNone);
}

void TAboutTitleBar::paintEvent(QPaintEvent*)
{
    QWidget* self = Widget();
    QPainter painter(self);
    QLinearGradient gradient(0, 0, 0, self->height());
    gradient.setColorAt(0, ColorToQt(0xBBBBBB));
    gradient.setColorAt(1, ColorToQt(0x666666));
    painter.fillRect(self->rect(), gradient);
    if (!paintCaption_)
        return;
    const QString caption = QString::fromStdString(Caption());
    painter.setPen(ColorToQt(0x666666));
    painter.drawText(self->rect().translated(1, 1), Qt::AlignCenter, caption);
    painter.setPen(Qt::white);
    painter.drawText(self->rect(), Qt::AlignCenter, caption);
}

void TAboutForm::SetPlatformCheckForTesting(TPlatformCheck check)
{
    std::lock_guard<std::mutex> lock(checkLock);
    checkOverride = std::move(check);
}

TAboutForm::TAboutForm(TUtility* hub, QWidget* parent)
    : TForm(parent, "AboutForm", "Quorvane Security System"), Utility(hub)
{
    QWidget* window = Widget();
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
    window->setFixedSize(ClientWidth, ClientHeight);

    FormPanel = new TAboutFramePanel(window, "FormPanel");
    auto* frame = new QVBoxLayout(window);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(FormPanel->Widget());
    auto* column = new QVBoxLayout(FormPanel->Widget());
    column->setContentsMargins(FrameWidth, FrameWidth, FrameWidth, FrameWidth);
    column->setSpacing(0);

    TitlePanel = new TAboutTitleBar(FormPanel, "TitlePanel", false);
    TitlePanel->Widget()->setFixedHeight(30);
    column->addWidget(TitlePanel->Widget());
    auto* titleRow = new QHBoxLayout(TitlePanel->Widget());
    titleRow->setContentsMargins(0, 0, 4, 0);
    ApplicationImage = new TGlyphButton(TitlePanel, "ApplicationImage");
    ApplicationImage->SetGlyph(TGlyphState::Active, PaintGlyph(TGlyph::Surveillance, 30, Qt::white));
    ApplicationImage->SetGlyph(TGlyphState::Inactive, PaintGlyph(TGlyph::Surveillance, 30, QColor(230, 230, 230)));
    ApplicationImage->SetGlyphSize(30);
    ApplicationImage->Widget()->setFixedSize(30, 30);
    ApplicationImage->Widget()->setCursor(Qt::PointingHandCursor);
    ApplicationImage->SetHint("Visit Quorvane Website...");
    titleRow->addWidget(ApplicationImage->Widget());
    TitleLabel = new TLabel(TitlePanel, "TitleLabel");
    TitleLabel->SetFontColor(clWhite);
    QFont bold = TitleLabel->Widget()->font();
    bold.setBold(true);
    TitleLabel->Widget()->setFont(bold);
    titleRow->addWidget(TitleLabel->Widget(), 1);
    SysCloseButton = new TGlyphButton(TitlePanel, "SysCloseButton");
    SysCloseButton->SetGlyph(TGlyphState::Active, PaintGlyph(TGlyph::Close, 16, Qt::white));
    SysCloseButton->SetGlyphSize(16);
    SysCloseButton->Widget()->setFixedSize(16, 16);
    SysCloseButton->SetHint("Close Window");
    SysCloseButton->SetVisible(false);
    titleRow->addWidget(SysCloseButton->Widget());

    ContentPanel = new TPanel(FormPanel, "ContentPanel");
    ContentPanel->SetBevelOuter(TBevelCut::bvNone);
    ContentPanel->SetColor(clWhite);
    column->addWidget(ContentPanel->Widget(), 1);
    auto* content = new QHBoxLayout(ContentPanel->Widget());
    auto* picture = new TGlyphButton(ContentPanel, "ContentImage");
    picture->SetGlyph(TGlyphState::Active, PaintGlyph(TGlyph::Camera, 64, QColor(0x44, 0x44, 0x44)));
    picture->SetGlyph(TGlyphState::Inactive, PaintGlyph(TGlyph::Camera, 64, QColor(0x44, 0x44, 0x44)));
    picture->SetGlyphSize(64);
    picture->Widget()->setFixedSize(72, 72);
    content->addWidget(picture->Widget());
    ContentLabel = new TLabel(ContentPanel, "ContentLabel");
    content->addWidget(ContentLabel->Widget(), 1);

    StatusPanel = new TAboutTitleBar(FormPanel, "StatusPanel", true);
    StatusPanel->Widget()->setFixedHeight(24);
    column->addWidget(StatusPanel->Widget());

    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnClose = [this](TObject* sender) { FormClose(sender); };
    ApplicationImage->OnClick = [this](TObject* sender) { ApplicationImageClick(sender); };
    SysCloseButton->OnClick = [this](TObject* sender) { SysCloseButtonClick(sender); };

    // The engine's title once the main window has one, else the versioned default.
    std::string title;
    if (Utility && Utility->MainForm && Utility->MainForm->Corva)
        title = Utility->MainForm->Corva->WindowTitle;
    if (title.empty())
        title = "Quorvane Security System v" + (Utility ? Utility->FileVersion.Text() : std::string());
    SetApplicationTitle(title);
    SetCaption(title);
    TitleLabel->SetCaption(title);
    TitlePanel->SetCaption(title);
    TitlePanel->SetHint(title);
    ContentLabel->SetCaption(title + "\n\nVideo surveillance and alarm system");

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.left() + (area.width() - ClientWidth) / 2, area.top() + (area.height() - ClientHeight) / 2);
    }
    FormDeactivate(this);
}

TAboutForm::~TAboutForm() = default;

TColor TAboutForm::HandleColor() const
{
    return FormPanel->HandleColor;
}

TColor TAboutForm::FrameColor() const
{
    return FormPanel->FrameColor;
}

void TAboutForm::changeEvent(QEvent* event)
{
    TForm::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (Widget()->isActiveWindow())
            FormActivate(this);
        else
            FormDeactivate(this);
    }
}

void TAboutForm::FormShow(TObject*)
{
    BringToFront();
    std::string failure;
    try {
        TPlatformCheck check;
        {
            std::lock_guard<std::mutex> lock(checkLock);
            check = checkOverride;
        }
        std::string reason;
        const bool ready = check ? check(reason) : DisplayAvailable(reason);
        if (!ready)
            failure = reason.empty() ? "The video back end did not initialise" : reason;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "Unknown Exception";
    }
    if (failure.empty())
        return;
    // As the About box the engine exists and hears of it; as the splash nothing else is there yet.
    if (SysCloseButton->Visible() && Utility && Utility->MainForm && Utility->MainForm->Corva)
        Utility->MainForm->Corva->ReportError("TAboutForm::FormShow", failure);
    Dialogs().MessageBox(InitialisationFailure, "Initialisation Error", TMsgIcon::Error, TMsgButtons::Ok);
    TerminateApplication();
}

void TAboutForm::FormActivate(TObject*)
{
    FormPanel->HandleColor = ActiveHandleColor;
    FormPanel->FrameColor = ActiveFrameColor;
    FormPanel->Widget()->update();
}

void TAboutForm::FormDeactivate(TObject*)
{
    FormPanel->HandleColor = InactiveHandleColor;
    FormPanel->FrameColor = InactiveFrameColor;
    FormPanel->Widget()->update();
}

void TAboutForm::FormClose(TObject*)
{
}

void TAboutForm::SysCloseButtonClick(TObject*)
{
    // The button closes the modal box with "cancel".
    if (Modal())
        SetModalResult(mrCancel);
}

void TAboutForm::ApplicationImageClick(TObject*)
{
    Guarded("TAboutForm::ApplicationImageClick",
            [this](const std::string& where, const std::string& message) {
                if (Utility)
                    Utility->ReportError(where, message);
            },
            [&] { Dialogs().OpenUrl(WebSite); });
}
