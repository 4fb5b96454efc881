// The borderless splash and About window. At start-up it is the splash: shown before the main
// window with the start-up message in its status line; the main window's first tick hides it and
// shows the close button, and from then on it is the About box, shown modally.
#pragma once

#include "toolkit/color.h"
#include "toolkit/form.h"
#include "toolkit/panel.h"

#include <functional>
#include <string>

class TGlyphButton;
class TLabel;
class TUtility;

// The window's frame: a white face inside a frame of FrameWidth pixels with corner handles.
class TAboutFramePanel;

// The title bar and the status line: a grey gradient. The status line centres its caption in
// white; the title bar's caption is kept as data and drawn by TitleLabel.
class TAboutTitleBar : public TPanel
{
public:
    TAboutTitleBar(TParentWidget parent, const std::string& name, bool paintCaption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool paintCaption_;
};

class TAboutForm : public TForm
{
public:
    // The maker's site, opened by a click on the program's picture.
    static constexpr const char* WebSite = "https://www.quorvane.com/";
    static constexpr TColor ActiveHandleColor = 0x0E78FC;
    static constexpr TColor ActiveFrameColor = 0x999999;
    static constexpr TColor InactiveHandleColor = 0xB2B2B2;
    static constexpr TColor InactiveFrameColor = 0xDDDDDD;

    TAboutForm(TUtility* hub, QWidget* parent = nullptr);
    ~TAboutForm() override;

    void FormShow(TObject* Sender);
    void FormActivate(TObject* Sender);
    void FormDeactivate(TObject* Sender);
    void FormClose(TObject* Sender);
    void SysCloseButtonClick(TObject* Sender);
    void ApplicationImageClick(TObject* Sender);

    // The start-up check that the program's display and video back end can run here: true, or false
    // with the reason. Tests replace it; an empty function restores the real check.
    using TPlatformCheck = std::function<bool(std::string& reason)>;
    static void SetPlatformCheckForTesting(TPlatformCheck check);

    TAboutFramePanel* FormPanel = nullptr;
    TAboutTitleBar* TitlePanel = nullptr;
    TLabel* TitleLabel = nullptr;
    TGlyphButton* ApplicationImage = nullptr;
    TGlyphButton* SysCloseButton = nullptr;
    TPanel* ContentPanel = nullptr;
    TLabel* ContentLabel = nullptr;
    TAboutTitleBar* StatusPanel = nullptr;

    TUtility* Utility = nullptr;  // the main thread's hub; not owned

    // The frame's colours now (the active or the inactive pair).
    TColor HandleColor() const;
    TColor FrameColor() const;

protected:
    void changeEvent(QEvent* event) override;
};
