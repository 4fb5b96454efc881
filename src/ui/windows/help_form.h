// The help viewer. In normal mode a framed, resizable window with back, forward and home, print,
// the update check, the help desk, About, maximise and close, remembering its bounds between
// openings. In context-help mode (the engine's ContextHelp) a small frameless popup beside the
// control clicked on the main window, sized to its page. One exists for the life of the main window;
// closing only hides it.
//
// Context help needs no mouse grab: while it is on, an application event filter takes every press
// and release on the main window and runs FormMouseUp at the release point; clicks on the help
// window and on other programs pass.
#pragma once

#include "toolkit/color.h"
#include "ui/windows/borderless_form.h"

#include <QPoint>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

class QObject;
class TCorvaForm;
class TGlyphButton;
class THelpBrowser;
class TImageList;
class TPanel;
class TScreenShotForm;
class TTimer;
class TUtility;

class THelpForm : public TBorderlessForm
{
public:
    static constexpr int DesignWidth = 1024;
    static constexpr int DesignHeight = 768;
    static constexpr int MinWidth = 480;
    static constexpr int MinHeight = 640;
    static constexpr int TitleHeight = 34;
    static constexpr int PopupTitleHeight = 22;
    static constexpr TColor PopupBorderColor = 6956042;
    // A popup page that gives no size in this many resize ticks (2 s at 30 ms) stays hidden and
    // the sizing stops.
    static constexpr int PopupSizeTicks = 67;

    explicit THelpForm(TCorvaForm* mainForm);
    ~THelpForm() override;

    // Chooses the page for the control (null: the contents) and stores its address in PageUrl;
    // true when the file exists.
    bool GetHelpFile(TControl* control);
    // Prepares the window for the current mode and shows PageUrl; false after a reported error.
    bool ShowForm();
    void FormShow(TObject* Sender);
    void FormHide(TObject* Sender);
    void FormKeyDown(TObject* Sender, unsigned short& Key, TShiftState Shift);
    // A release at (X, Y) of this window's client coordinates while context help is on.
    void FormMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void HelpTimerTimer(TObject* Sender);
    void ResizeTimerTimer(TObject* Sender);
    void WebBrowserDocumentComplete();
    void BrowserBackButtonClick(TObject* Sender);
    void BrowserForwardButtonClick(TObject* Sender);
    void BrowserHomeButtonClick(TObject* Sender);
    void SysPrintButtonClick(TObject* Sender);
    void SysUpdateButtonClick(TObject* Sender);
    void SysHelpDeskButtonClick(TObject* Sender);
    void SysAboutButtonClick(TObject* Sender);
    void SysMaxButtonClick(TObject* Sender);
    void SysCloseButtonClick(TObject* Sender) override;
    // Bounds the height the window may take to the work area (the screen in kiosk mode).
    void RequestAlign();

    // Context help switched by the engine: the click filter, HelpTimer and the window's state.
    void ContextHelpChanged(bool on);
    bool FilterInstalled() const { return filter_ != nullptr; }

    // The help-authoring window, made at first use; it lives as long as this window.
    TScreenShotForm* AuthoringWindow();

    // The help folder: the data folder's "Help/".
    std::string HelpFolder() const;
    // "file://" + the path of a file of the help folder.
    std::string HelpUrl(const std::string& relative) const;

    // The work area that placing uses; tests set one (an empty rectangle: the screen's again).
    static void SetWorkAreaForTesting(const QRect& area);

    std::string PageUrl;

    TPanel* ContentPanel = nullptr;
    TPanel* Panel1 = nullptr;
    THelpBrowser* WebBrowser = nullptr;
    TPanel* TitlePanelImage = nullptr;
    TGlyphButton* BrowserBackButton = nullptr;
    TGlyphButton* BrowserForwardButton = nullptr;
    TGlyphButton* BrowserHomeButton = nullptr;
    TGlyphButton* SysPrintButton = nullptr;
    TGlyphButton* SysUpdateButton = nullptr;
    TGlyphButton* SysHelpDeskButton = nullptr;
    TGlyphButton* SysAboutButton = nullptr;
    TGlyphButton* SysMaxButton = nullptr;
    TPanel* SideBorderPanel = nullptr;
    TPanel* BottomBorderPanel = nullptr;
    std::unique_ptr<TTimer> ResizeTimer;
    std::unique_ptr<TTimer> HelpTimer;
    std::unique_ptr<TImageList> SysImageList;

    // State the tests read.
    bool Maximised() const { return maximised_; }
    int ContentWidth() const { return contentWidth_; }
    int ContentHeight() const { return contentHeight_; }
    const std::vector<std::string>& VisitedPages() const { return visited_; }
    QRect RememberedBounds() const { return QRect(boundsLeft_, boundsTop_, boundsWidth_, boundsHeight_); }

protected:
    void Report(const std::string& where, const std::string& message) override;
    std::string ErrorLabel() const override { return "THelpForm"; }
    void resizeEvent(QResizeEvent* event) override;

private:
    bool ContextHelpOn() const;
    bool Kiosk() const;
    bool Authoring() const;
    QRect WorkArea() const;
    void PlaceTitleControls();
    void StopResizeTimer();

    TCorvaForm* mainForm_;
    TUtility* utility_;
    int boundsLeft_ = -1;
    int boundsTop_ = -1;
    int boundsWidth_ = -1;
    int boundsHeight_ = -1;
    int contentWidth_ = DesignWidth;
    int contentHeight_ = DesignHeight;
    int restoreLeft_ = 0;
    int restoreTop_ = 0;
    int restoreWidth_ = DesignWidth;
    int restoreHeight_ = DesignHeight;
    bool maximised_ = false;
    bool revealing_ = false;
    std::vector<std::string> visited_;
    bool placeAtCursor_ = false;
    int sizeChanges_ = 0;
    int unchangedReadings_ = 0;
    int ticksWithoutSize_ = 0;
    QObject* filter_ = nullptr;  // the click filter while context help is on
    QPoint clickAt_;             // where the last context-help click was released (screen)
    std::unique_ptr<TScreenShotForm> authoringWindow_;
};
