// The base of the program's windows without a system frame: the frame that resizes the window,
// a title bar that moves it when dragged, the program's logo that opens the maker's site, and a
// close button that ends a modal showing with "cancel". Each window gives its design colours and
// sizes; the main window has its own richer title bar and does not use this base.
#pragma once

#include "toolkit/form.h"

class QEvent;
class QVBoxLayout;
class TCustomCanvasFrame;
class TCustomTitleBar;
class TGlyphButton;
class TLabel;
class TPanel;

// A window's design: its frame, its title bar and the colours it takes when it gains or loses
// the focus (a colour of clNone: the design colour stays).
struct TBorderlessStyle
{
    int MinWidth = 0;
    int MinHeight = 0;
    int FrameWidth = 6;
    TColor FrameColor = 10066329;
    TColor OutlineColor = 4473924;  // outer and inner outlines
    int HandleLength = 22;
    TColor HandleColor = 948476;
    TColor HandleFrameColor = 3215107;
    bool AllowResize = true;
    int TitleHeight = 30;
    TColor TitleStart = 12303291;
    TColor TitleEnd = 6710886;
    bool TitleLeftToRight = false;
    int CaptionOffset = 23;
    TColor TextShadow = 6710886;
    TColor ActiveHandleColor = clNone;
    TColor ActiveFrameColor = clNone;
    TColor InactiveHandleColor = clNone;
    TColor InactiveFrameColor = clNone;
};

class TBorderlessForm : public TForm
{
public:
    // The maker's site, opened by the logo through the dialog service.
    static constexpr const char* WebSite = "https://www.quorvane.com/";

    TBorderlessForm(QWidget* parent, const std::string& name, const std::string& caption,
                    const TBorderlessStyle& style);
    ~TBorderlessForm() override;

    TCustomCanvasFrame* FormPanel = nullptr;
    TCustomTitleBar* TitlePanel = nullptr;
    TPanel* TitlePanelBorder = nullptr;
    TGlyphButton* ApplicationImage = nullptr;
    TLabel* TitleLabel = nullptr;
    TGlyphButton* SysCloseButton = nullptr;
    // Where a window puts its own controls, below the title bar inside the frame.
    QVBoxLayout* Column = nullptr;

    // The title drag: a left-button press starts it, moves follow it unless the window is
    // maximised, a left-button release or the loss of the focus ends it.
    void TitlePanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    // The label under which a failed move is reported.
    void TitlePanelMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void TitlePanelMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    bool Dragging() const { return dragging_; }
    // Opens the maker's site; a failure is reported under the window's label.
    virtual void ApplicationImageClick(TObject* Sender);
    // The focus colours of the design (grips first, then the band).
    virtual void FormActivate(TObject* Sender);
    virtual void FormDeactivate(TObject* Sender);
    // Ends a modal showing with "cancel" (2).
    virtual void SysCloseButtonClick(TObject* Sender);

    // The frame's colours now.
    TColor HandleColor() const;
    TColor FrameColor() const;

protected:
    void changeEvent(QEvent* event) override;
    // Reports a failure of one of the family's handlers.
    virtual void Report(const std::string& where, const std::string& message) = 0;
    // The class name that prefixes the handlers' error labels ("TAboutForm").
    virtual std::string ErrorLabel() const = 0;

private:
    TBorderlessStyle style_;
    bool dragging_ = false;
    int dragX_ = 0;
    int dragY_ = 0;
};
