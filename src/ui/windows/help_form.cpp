/*
 * Runs the help viewer, one window with two looks: a browsing window with navigation buttons, and
 * a small popup shown for a control while context help is on. In context help an application-wide
 * event filter swallows input on the main window and hands it to FormMouseUp, which finds the
 * control, has GetHelpFile choose the page and calls ShowForm to load it. When the page has
 * loaded, ResizeTimer reads its size, then sizes, places and reveals the popup. In browsing, the
 * same load event updates the list of visited pages and the navigation buttons. The mode flags
 * live in the main form's Corva object and are read afresh on each query, so a mode change during
 * a call takes effect at once.
 */
#include "ui/windows/help_form.h"

#include "engine/corva.h"
#include "notify/update_thread.h"
#include "platform/atomic_file.h"
#include "platform/guard.h"
#include "runtime/utility.h"
#include "toolkit/glyph_button.h"
#include "toolkit/image_list.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "toolkit/timer.h"
#include "toolkit/virtual_keys.h"
#include "toolkit/window_helpers.h"
#include "ui/controls/custom_canvas_frame.h"
#include "ui/controls/custom_title_bar.h"
#include "ui/controls/help_browser.h"
#include "ui/main/artwork.h"
#include "ui/main/corva_form.h"
#include "ui/windows/screen_shot_form.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace {

// A default QRect is invalid, so WorkArea asks the real screen until a valid one is set here. The
// value is shared by the whole process.
QRect workAreaOverride;

// The frame width of 5 is the one ShowForm gives back for browsing; a popup gets 1.
TBorderlessStyle HelpStyle()
{
    TBorderlessStyle style;
    style.MinWidth = THelpForm::MinWidth;
    style.MinHeight = THelpForm::MinHeight;
    style.FrameWidth = 5;
    style.TitleHeight = THelpForm::TitleHeight;
    style.ActiveHandleColor = 0x0E78FC;
    style.InactiveHandleColor = 0xB2B2B2;
    return style;
}

// The keys that work the focused control as a click would.
bool WorksAControl(const QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // The cast holds only because the type check above let nothing but key presses and releases
    // through.
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

// Takes every press and release on the main window while context help is on: the release runs
// the help's click, and neither reaches the control under it. A key that would work the focused
// control shows that control's help the same way, and the control does not run.
class TContextClickFilter : public QObject
{
public:
    TContextClickFilter(THelpForm* help, QWidget* mainWindow) : help_(help), main_(mainWindow) {}

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        const bool key = WorksAControl(event);
        // Qt delivers the second press of a quick pair as a double-click, so that type must be
        // caught too or it would reach the control.
        if (!key && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        // Qt offers a mouse event to the native window object before the widget. Letting
        // non-widgets pass means one click is handled once; other windows, the popup among them,
        // keep their input.
        if (!target->isWidgetType() || static_cast<QWidget*>(target)->window() != main_)
            return false;
        if (key) {
            // Holding Space down gives one popup: the repeats and the release are swallowed below
            // without running the help.
            if (type == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
                auto* focused = static_cast<QWidget*>(target);
                // A key has no position, so the centre of the focused widget stands in for the
                // click.
                HelpAt(focused->mapToGlobal(focused->rect().center()));
            }
        } else if (type == QEvent::MouseButtonRelease) {
            HelpAt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        }
        return true;
    }

private:
    // FormMouseUp expects coordinates relative to the help window and maps them back itself. With
    // that window at 100,50, a click at 300,200 is passed as 200,150 and becomes 300,200 again.
    void HelpAt(const QPoint& global)
    {
        const QPoint local = help_->Widget()->mapFromGlobal(global);
        help_->FormMouseUp(help_, TMouseButton::mbLeft, 0, local.x(), local.y());
    }

    // Not owned. The form's destructor takes the filter off the application, so no event is sent
    // on to a destroyed form.
    THelpForm* help_;
    QWidget* main_;
};

// A control's own page is named after it; a name that is no plain identifier has none.
bool PageName(const std::string& name)
{
    // The empty name must be refused separately, as all_of is true for an empty range. The
    // characters are read as unsigned because isalnum is undefined for negative values. Dots and
    // slashes fail, so a name cannot lead out of the popup folder.
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

QImage Glyph(TGlyph glyph, const QColor& colour) { return PaintGlyph(glyph, 18, colour); }

} // namespace

// Passing an invalid rectangle, such as a default QRect, brings the real screen back.
void THelpForm::SetWorkAreaForTesting(const QRect& area) { workAreaOverride = area; }

// mainForm may be null: utility_ is then null too, ContextHelpOn, Authoring and Kiosk answer
// false, and the version in the captions stays empty.
THelpForm::THelpForm(TCorvaForm* mainForm)
    : TBorderlessForm(nullptr, "HelpForm", "Quorvane Security System", HelpStyle()), mainForm_(mainForm),
      utility_(mainForm ? mainForm->Utility : nullptr)
{
    QWidget* window = Widget();
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
    // The frame's minimum bounds dragging only: a popup is far smaller.
    window->setMinimumSize(0, 0);
    // A layout would otherwise hold the window to the minimum size of its contents, and ShowForm
    // could not shrink a popup to nothing before its page is measured.
    window->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    KeyPreview = true;

    ContentPanel = new TPanel(FormPanel, "ContentPanel");
    ContentPanel->SetBevelOuter(TBevelCut::bvNone);
    ContentPanel->SetColor(clWhite);
    Column->addWidget(ContentPanel->Widget(), 1);
    auto* grid = new QGridLayout(ContentPanel->Widget());
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    Panel1 = new TPanel(ContentPanel, "Panel1");
    Panel1->SetBevelOuter(TBevelCut::bvNone);
    Panel1->SetColor(clWhite);
    grid->addWidget(Panel1->Widget(), 0, 0);
    // These are the right and bottom edge lines of a popup, hidden here and switched on by
    // ShowForm only in context help. The bottom line spans both grid columns so that the corner is
    // closed.
    SideBorderPanel = new TPanel(ContentPanel, "SideBorderPanel");
    BottomBorderPanel = new TPanel(ContentPanel, "BottomBorderPanel");
    for (TPanel* border : {SideBorderPanel, BottomBorderPanel}) {
        border->SetBevelOuter(TBevelCut::bvNone);
        border->SetColor(PopupBorderColor);
        border->SetVisible(false);
    }
    SideBorderPanel->Widget()->setFixedWidth(1);
    BottomBorderPanel->Widget()->setFixedHeight(1);
    grid->addWidget(SideBorderPanel->Widget(), 0, 1);
    grid->addWidget(BottomBorderPanel->Widget(), 1, 0, 1, 2);
    auto* browserColumn = new QVBoxLayout(Panel1->Widget());
    browserColumn->setContentsMargins(0, 0, 0, 0);
    WebBrowser = new THelpBrowser(Panel1->Widget());
    WebBrowser->setObjectName("WebBrowser");
    browserColumn->addWidget(WebBrowser);
    // Both looks hang on this event: it starts the measuring of a popup and refreshes the
    // navigation buttons when browsing.
    WebBrowser->OnDocumentComplete = [this] { WebBrowserDocumentComplete(); };
    WebBrowser->OnRefused = [this](const std::string& message) { Report("THelpForm::WebBrowser", message); };

    // The title bar's controls are placed by hand: their places change with the mode.
    delete TitlePanel->Widget()->layout();
    TitlePanelImage = new TPanel(TitlePanel, "TitlePanelImage");
    TitlePanelImage->SetBevelOuter(TBevelCut::bvNone);
    TitlePanelImage->SetColor(0x666666);
    TitlePanelImage->Widget()->lower();
    const auto button = [this](const char* name, TGlyph glyph, const char* hint) {
        auto* b = new TGlyphButton(TitlePanel, name);
        b->SetGlyph(TGlyphState::Active, Glyph(glyph, Qt::white));
        b->SetGlyph(TGlyphState::Inactive, Glyph(glyph, QColor(230, 230, 230)));
        b->SetGlyph(TGlyphState::Disabled, Glyph(glyph, QColor(150, 150, 150)));
        b->SetHint(hint);
        b->Widget()->setFixedSize(22, 22);
        return b;
    };
    BrowserBackButton = button("BrowserBackButton", TGlyph::Back, "Go back one page...");
    BrowserForwardButton = button("BrowserForwardButton", TGlyph::Step, "Go forward one page...");
    BrowserHomeButton = button("BrowserHomeButton", TGlyph::Start, "Go to home page...");
    SysPrintButton = button("SysPrintButton", TGlyph::Images, "Print Help Topic");
    SysUpdateButton = button("SysUpdateButton", TGlyph::Update, "Check for updates...");
    SysHelpDeskButton = button("SysHelpDeskButton", TGlyph::Email, "Submit a Help Desk Ticket...");
    SysAboutButton = button("SysAboutButton", TGlyph::Info, "About the Quorvane Security System...");
    SysMaxButton = button("SysMaxButton", TGlyph::Maximize, "Maximise Window");
    SysCloseButton->Widget()->setFixedSize(22, 22);
    // There is nowhere to go until a second page has been loaded; WebBrowserDocumentComplete
    // switches these on.
    for (TGlyphButton* b : {BrowserBackButton, BrowserForwardButton, BrowserHomeButton})
        b->SetEnabled(false);

    SysImageList = std::make_unique<TImageList>(20, 20);
    // The order matters, because SysMaxButtonClick picks by index: 0 to 2 are the maximise glyph
    // as inactive, active and disabled, 3 to 5 the restore glyph in the same order. Picture 4 is
    // thus restore in white, for the active state.
    for (TGlyph glyph : {TGlyph::Maximize, TGlyph::ZoomRestore})
        for (const QColor& colour : {QColor(230, 230, 230), QColor(Qt::white), QColor(150, 150, 150)})
            SysImageList->Add(QPixmap::fromImage(PaintGlyph(glyph, 20, colour)));

    ResizeTimer = std::make_unique<TTimer>("ResizeTimer");
    ResizeTimer->SetInterval(30);
    // Stays off until a popup's page has loaded; a tick before that would have nothing to measure.
    ResizeTimer->SetEnabled(false);
    ResizeTimer->OnTimer = [this](TObject* sender) { ResizeTimerTimer(sender); };
    HelpTimer = std::make_unique<TTimer>("HelpTimer");
    HelpTimer->SetInterval(100);
    HelpTimer->SetEnabled(false);
    HelpTimer->OnTimer = [this](TObject* sender) { HelpTimerTimer(sender); };

    BrowserBackButton->OnClick = [this](TObject* s) { BrowserBackButtonClick(s); };
    BrowserForwardButton->OnClick = [this](TObject* s) { BrowserForwardButtonClick(s); };
    BrowserHomeButton->OnClick = [this](TObject* s) { BrowserHomeButtonClick(s); };
    SysPrintButton->OnClick = [this](TObject* s) { SysPrintButtonClick(s); };
    SysUpdateButton->OnClick = [this](TObject* s) { SysUpdateButtonClick(s); };
    SysHelpDeskButton->OnClick = [this](TObject* s) { SysHelpDeskButtonClick(s); };
    SysAboutButton->OnClick = [this](TObject* s) { SysAboutButtonClick(s); };
    SysMaxButton->OnClick = [this](TObject* s) { SysMaxButtonClick(s); };
    // The image panel and the label lie over the title panel, so each needs the handler for a
    // double-click to work across the whole bar.
    for (TControl* bar : std::initializer_list<TControl*>{TitlePanel, TitlePanelImage, TitleLabel})
        bar->OnDblClick = [this](TObject* s) { SysMaxButtonClick(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnHide = [this](TObject* s) { FormHide(s); };
    OnKeyDown = [this](TObject* s, unsigned short& key, TShiftState shift) { FormKeyDown(s, key, shift); };
    // Takes the handler assigned just above, so it has to stay after that line.
    FormPanel->OnKeyDown = OnKeyDown;

    std::string caption;
    if (mainForm_ && mainForm_->Corva)
        caption = mainForm_->Corva->WindowTitle;
    if (caption.empty())
        caption = "Quorvane Security System v" + (utility_ ? utility_->FileVersion.Text() : std::string());
    SetCaption(caption);
    TitleLabel->SetCaption(caption);
    TitlePanel->SetHint(caption);

    window->resize(DesignWidth, DesignHeight);
    // Gives the first restore a position even if the window was never maximised. The size needs
    // none here, as the restore falls back on the minimum.
    restoreLeft_ = window->x();
    restoreTop_ = window->y();
    PageUrl = HelpUrl("index.html");
    // The contents page counts as visited from the start, and names are kept in lower case because
    // WebBrowserDocumentComplete lowers the name before it searches.
    visited_ = {"index.html"};
    WebBrowser->SetRoot(HelpFolder());
    WebBrowser->Navigate(PageUrl);
    PlaceTitleControls();
    FormDeactivate(this);
}

THelpForm::~THelpForm()
{
    authoringWindow_.reset();
    // The filter sits on the application, not on this form, so it must be taken off while the
    // members it reaches are still alive. This also stops both timers.
    ContextHelpChanged(false);
}

// The folder is joined without a separator, so DataFolder has to end in one. Without the hub the
// result is the relative "Help/".
std::string THelpForm::HelpFolder() const { return (utility_ ? utility_->DataFolder : std::string()) + "Help/"; }

std::string THelpForm::HelpUrl(const std::string& relative) const { return "file://" + HelpFolder() + relative; }

bool THelpForm::ContextHelpOn() const { return mainForm_ && mainForm_->Corva && mainForm_->Corva->ContextHelp; }

bool THelpForm::Authoring() const { return mainForm_ && mainForm_->Corva && mainForm_->Corva->HelpAuthoring; }

// Created at the first call and kept until the form is destroyed. Callers test Authoring() first,
// so the window is not built for ordinary users.
TScreenShotForm* THelpForm::AuthoringWindow()
{
    if (!authoringWindow_)
        authoringWindow_ = std::make_unique<TScreenShotForm>(mainForm_);
    return authoringWindow_.get();
}

bool THelpForm::Kiosk() const { return mainForm_ && mainForm_->Corva && mainForm_->Corva->KioskMode; }

// Looks in order at the test override, the window's own screen and the primary screen; with no
// screen at all the design size at the origin is used. In kiosk mode the strips the desktop
// reserves for its panels are included.
QRect THelpForm::WorkArea() const
{
    if (workAreaOverride.isValid())
        return workAreaOverride;
    const QScreen* screen = Widget()->screen() ? Widget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(0, 0, DesignWidth, DesignHeight);
    return Kiosk() ? screen->geometry() : screen->availableGeometry();
}

// Without the hub there is nobody to tell, and the message is dropped.
void THelpForm::Report(const std::string& where, const std::string& message)
{
    if (utility_)
        utility_->ReportError(where, message);
}

// ---- Choosing and showing a page ----

bool THelpForm::GetHelpFile(TControl* control)
{
    bool found = false;
    Guarded("THelpForm::GetHelpFile", [this](const std::string& w, const std::string& m) { Report(w, m); }, [&] {
        // Forgets the last popup's size. If the next page happened to measure the same,
        // ResizeTimerTimer would take the reading as unchanged and never place the popup.
        contentWidth_ = DesignWidth;
        contentHeight_ = DesignHeight;
        const std::string folder = HelpFolder();
        std::string chosen;
        if (!control) {
            chosen = folder + "index.html";
            if (!IsRegularFile(chosen))
                chosen = folder + "NoHelp.html";
        } else if (Authoring() && !AuthoringWindow()->Initialised) {
            // The author writes this control's popup: no walk up the parents.
            chosen = folder + "Popups/" + control->Name() + ".html";
            // Hiding runs FormHide, and the pending events are then handled before the authoring
            // window is set up. Other handlers may run inside that call.
            Hide();
            QCoreApplication::processEvents();
            TScreenShotForm* author = AuthoringWindow();
            author->HelpControl = control;
            author->PopupFileName = chosen;
            author->SetCaption(control->Name() + ":  Creating Context Help File");
            // A window that is already visible gets no new show event, so its FormShow is called
            // directly to take up the new control and file name.
            if (author->Widget()->isVisible())
                author->FormShow(author);
            else
                author->Show();
        } else {
            // Up the parents to the first control with a page; the main window's own is never used.
            const TControl* mainControl = mainForm_;
            // A button without a page, inside a panel that has one, gets the panel's page.
            // Reaching the main form or running out of parents ends the walk with the general "no
            // help" popup.
            for (TControl* c = control; chosen.empty(); c = c->Parent()) {
                if (!c || c == mainControl) {
                    chosen = folder + "Popups/NoHelpPopup.html";
                    break;
                }
                const std::string name = c->Name();
                if (PageName(name) && IsRegularFile(folder + "Popups/" + name + ".html"))
                    chosen = folder + "Popups/" + name + ".html";
            }
        }
        // The address is set even if the file is missing; only the result tells the caller whether
        // it can be shown.
        PageUrl = "file://" + chosen;
        found = IsRegularFile(chosen);
    });
    // Set by the last step, so it is still false if an earlier one threw.
    return found;
}

void THelpForm::PlaceTitleControls()
{
    // The look is told by the title height, not by the mode, so ShowForm must set that height
    // before it calls here.
    const bool popup = TitlePanel->Height() <= PopupTitleHeight;
    const int width = TitlePanel->Width();
    TitlePanelImage->SetBounds(0, 0, 36, TitlePanel->Height());
    ApplicationImage->SetBounds(4, 4, 26, 26);
    // At a width of 1024 the label runs from 37 to 844 and ends before the print button at 871. In
    // a narrow window the width stops at 0 instead of going negative.
    TitleLabel->SetBounds(popup ? 4 : 37, popup ? 4 : 10, std::max(0, width - (popup ? 30 : 37 + 180)), 16);
    // The caption starts after the navigation buttons that share its row.
    TitleLabel->Widget()->setContentsMargins(popup ? 0 : 100, 0, 0, 0);
    const int top = popup ? 0 : 6;
    int left = 43;
    // The buttons land at 43, 75 and 105, the last ending at 127. The caption's margin of 100
    // starts its text at 137, clear of them.
    for (TGlyphButton* b : {BrowserBackButton, BrowserForwardButton, BrowserHomeButton}) {
        b->SetBounds(left, top, 22, 22);
        left += left == 43 ? 32 : 30;
    }
    // Goes from right to left in steps of 24: at a width of 1024 the close button stands at 991
    // and the print button, the sixth, at 871. In a popup only the close button shows, 28 from the
    // right edge.
    int right = width - 33 + (popup ? 5 : 0);
    for (TGlyphButton* b :
         {SysCloseButton, SysMaxButton, SysAboutButton, SysHelpDeskButton, SysUpdateButton, SysPrintButton}) {
        b->SetBounds(right, b == SysCloseButton ? top : 6, 22, 22);
        b->Widget()->raise();
        right -= 24;
    }
    // The label covers the same stretch of the title bar, so the buttons have to lie above it to
    // be seen and clicked.
    for (TGlyphButton* b : {BrowserBackButton, BrowserForwardButton, BrowserHomeButton})
        b->Widget()->raise();
}

void THelpForm::resizeEvent(QResizeEvent* event)
{
    // The title bar has no layout, so nothing else moves its controls when the width changes.
    TBorderlessForm::resizeEvent(event);
    PlaceTitleControls();
}

void THelpForm::RequestAlign()
{
    Guarded("THelpForm::RequestAlign", [this](const std::string& w, const std::string& m) { Report(w, m); }, [&] {
        const QRect area = WorkArea();
        // Outside kiosk mode the limit is the bottom edge of the work area less one: a top of 30
        // and a height of 1050 give 1079.
        Widget()->setMaximumHeight(Kiosk() ? area.height() : area.y() + area.height() - 1);
    });
}

// Prepares the window for the current mode and loads PageUrl, but does not make it visible. In
// browsing it runs from the show event; in context help FormMouseUp calls it while the window may
// still be hidden, and ResizeTimerTimer reveals it later. The title height must be set before the
// title controls are placed.
bool THelpForm::ShowForm()
{
    return Guarded("THelpForm::ShowForm", [this](const std::string& w, const std::string& m) { Report(w, m); }, [&] {
        const bool c = ContextHelpOn();
        QWidget* window = Widget();
        RequestAlign();
        FormPanel->SetAllowResize(!c);
        FormPanel->SetFrameWidth(c ? 1 : 5);
        SideBorderPanel->SetVisible(c);
        BottomBorderPanel->SetVisible(c);
        // A popup takes its caption from the page's title instead, in ResizeTimerTimer.
        if (!c) {
            SetCaption("Quorvane Security Help System v" + (utility_ ? utility_->FileVersion.Text() : std::string()));
            TitleLabel->SetCaption(Caption());
        }
        TitlePanel->SetHint(Caption());
        TitlePanel->Widget()->setFixedHeight(c ? PopupTitleHeight : TitleHeight);
        for (TControl* control : std::initializer_list<TControl*>{TitlePanelImage, ApplicationImage, SysAboutButton,
                                                                   SysHelpDeskButton, SysUpdateButton, SysPrintButton,
                                                                   SysMaxButton, BrowserBackButton,
                                                                   BrowserForwardButton, BrowserHomeButton})
            control->SetVisible(!c);
        WebBrowser->SetPopupLook(c);
        if (c) {
            // The popup starts from nothing; its real size is known only once the page has been
            // measured.
            window->resize(0, 0);
        } else if (!Authoring()) {
            // Centred the first time, then where it was, wholly on the work area: at 200 % on
            // 1920 x 1080 (960 x 540) the design's 1024 x 768 centred put the title bar off the top.
            const QRect area = WorkArea();
            // A remembered width of 0 or a left below 0 counts as not remembered. On a 960 x 540
            // area the design's 1024 x 768 is cut to 960 x 540 and lands at the area's corner.
            const int width = std::min(boundsWidth_ > 0 ? boundsWidth_ : DesignWidth, area.width());
            const int height = std::min(boundsHeight_ > 0 ? boundsHeight_ : DesignHeight, area.height());
            const int left = boundsLeft_ >= 0 ? boundsLeft_ : area.x() + (area.width() - width) / 2;
            const int top = boundsTop_ >= 0 ? boundsTop_ : area.y() + (area.height() - height) / 2;
            // Width and height were cut to the area above, so the upper limit of each clamp cannot
            // fall below the lower one, which std::clamp requires.
            window->setGeometry(std::clamp(left, area.x(), area.x() + area.width() - width),
                                std::clamp(top, area.y(), area.y() + area.height() - height), width, height);
        }
        PlaceTitleControls();
        if (PageUrl.empty())
            PageUrl = HelpUrl("index.html");
        if (!c) {
            // Each browsing session starts its own history. With an empty list the first page to
            // load leaves the three buttons off.
            visited_.clear();
            for (TGlyphButton* b : {BrowserBackButton, BrowserForwardButton, BrowserHomeButton})
                b->SetEnabled(false);
        }
        // The timer and its counts are cleared before the page is requested. Done afterwards, this
        // could stop the timer that the new page's completion had just started.
        ResizeTimer->SetEnabled(false);
        sizeChanges_ = unchangedReadings_ = ticksWithoutSize_ = 0;
        WebBrowser->Navigate(PageUrl);
        if (Authoring()) {
            // The authoring window gives up its place on top so that the preview can lie over it;
            // FormHide gives it back.
            AuthoringWindow()->SetStayOnTop(false);
            SetStayOnTop(true);
        } else if (c) {
            SetStayOnTop(true);
        }
    });
}

void THelpForm::FormShow(TObject*)
{
    // A popup revealed once its page gave its size keeps the page it has.
    if (!revealing_)
        ShowForm();
}

void THelpForm::FormHide(TObject*)
{
    SetStayOnTop(false);
    QWidget* window = Widget();
    if (ContextHelpOn()) {
        // The same reset as in GetHelpFile, so that the next popup is measured from scratch and
        // not shown at this one's size.
        contentWidth_ = DesignWidth;
        contentHeight_ = DesignHeight;
        window->resize(0, 0);
    } else if (!maximised_) {
        // Kept for the next ShowForm. A maximised window is left out, or its full size would come
        // back as the normal one.
        boundsLeft_ = window->x();
        boundsTop_ = window->y();
        boundsWidth_ = window->width();
        boundsHeight_ = window->height();
    }
    if (Authoring() && mainForm_->Corva) {
        // Back to picking controls for the author.
        mainForm_->Corva->ContextHelp = true;
        TScreenShotForm* author = AuthoringWindow();
        // Puts the authoring window on top again, which ShowForm had taken from it for the
        // preview.
        if (author->Widget()->isVisible()) {
            author->SetStayOnTop(true);
            author->BringToFront();
        }
    }
}

void THelpForm::FormKeyDown(TObject*, unsigned short& Key, TShiftState Shift)
{
    Guarded("THelpForm::FormKeyDown", [this](const std::string& w, const std::string& m) { Report(w, m); }, [&] {
        // Esc, as the status line offers, also once a popup has the focus.
        const bool leave = (Key == vk::F1 && (Shift & ssShift)) || Key == vk::Escape;
        // Outside context help neither key does anything here. The mode is left through Corva, not
        // by changing this form alone.
        if (leave && ContextHelpOn())
            mainForm_->Corva->SetContextHelp();
    });
}

// ---- Context help ----

void THelpForm::ContextHelpChanged(bool on)
{
    if (on) {
        // May be called again while the mode is on, so an existing filter is kept; a second one
        // would handle each click twice.
        if (!filter_ && mainForm_) {
            filter_ = new TContextClickFilter(this, mainForm_->Widget());
            qApp->installEventFilter(filter_);
        }
        HelpTimer->SetEnabled(true);
        // A visible window is shrunk by FormHide as it goes; a hidden one gets no hide event and
        // is shrunk here.
        if (Widget()->isVisible())
            Hide();
        else
            Widget()->resize(0, 0);
        return;
    }
    // Both timers stop before the filter goes, so no later tick puts it back or moves the window.
    HelpTimer->SetEnabled(false);
    ResizeTimer->SetEnabled(false);
    if (filter_) {
        qApp->removeEventFilter(filter_);
        // The filter may be the caller (a click on the title bar's help button).
        filter_->deleteLater();
        filter_ = nullptr;
    }
    if (Widget()->isVisible())
        Hide();
}

void THelpForm::HelpTimerTimer(TObject*)
{
    // Keeps the mode whole: the filter in place and the help cursor on the main window.
    if (!ContextHelpOn())
        return;
    if (!filter_)
        ContextHelpChanged(true);
    // Runs ten times a second, so the cursor is set only when something else has changed it.
    if (mainForm_->Cursor() != crHelp)
        mainForm_->SetCursor(crHelp);
}

// X and Y are relative to the help window. The button and the shift state play no part, so a key
// and any mouse button act alike.
void THelpForm::FormMouseUp(TObject*, TMouseButton, TShiftState, int X, int Y)
{
    if (!ContextHelpOn())
        return;
    try {
        QWidget* window = Widget();
        // A click inside the open popup is reading, not a request for another control's help.
        if (window->isVisible() && X >= 0 && X <= window->width() && Y >= 0 && Y <= window->height())
            return;
        const QPoint global = window->mapToGlobal(QPoint(X, Y));
        QWidget* mainWindow = mainForm_->Widget();
        const QPoint point = mainWindow->mapFromGlobal(global);
        TControl* winControl = nullptr;
        TControl* control = nullptr;
        QWidget* found = ControlAtPoint(point.x(), point.y(), mainWindow, winControl, control, {});
        // The bare background of the main window has no help of its own.
        if (!found || found == mainWindow)
            return;
        // The filter swallows clicks on the main window, so the help button's own handler cannot
        // run in this mode; ending the mode has to happen here.
        if ((control ? control : winControl) == mainForm_->SysHelpButton || winControl == mainForm_->SysHelpButton) {
            mainForm_->Corva->SetContextHelp();
            return;
        }
        TControl* target = control ? control : winControl;
        // This sends GetHelpFile into its authoring branch, which opens the authoring window for
        // the clicked control.
        if (Authoring())
            AuthoringWindow()->Initialised = false;
        if (GetHelpFile(target) && !(Authoring() && AuthoringWindow()->Widget()->isVisible())) {
            // Kept in screen coordinates, because the popup is placed some ticks later, when its
            // size is known. The flag is used up by the first placement.
            clickAt_ = global;
            placeAtCursor_ = true;
            if (Authoring())
                AuthoringWindow()->Show();
            else
                ShowForm();  // the popup shows once its page has given its size
        }
    } catch (...) {
        // A click that finds nothing shows nothing.
    }
}

void THelpForm::StopResizeTimer()
{
    ResizeTimer->SetEnabled(false);
    // The counts go back with the timer, so the next page gets its full number of readings.
    sizeChanges_ = unchangedReadings_ = ticksWithoutSize_ = 0;
}

// A page may still be laying itself out when it reports completion, so its size is read
// repeatedly. Reading ends after the second change of size, the tenth unchanged reading or
// PopupSizeTicks ticks without any size.
void THelpForm::ResizeTimerTimer(TObject*)
{
    Guarded("THelpForm::ResizeTimerTimer", [this](const std::string& w, const std::string& m) { Report(w, m); }, [&] {
        const std::string title = WebBrowser->Title();
        if (!title.empty()) {
            SetCaption(title);
            TitleLabel->SetCaption(title);
        }
        int width = 0;
        int height = 0;
        if (!WebBrowser->ContentSize(width, height)) {
            if (++ticksWithoutSize_ >= PopupSizeTicks)
                StopResizeTimer();
            return;
        }
        // Unchanged readings are counted in total, not in a row; ten of them at 30 ms make about a
        // third of a second.
        if (width == contentWidth_ && height == contentHeight_) {
            if (++unchangedReadings_ > 9)
                StopResizeTimer();
            return;
        }
        // The page's own size is stored before the title widens it. If a page of 200 is widened to
        // 260, the next reading of 200 still counts as unchanged.
        contentWidth_ = width;
        contentHeight_ = height;
        // A popup is at least as wide as its title and the close button beside it, as the
        // viewer's map popups are: a narrow page cut "Enable Camera Remote Contr".
        if (TitlePanel->Height() <= PopupTitleHeight) {
            const QString caption = QString::fromStdString(TitleLabel->Caption());
            width = std::max(width, TitleLabel->Widget()->fontMetrics().horizontalAdvance(caption) + 30);
        }
        QWidget* window = Widget();
        // No bigger than the work area, as a hint is: a page may declare any size.
        const QRect area = WorkArea();
        const int frameHeight = TitlePanel->Height() + TitlePanelBorder->Height() + 3;
        // The page is cut to what the area leaves beside the frame: on an area 1920 wide, a page
        // of 3000 becomes 1917 and the form 1920.
        const int formWidth = std::min(width, std::max(0, area.width() - 3)) + 3;
        const int formHeight = std::min(height, std::max(0, area.height() - frameHeight)) + frameHeight;
        QPoint place = window->pos();
        TScreenShotForm* author = Authoring() ? AuthoringWindow() : nullptr;
        if (author && author->Widget()->isVisible()) {
            // The author's preview, centred on the authoring window.
            const QRect over = author->Widget()->geometry();
            place = QPoint(over.x() + (over.width() - formWidth) / 2, over.y() + (over.height() - formHeight) / 2);
            if (place.x() + formWidth > area.x() + area.width())
                place.rx() -= formWidth;
            if (place.y() + formHeight > area.y() + area.height())
                place.ry() -= formHeight;
            placeAtCursor_ = false;
        } else if (placeAtCursor_) {
            place = clickAt_;
            // Turns the popup to the other side of the click if it would pass the edge: a click at
            // 1800 with a form of 300 on an area of 1920 moves the left edge to 1500.
            if (place.x() + formWidth > area.x() + area.width())
                place.rx() -= formWidth;
            if (place.y() + formHeight > area.y() + area.height())
                place.ry() -= formHeight;
            // Used once: a second change of size grows the popup where it stands instead of
            // turning it about the click again.
            placeAtCursor_ = false;
        }
        // A popup wider or taller than the room beside the click, or grown where it stands, would
        // reach off the screen and be cut: it keeps within the work area, its left and top edges first.
        place.setX(std::max(std::min(place.x(), area.x() + area.width() - formWidth), area.x()));
        place.setY(std::max(std::min(place.y(), area.y() + area.height() - formHeight), area.y()));
        if (ContextHelpOn() && !window->isVisible()) {
            // Show runs FormShow, which without this flag would call ShowForm, shrink the window
            // again and reload the page.
            revealing_ = true;
            Show();
            revealing_ = false;
        }
        window->setGeometry(place.x(), place.y(), formWidth, formHeight);
        if (++sizeChanges_ >= 2)
            StopResizeTimer();
    });
}

void THelpForm::WebBrowserDocumentComplete()
{
    if (ContextHelpOn()) {
        ResizeTimer->SetEnabled(true);
        return;
    }
    std::string name = WebBrowser->LocationName();
    // Lowered to match the stored names, so one page reached under two spellings is not listed
    // twice.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    const int n = static_cast<int>(visited_.size());
    const auto at = std::find(visited_.begin(), visited_.end(), name);
    if (at == visited_.end()) {
        // Any page visited before this one is a page to go back to (the contents, at least).
        BrowserBackButton->SetEnabled(n > 0);
        // A new page joins the end of the list, so nothing lies ahead of it.
        BrowserForwardButton->SetEnabled(false);
        BrowserHomeButton->SetEnabled(n > 0);
        visited_.push_back(name);
    } else if (at == visited_.begin()) {
        BrowserBackButton->SetEnabled(false);
        BrowserForwardButton->SetEnabled(n > 1);
        BrowserHomeButton->SetEnabled(false);
    } else {
        const int i = static_cast<int>(at - visited_.begin());
        BrowserBackButton->SetEnabled(true);
        // With three pages visited and the second showing, i is 1 and n is 3, so forward is on; on
        // the last page, i of 2, it is off.
        BrowserForwardButton->SetEnabled(i < n - 1);
        BrowserHomeButton->SetEnabled(true);
    }
}

// ---- Buttons ----

void THelpForm::BrowserBackButtonClick(TObject*) { WebBrowser->Back(); }

void THelpForm::BrowserForwardButtonClick(TObject*) { WebBrowser->Forward(); }

void THelpForm::BrowserHomeButtonClick(TObject*)
{
    // Home is the page in PageUrl, which a showing starts with and which need not be the contents.
    // With the list emptied it becomes the first entry again, and the buttons go off once it has
    // loaded.
    visited_.clear();
    WebBrowser->Navigate(PageUrl);
}

void THelpForm::SysPrintButtonClick(TObject*) { WebBrowser->Print(Caption()); }

void THelpForm::SysUpdateButtonClick(TObject*)
{
    Guarded("THelpForm::UpdateButtonClick", [this](const std::string& w, const std::string& m) { Report(w, m); }, [&] {
        if (!mainForm_ || !mainForm_->Corva || !mainForm_->Corva->UpdateThread)
            return;
        TUpdateThread& thread = *mainForm_->Corva->UpdateThread;
        // Lives to the end of the block, so both flags are set while the hold is in place.
        TUpdateHold hold(thread);
        thread.CheckNow = true;
        thread.UserStarted = true;
    });
}

namespace {

// One of the program's windows by its name, wherever start-up keeps it.
TForm* ProgramWindow(const char* name)
{
    // Gives null when no top-level window has the name or the one that has it is not a TForm; the
    // callers then do nothing.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name)
            if (auto* form = dynamic_cast<TForm*>(TControl::FromWidget(widget)))
                return form;
    return nullptr;
}

} // namespace

void THelpForm::SysHelpDeskButtonClick(TObject*)
{
    if (TForm* desk = ProgramWindow("HelpDeskForm"))
        desk->ShowModal();
}

void THelpForm::SysAboutButtonClick(TObject*)
{
    if (TForm* about = ProgramWindow("AboutForm"))
        about->ShowModal();
}

void THelpForm::SysMaxButtonClick(TObject*)
{
    Guarded("THelpForm::SysMaxButtonClick", [this](const std::string& w, const std::string& m) { Report(w, m); }, [&] {
        QWidget* window = Widget();
        // Held off while the geometry and the glyphs change; one update at the end paints the
        // result.
        FormPanel->RepaintOnChange = false;
        // Maximised by hand to the work area: a frameless window's maximised state is the window
        // manager's to grant, and some refuse it.
        if (maximised_ || window->isMinimized()) {
            maximised_ = false;
            window->showNormal();
            // The saved size may never have been set if the window was only minimised, so the
            // minimum is the floor.
            window->setGeometry(restoreLeft_, restoreTop_, std::max(restoreWidth_, MinWidth),
                                std::max(restoreHeight_, MinHeight));
            SysMaxButton->SetGlyph(TGlyphState::Inactive, SysImageList->Picture(0).toImage());
            SysMaxButton->SetGlyph(TGlyphState::Active, SysImageList->Picture(1).toImage());
            SysMaxButton->SetGlyph(TGlyphState::Disabled, SysImageList->Picture(2).toImage());
            SysMaxButton->SetHint("Maximise Window");
        } else {
            // Must be read before the geometry changes below, or the restore would bring back the
            // maximised bounds.
            restoreLeft_ = window->x();
            restoreTop_ = window->y();
            restoreWidth_ = window->width();
            restoreHeight_ = window->height();
            maximised_ = true;
            const QRect area = WorkArea();
            window->setGeometry(0, 0, area.x() + area.width(), area.y() + area.height());
            SysMaxButton->SetGlyph(TGlyphState::Inactive, SysImageList->Picture(3).toImage());
            SysMaxButton->SetGlyph(TGlyphState::Active, SysImageList->Picture(4).toImage());
            SysMaxButton->SetGlyph(TGlyphState::Disabled, SysImageList->Picture(5).toImage());
            SysMaxButton->SetHint("Restore Window");
        }
        SysMaxButton->Widget()->update();
        FormPanel->RepaintOnChange = true;
        FormPanel->Widget()->update();
    });
}

// The window is only hidden, so its page and its remembered bounds are there for the next showing.
void THelpForm::SysCloseButtonClick(TObject*) { Hide(); }
