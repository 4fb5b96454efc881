/*
 * Builds the main window, wires its events, gives it its first size and place, and takes it down
 * again. The constructor has the builder fill the control members, then installs the page fields
 * and lists, connects the handlers and lays out the title bar and status bar. The destructor goes
 * the other way: event sources stop first, then the engine goes, then the hub. The remaining
 * methods look controls up, list them in fixed groups or position them, working on the members the
 * build filled.
 */
#include "ui/main/corva_form.h"

#include "store/event_log.h"

#include "engine/corva.h"
#include "ui/main/corva_form_builder.h"
#include "ui/main/corva_form_look.h"
#include "ui/main/ip_camera_makes.h"
#include "ui/pages/web_server_page.h"
#include "ui/settings/page_fields.h"
#include "ui/settings/page_lists.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "toolkit/application_events.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int ClientWidth = 902;
constexpr int ClientHeight = 619;
constexpr int FrameWidth = 6;
constexpr int HandleLength = 24;
// The status-bar indicators stand left of this edge; the status text and the clock use the rest.
constexpr int IndicatorStripWidth = 400;

// Null when the control's widget has no layout or one of another class, so callers test the result
// before using it. The control itself must not be null.
TAlignLayout* DockLayoutOf(TControl* control)
{
    return dynamic_cast<TAlignLayout*>(control->Widget()->layout());
}

}  // namespace

TCorvaForm::TCorvaForm(QWidget* parent)
    : TForm(parent, "CorvaForm", "Quorvane Security System")
{
    KeyHookMessage = RegisterAppMessage("HKMQuorvaneKeyboard");
    QWidget* window = Widget();
    handle_ = RegisterAppReceiver(window);
    // The program draws its own title bar and frame.
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
    // Has to come before the steps below: the control members are null until the build, and this
    // constructor dereferences them from here on.
    TCorvaFormBuilder::Build(*this);
    InstallPageFields(*this);
    InstallPageLists(*this);
    ConnectThreadMessages();
    ConnectEvents();
    BindVideoComponents();
    ConnectDisplay();
    ConnectAlertHandlers();
    ConnectConfigurationHandlers();
    ConnectWindowHandlers();
    ConnectCoordination();
    ConnectPageCommands();
    ConnectModuleHandlers();
    ConnectEmailPage();
    ConnectCameraPage();
    ConnectFolderPages();
    ConnectPlayerPane();
    ConnectIpCameraPage();
    ConnectSecurityLog();
    ConnectMotionSearch();
    ConnectHelpCommands();
    ConnectSystemCommands();

    FormPanel->SetFrameWidth(FrameWidth);
    FormPanel->SetHandleLength(HandleLength);
    // Keeps the left 400 pixels of the bar out of the layout's reach, because PackStatusBar
    // positions the indicators there by hand.
    if (TAlignLayout* status = DockLayoutOf(StatusBarPanel))
        status->setContentsMargins(IndicatorStripWidth, 0, 0, 0);
    PlaceSysButtons(false);
    PackStatusBar();
    ApplyMainWindowLook(*this);
    // The server starts stopped: its button shows the start picture from the first, not only
    // after a start and a stop.
    ShowWebServerButton(*this, false);
#if QV_HAVE_TRAY
    JvTrayIcon->SetPopupMenu(TrayPopupMenu);
    // Where the desktop has a tray, the icon and its menu are there from the start.
    JvTrayIcon->SetVisible(TTrayIcon::Available());
#endif

    std::vector<std::string> makes;
    for (const TIpCameraMake& make : IpCameraMakes())
        makes.push_back(make.Make);
    IpCameraMakeComboBox->SetItems(makes);
    IpCameraMakeComboBox->SetItemIndex(0);
    // Called directly so that the model list matches the first make without relying on a change
    // event from the lines above.
    IpCameraMakeComboBoxChange(IpCameraMakeComboBox);
    IpCameraMakeComboBox->OnChange = [this](TObject* sender) { IpCameraMakeComboBoxChange(sender); };

    window->resize(ClientWidth, ClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // A scaled screen (1.5 leaves 853 x 682 of 1280 x 1024) may be smaller than the window.
        const QRect area = screen->availableGeometry();
        const int width = std::min(ClientWidth, area.width());
        const int height = std::min(ClientHeight, area.height());
        window->resize(width, height);
        // Centres within the available area, whose left and top need not be 0. For an area of 853
        // x 682 at 0,0 the window becomes 853 x 619 and stands at left 0, top 31. With no primary
        // screen the full size stays and no move is made.
        window->move(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2);
    }
}

// The order matters. Corva is declared before owned_, and members are destroyed in reverse order,
// so without the explicit reset the engine would outlive the timers, dialogs and menus it may
// still reach.
TCorvaForm::~TCorvaForm()
{
    applicationEvents_.reset();
    // No tick may start work on the engine while it is being taken apart.
    for (TTimer* timer : {TickTimer, IPCTimer, CameraTimer, StatusTimer})
        timer->SetEnabled(false);
    // Frames can arrive on other threads, so their sources end while the engine and the form's
    // parts still exist.
    StopVideoComponents();
    // The security log's rows own their records.
    FreeSecurityLogRecords(*CameraAlertList);
    // The engine's parts reach the controls until they are gone.
    Corva.reset();
    // The hub's link back is cleared before the hub is destroyed, and only if it still names this
    // form.
    if (ownedUtility_ && ownedUtility_->MainForm == this)
        ownedUtility_->MainForm = nullptr;
    ownedUtility_.reset();
    // Cleared also when the form does not own the hub, so that no later teardown step finds a
    // stale pointer.
    Utility = nullptr;
}

// The match is exact, including case. The object stays the form's; the caller must not delete it.
TObject* TCorvaForm::FindComponent(const std::string& name) const
{
    const auto found = components_.find(name);
    return found == components_.end() ? nullptr : found->second;
}

// Reads the make from the combo box and ignores the sender, so it can be called directly once a
// make is set. A failure goes to the error reporter.
void TCorvaForm::IpCameraMakeComboBoxChange(TObject*)
{
    Guarded("TCorvaForm::IpCameraMakeComboBoxChange", EventErrorReporter(), [&] {
        IpCameraModelComboBox->SetItems(IpCameraModels(IpCameraMakeComboBox->Text()));
        // An empty model list gets index -1, no selection, because 0 would name an entry that does
        // not exist.
        IpCameraModelComboBox->SetItemIndex(IpCameraModelComboBox->ItemCount() > 0 ? 0 : -1);
    });
}

// Works from the right edge leftwards, each button taking its place from the Left() of one already
// placed, so the calls cannot be reordered. All buttons are placed in both modes, and some then
// share a spot; the caller's choice of visible ones keeps them apart.
void TCorvaForm::PlaceSysButtons(bool thumbnail)
{
    // 18 pixels per button, 8 per gap between groups, 8 to spare: ten buttons in four groups, or
    // eleven in four in thumbnail mode, where the strip button is hidden.
    constexpr int Button = 18;
    constexpr int Gap = 8;
    // Normal: 10 * 18 + 3 * 8 + 8 = 212. Thumbnail: 11 * 18 + 4 * 8 + 8 = 238.
    const int width = thumbnail ? 11 * Button + 4 * Gap + 8 : 10 * Button + 3 * Gap + 8;
    if (TAlignLayout* title = DockLayoutOf(TitlePanelOuter))
        title->SetSize(SysButtonPanel->Widget(), width);
    SysButtonPanel->SetBounds(SysButtonPanel->Left(), SysButtonPanel->Top(), width, SysButtonPanel->Height());

    const int top = thumbnail ? 2 : 6;
    // A button with movesUp false keeps its own top; the others take 2 in thumbnail mode and 6
    // otherwise.
    auto place = [&](TGlyphButton* button, int left, bool movesUp) {
        button->SetBounds(left, movesUp ? top : button->Top(), Button, Button);
    };
    place(SysCloseButton, width - Button - 4, true);
    place(SysMaxButton, SysCloseButton->Left() - Button, true);
    place(SysMinButton, SysMaxButton->Left() - Button, true);
    // The stripped layout is a window mode: its button stands with minimise and maximise.
    place(SysStripButton, SysMinButton->Left() - Button, true);
    // With the strip button hidden, the group closes up to the minimise button: left 154 in
    // thumbnail mode, 110 normally.
    place(SysCloseAllButton, (thumbnail ? SysMinButton : SysStripButton)->Left() - Button - Gap, true);
    place(SysBringAllToFrontButton, SysCloseAllButton->Left() - Button, true);
    // Outside thumbnail mode this lands on the same spot as SysBringAllToFrontButton, left 92, so
    // only one of the two may show.
    place(SysTileButton, (thumbnail ? SysBringAllToFrontButton : SysCloseAllButton)->Left() - Button, true);
    place(SysZoomRestoreButton, SysTileButton->Left() - Button - Gap, false);
    place(SysZoomOutButton, SysZoomRestoreButton->Left() - Button, false);
    place(SysZoomInButton, SysZoomOutButton->Left() - Button, false);
    // The same left as SysZoomRestoreButton, 66 normally and 92 in thumbnail mode: pin and zoom
    // buttons are alternatives.
    place(SysPinButton, SysTileButton->Left() - Button - Gap, false);
    place(SysLockButton, thumbnail ? SysZoomInButton->Left() - Button - Gap : SysPinButton->Left() - Button, true);
    place(SysUpdateButton, SysLockButton->Left() - Button, false);
    // Ends at left 4 in both modes, matching the 4 pixels kept right of the close button; a change
    // to the width sum or a gap upsets this.
    place(SysHelpButton, (thumbnail ? SysLockButton : SysUpdateButton)->Left() - Button - Gap, true);
}

// Hidden controls are not skipped and still take up their width. Tops and sizes stay as they are;
// only the left edges change.
void TCorvaForm::PackStatusBar()
{
    // From ActivityLed at 380 leftwards, each control right against the one placed before it.
    TControl* const order[] = {
        ActivityLed, ActivityLedSpacer, ZoomPlusButton, ZoomMinusButton, ShowPTZControlsButton,
        CameraControlsSpacer, MicrophoneStatusLabelButton, InputsStatusLabelButton, SwipeCardStatusLabelButton,
        KeyPadStatusLabelButton, CameraStatusLabelButton, SensorsIndicatorsSpacer, WebServerStatusLabelButton,
        RemoteStatusLabelButton, RecorderStatusLabelButton, SchedulerStatusLabelButton, ModulesIndicatorSpacer,
#if QV_HAVE_IMAGE
        OutputActionIndicator, MobileActionIndicator, EmailActionIndicator, ProgramsActionIndicator,
        UploadActionIndicator, ArchiveActionIndicator,
#endif
        ActionIndicatorsSpacer, HelpAboutButton,
    };
    int left = 380;
    bool first = true;
    for (TControl* control : order) {
        // Subtracts the control's own width, so its right edge meets the previous left edge: after
        // ActivityLed at 380, a spacer 20 wide goes to 360 and a button 16 wide to 344.
        if (!first)
            left -= control->Width();
        first = false;
        control->SetBounds(left, control->Top(), control->Width(), control->Height());
    }
}

std::vector<THeaderButton*> TCorvaForm::CategoryButtons() const
{
    return {StatusButton, OtherButton, SensorButton, ModulesButton, ActionsButton};
}

// Searches the panel at every depth and keeps glyph and header buttons only. A widget that yields
// no control fails both casts and drops out.
std::vector<TControl*> TCorvaForm::PageListEntries() const
{
    std::vector<TControl*> entries;
    for (QWidget* widget : ConfigButtonsPanel->Widget()->findChildren<QWidget*>())
        if (TControl* entry = TControl::FromWidget(widget);
            dynamic_cast<TGlyphButton*>(entry) || dynamic_cast<THeaderButton*>(entry))
            entries.push_back(entry);
    return entries;
}

// A fixed list, unlike PageListEntries: a new settings page has to be added here by hand, at its
// place in the order.
std::vector<TGroupBox*> TCorvaForm::ConfigPages() const
{
    return {ConfigStatusGroupBox, ConfigSystemsGroupBox, ConfigGeneralGroupBox, ConfigInternetGroupBox,
            ConfigSMSGroupBox, ConfigMMSGroupBox, ConfigEmailGroupBox, ConfigCameraGroupBox,
            ConfigIpCameraGroupBox, ConfigMikeGroupBox, ConfigImagesGroupBox, ConfigRecordGroupBox,
            ConfigUploadGroupBox, ConfigSchedulerGroupBox, ConfigRunGroupBox, ConfigInputsGroupBox,
            ConfigSwipeCardGroupBox, ConfigKeyPadGroupBox, ConfigOutputGroupBox, ConfigRemoteGroupBox,
            ConfigWebServerGroupBox};
}
