/*
 * Builds the common parts of a window without a system frame and runs their behaviour. The
 * constructor nests the resizing frame, the title bar and a one-pixel line, then wires the mouse,
 * logo and close-button events to the form's methods. Press, move and release work on one drag
 * state held in the form, which losing the focus clears too. Activation changes come in through
 * changeEvent, which has the frame recoloured from the stored style.
 */
#include "ui/windows/borderless_form.h"

#include "platform/guard.h"
#include "toolkit/dialog_service.h"
#include "toolkit/glyph_button.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "ui/controls/custom_canvas_frame.h"
#include "ui/controls/custom_title_bar.h"
#include "ui/main/artwork.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

// The style is copied into style_ because the focus colours are still read after the constructor
// has returned. Column receives the title bar and its line first, so whatever a derived
// constructor adds later lands below them.
TBorderlessForm::TBorderlessForm(QWidget* parent, const std::string& name, const std::string& caption,
                                 const TBorderlessStyle& style)
    : TForm(parent, name, caption), style_(style)
{
    QWidget* window = Widget();
    auto* whole = new QVBoxLayout(window);
    whole->setContentsMargins(0, 0, 0, 0);
    FormPanel = new TCustomCanvasFrame(window, "FormPanel");
    whole->addWidget(FormPanel->Widget());
    // Repainting on change is off during this run of setters and goes back on once the frame has
    // its whole design.
    FormPanel->RepaintOnChange = false;
    FormPanel->SetColor(clWhite);
    FormPanel->SetFrameWidth(style.FrameWidth);
    FormPanel->SetHandleLength(style.HandleLength);
    FormPanel->SetFrameColor(style.FrameColor);
    FormPanel->SetOuterFrameColor(style.OutlineColor);
    FormPanel->SetInnerFrameColor(style.OutlineColor);
    FormPanel->SetHandleColor(style.HandleColor);
    FormPanel->SetHandleFrameColor(style.HandleFrameColor);
    FormPanel->SetMinWidth(style.MinWidth);
    FormPanel->SetMinHeight(style.MinHeight);
    FormPanel->SetAllowResize(style.AllowResize);
    FormPanel->RepaintOnChange = true;
    // Both sizes must be positive before the window itself gets a minimum; a style that sets only
    // one of them leaves the window's own limit alone.
    if (style.MinWidth > 0 && style.MinHeight > 0)
        window->setMinimumSize(style.MinWidth, style.MinHeight);

    Column = new QVBoxLayout(FormPanel->Widget());
    Column->setContentsMargins(0, 0, 0, 0);
    Column->setSpacing(0);
    TitlePanel = new TCustomTitleBar(FormPanel, "TitlePanel");
    TitlePanel->Widget()->setFixedHeight(style.TitleHeight);
    TitlePanel->SetStartColor(style.TitleStart);
    TitlePanel->SetEndColor(style.TitleEnd);
    TitlePanel->SetHorizontalGrad(style.TitleLeftToRight);
    TitlePanel->SetCaptionOffset(style.CaptionOffset);
    TitlePanel->SetTextShadow(style.TextShadow);
    Column->addWidget(TitlePanel->Widget());
    TitlePanelBorder = new TPanel(FormPanel, "TitlePanelBorder");
    TitlePanelBorder->SetBevelOuter(TBevelCut::bvNone);
    TitlePanelBorder->SetColor(style.OutlineColor);
    TitlePanelBorder->Widget()->setFixedHeight(1);
    Column->addWidget(TitlePanelBorder->Widget());

    auto* titleRow = new QHBoxLayout(TitlePanel->Widget());
    titleRow->setContentsMargins(0, 0, 4, 0);
    ApplicationImage = new TGlyphButton(TitlePanel, "ApplicationImage");
    ApplicationImage->SetGlyph(TGlyphState::Active, PaintGlyph(TGlyph::Camera, 20, Qt::white));
    ApplicationImage->SetGlyph(TGlyphState::Inactive, PaintGlyph(TGlyph::Camera, 20, QColor(230, 230, 230)));
    ApplicationImage->SetHint("Visit Quorvane Website...");
    ApplicationImage->Widget()->setFixedSize(style.TitleHeight, style.TitleHeight);
    ApplicationImage->Widget()->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(ApplicationImage->Widget());
    TitleLabel = new TLabel(TitlePanel, "TitleLabel");
    TitleLabel->SetFontColor(clWhite);
    TitleLabel->SetTextShadow(style.TextShadow);
    QFont bold = TitleLabel->Widget()->font();
    bold.setBold(true);
    TitleLabel->Widget()->setFont(bold);
    // The stretch of 1 gives the label the row's spare width, which keeps the close button at the
    // right end.
    titleRow->addWidget(TitleLabel->Widget(), 1);
    SysCloseButton = new TGlyphButton(TitlePanel, "SysCloseButton");
    SysCloseButton->SetGlyph(TGlyphState::Active, PaintGlyph(TGlyph::Close, 16, Qt::white));
    SysCloseButton->SetGlyph(TGlyphState::Inactive, PaintGlyph(TGlyph::Close, 16, QColor(230, 230, 230)));
    SysCloseButton->SetHint("Close Window");
    SysCloseButton->Widget()->setFixedSize(18, 18);
    titleRow->addWidget(SysCloseButton->Widget());

    // The label lies over the bar and takes the mouse events there, so both get the same three
    // handlers. The list's type is spelled out because the two pointers are of different classes.
    for (TControl* bar : std::initializer_list<TControl*>{TitlePanel, TitleLabel}) {
        bar->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
            TitlePanelMouseDown(s, b, sh, x, y);
        };
        bar->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { TitlePanelMouseMove(s, sh, x, y); };
        bar->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
            TitlePanelMouseUp(s, b, sh, x, y);
        };
    }
    ApplicationImage->OnClick = [this](TObject* sender) { ApplicationImageClick(sender); };
    SysCloseButton->OnClick = [this](TObject* sender) { SysCloseButtonClick(sender); };
}

TBorderlessForm::~TBorderlessForm() = default;

TColor TBorderlessForm::HandleColor() const { return FormPanel->HandleColor(); }
TColor TBorderlessForm::FrameColor() const { return FormPanel->FrameColor(); }

void TBorderlessForm::TitlePanelMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y)
{
    // Other buttons neither start a drag nor shift the anchor of one under way.
    if (Button != TMouseButton::mbLeft)
        return;
    dragging_ = true;
    dragX_ = X;
    dragY_ = Y;
}

void TBorderlessForm::TitlePanelMouseMove(TObject*, TShiftState, int X, int Y)
{
    // The label is a temporary string that lives until the Guarded call has ended, so the pointer
    // from c_str stays valid throughout it.
    Guarded((ErrorLabel() + "::TitlePanelMouseMove").c_str(),
            [this](const std::string& where, const std::string& message) { Report(where, message); },
            [&] {
                QWidget* window = Widget();
                if (!dragging_ || window->isMaximized())
                    return;
                // The window moves by the pointer's distance from the press point: a press at X 40
                // and a move at X 55 shift it 15 pixels to the right. The anchor is not updated,
                // since the bar travels with the window and the same spot comes back under the
                // pointer.
                window->move(window->x() + X - dragX_, window->y() + Y - dragY_);
            });
}

void TBorderlessForm::TitlePanelMouseUp(TObject*, TMouseButton Button, TShiftState, int, int)
{
    if (Button == TMouseButton::mbLeft)
        dragging_ = false;
}

void TBorderlessForm::ApplicationImageClick(TObject*)
{
    Guarded((ErrorLabel() + "::ApplicationImageClick").c_str(),
            [this](const std::string& where, const std::string& message) { Report(where, message); },
            [&] { Dialogs().OpenUrl(WebSite); });
}

void TBorderlessForm::FormActivate(TObject*)
{
    if (style_.ActiveHandleColor != clNone)
        FormPanel->SetHandleColor(style_.ActiveHandleColor);
    if (style_.ActiveFrameColor != clNone)
        FormPanel->SetFrameColor(style_.ActiveFrameColor);
}

void TBorderlessForm::FormDeactivate(TObject*)
{
    // The button's release may go elsewhere once the focus is lost, so the drag ends here without
    // waiting for it.
    dragging_ = false;
    if (style_.InactiveHandleColor != clNone)
        FormPanel->SetHandleColor(style_.InactiveHandleColor);
    if (style_.InactiveFrameColor != clNone)
        FormPanel->SetFrameColor(style_.InactiveFrameColor);
}

void TBorderlessForm::SysCloseButtonClick(TObject*)
{
    // Outside a modal showing this does nothing.
    if (Modal())
        SetModalResult(mrCancel);
}

void TBorderlessForm::changeEvent(QEvent* event)
{
    TForm::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // The event tells only that the activation changed, not which way, so the window's present
        // state decides.
        if (Widget()->isActiveWindow())
            FormActivate(this);
        else
            FormDeactivate(this);
    }
}
