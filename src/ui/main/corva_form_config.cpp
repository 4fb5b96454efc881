// Configuration mode: entering and leaving it, Ok, Apply, Cancel, Save As and Open with the
// configuration files, and the pane's navigation (the category accordion and the list scrolling).
#include "engine/corva.h"

#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"
#include "platform/atomic_file.h"
#include "platform/file_modes.h"
#include "platform/paths.h"
#include "runtime/settings_file.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/align_layout.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/header_button.h"
#include "toolkit/list_view.h"
#include "toolkit/scroll_box.h"
#include "toolkit/window_helpers.h"
#include "ui/main/corva_form_look.h"
#include "video/camera.h"

#include <QLayout>
#include <QWidget>

#include <cstdio>

// The title everywhere it shows (corva_pages.cpp).
void ApplyTitle(TCorvaForm::TCorva& engine, bool allPlaces);

namespace {

using TCorva = TCorvaForm::TCorva;

constexpr const char* PasswordPlaceholder = "Password...";
constexpr const char* ConfigurationFilter = "Configuration Files (*.ini)|*.ini";
constexpr const char* SaveErrorTitle = "Configuration Save Error";
constexpr const char* CannotCreate = "Unable to create new Configuration File.";

void ErrorBox(const std::string& text, const std::string& title)
{
    Dialogs().MessageBox(text, title, TMsgIcon::Error, TMsgButtons::Ok);
}

// Why the last guarded step failed, as its report recorded it.
std::string FailureText(const TUtility& utility)
{
    return utility.LastError.empty() ? std::string("Unknown Exception") : utility.LastError;
}

// Creates the file when it is missing; true when it is there afterwards.
bool EnsureFile(TUtility& utility, const std::string& path)
{
    if (!IsRegularFile(path))
        utility.CreateFileEx(path, false);
    return IsRegularFile(path);
}

// A name typed without a folder, or relative to none, is taken in the data folder, where the
// configuration files live: the program's working folder is nothing the user sees.
std::string InDataFolder(const TUtility& utility, const std::string& typed)
{
    if (typed.empty() || typed.front() == '/')
        return typed;
    return utility.DataFolder + typed;
}

// The category panel of a header, and the dock of the category column.
TControl* CategoryPanel(const TControl* header)
{
    return header ? header->Parent() : nullptr;
}

// The category whose column holds the page button. A page opened from another page (the network
// camera's from the camera page, the MMS page from the SMS page) is in that page's category.
THeaderButton* CategoryOfPageButton(const TCorvaForm& f, const TControl* button)
{
    const auto holder = [&](const QWidget* widget) -> THeaderButton* {
        for (THeaderButton* header : f.CategoryButtons())
            if (CategoryPanel(header)->Widget()->isAncestorOf(widget))
                return header;
        return nullptr;
    };
    if (!button)
        return nullptr;
    if (THeaderButton* header = holder(button->Widget()))
        return header;
    for (TGroupBox* page : f.ConfigPages()) {
        if (!page->Widget()->isAncestorOf(button->Widget()))
            continue;
        for (THeaderButton* header : f.CategoryButtons())
            for (QWidget* child : CategoryPanel(header)->Widget()->findChildren<QWidget*>())
                if (const TControl* other = TControl::FromWidget(child); other && f.Corva->ConfigPageOf(other) == page)
                    return header;
    }
    return nullptr;
}

TAlignLayout* ColumnDock(const TCorvaForm& f)
{
    return dynamic_cast<TAlignLayout*>(f.ConfigButtonsPanel->Widget()->layout());
}

// Lays the column and its categories out at once, so that the heights of the panels and their
// headers are current between steps (also while the pane has not been shown yet).
void Relayout(const TCorvaForm& f)
{
    if (TAlignLayout* dock = ColumnDock(f))
        dock->setGeometry(f.ConfigButtonsPanel->Widget()->rect());
    for (THeaderButton* header : f.CategoryButtons()) {
        QWidget* panel = CategoryPanel(header)->Widget();
        if (QLayout* layout = panel->layout())
            layout->setGeometry(panel->rect());
    }
}

// Makes the selected item the list's first visible row; with no selection it nudges by a pixel.
void ScrollSelectedToTop(TListView* list, bool networkCameras)
{
    const TListItem* selected = list->Selected();
    const int top = list->TopItem();
    if (top >= 0) {
        if (selected && selected->Index() != top)
            list->Scroll(0, list->ItemTop(selected->Index()) - list->ItemTop(top));
        else
            list->Scroll(0, -1);
        return;
    }
    if (networkCameras)
        list->Scroll(0, selected ? list->ItemTop(selected->Index()) + 28 : 15);
    else
        list->Scroll(0, selected ? list->ItemTop(selected->Index()) : -1);
}

} // namespace

void TCorvaForm::ConnectConfigurationHandlers()
{
    const auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    ConfigButton->OnClick = click(&TCorvaForm::ConfigButtonClick);
    ConfigButtonTile->OnClick = click(&TCorvaForm::ConfigButtonClick);
    AcceptConfigButton->OnClick = click(&TCorvaForm::AcceptConfigButtonClick);
    ApplyConfigButton->OnClick = click(&TCorvaForm::AcceptConfigButtonClick);
    SaveConfigButton->OnClick = click(&TCorvaForm::SaveConfigButtonClick);
    SelectConfigButton->OnClick = click(&TCorvaForm::SelectConfigButtonClick);
    OpenConfigButton->OnClick = click(&TCorvaForm::OpenConfigButtonClick);
    OpenConfigButtonTile->OnClick = click(&TCorvaForm::OpenConfigButtonClick);
    CancelConfigButton->OnClick = click(&TCorvaForm::CancelConfigButtonClick);
    for (TControl* button :
         std::initializer_list<TControl*>{ConfigStatusButton, ConfigOtherButton, ConfigInternetButton,
                                          ConfigSystemsButton, ConfigCameraButton, ConfigInputsButton,
                                          ConfigKeyPadButton, ConfigSwipeCardButton, ConfigSchedulerButton,
                                          ConfigRecordButton, ConfigRemoteControlButton, ConfigWebServerButton,
                                          ConfigImagesButton, ConfigUploadButton, ConfigRunButton, ConfigEmailButton,
                                          ConfigSMSButton, ConfigOutputsButton, ConfigCameraButton3, ConfigMMSButton})
        button->OnClick = click(&TCorvaForm::ShowHideConfigGroupBoxButtonClick);
    for (THeaderButton* header : CategoryButtons())
        header->OnClick = click(&TCorvaForm::ConfigPanelButtonClick);
    for (TControl* button : std::initializer_list<TControl*>{Office97Button1, Office97Button3, Office97Button4,
                                                             Office97Button5, Office97Button2, TestKlaxonButton,
                                                             TestKlaxonWavButton, Office97Button7})
        button->OnClick = click(&TCorvaForm::TestConfigButtonClick);
    LookoutTimer->OnTimer = click(&TCorvaForm::LookoutTimerTimer);
    ListViewTimer->OnTimer = click(&TCorvaForm::ListViewTimerTimer);
    SelectedCategoryButton = StatusButton;
}

// ---------------------------------------------------------------------------------------------
// Entering and leaving
// ---------------------------------------------------------------------------------------------

void TCorvaForm::ConfigButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::ConfigButtonClick", [&] {
        TCorva& e = *Corva;
        if (e.CellSelecting && (Sender == ConfigButton || Sender == ConfigButtonTile)) {
            // The security log's cell picker: Configure reads "Clear" and empties the pick.
            e.SelectedCells.clear();
            StringGrid->Widget()->update();
            StringGrid->SetFocus();
            return;
        }
        TRedrawHeld held(Widget());
        HighlightDelayTimerTimer(nullptr);
        if (ConfigPanel->Visible()) {
            CancelConfigButtonClick(Sender);
            return;
        }
        if (!e.ConfigurationPassword.empty() && e.ConfigurationPassword != PasswordPlaceholder) {
            std::string typed;
            if (!Dialogs().InputBoxMasked("Enter Password", "Password: ", typed))
                return;
            if (typed != e.ConfigurationPassword) {
                ErrorBox("Invalid Password", "Authentication Error");
                return;
            }
        }
        // The thumbnail's place is kept while the pane is open, and the pane's close returns to it.
        e.PaneFromThumbnail = e.ThumbnailMode;
        if (e.ThumbnailMode)
            e.Thumbnail(-1, -1, -1, -1);
        if (e.PlayerMode && Steps.LeavePlayer)
            Steps.LeavePlayer(nullptr);
        if (e.SecurityLogMode && Steps.LeaveSecurityLog)
            Steps.LeaveSecurityLog(nullptr);
        e.ShowConfigExitControls(true);
        if (e.Running) {
            e.StartStopCamera(false, true, true);
            e.ActivationCountdown = 0;
        }
        e.ShowHideConfigPanel();
        e.SetStatusMessage(true, "Press ESC to cancel");
        e.ShowPanelStatus("Configuring");
    });
}

void TCorvaForm::CancelConfigButtonClick(TObject*)
{
    Handler("TCorvaForm::CancelConfigButtonClick", [&] {
        TCorva& e = *Corva;
        e.ShowConfigExitControls(false);
        // Putting the grid back from the file reconnects the pipeline, which resets the rate.
        const double interval = e.Camera->Configuration->FrameInterval;
        e.RestoreListSnapshots();
        if (e.PagesUncommitted) {
            // An Ok or Apply that failed had taken the pages into the settings: the file's hold.
            e.Configured = e.ReadFromIniFile();
            ApplyTitle(e, true);
            e.PagesUncommitted = false;
        }
        e.RestoreFromIniFile();
        e.Camera->Configuration->FrameInterval = interval;
        e.ShowHideConfigPanel();
        e.ShowPanelStatus("Camera Stopped");
        e.HookKeyboardWhenInUse();
        e.SetStatusMessage(false);
    });
}

// ---------------------------------------------------------------------------------------------
// Ok, Apply, Save As and Open
// ---------------------------------------------------------------------------------------------

void TCorvaForm::AcceptConfigButtonClick(TObject* Sender)
{
    if (!Corva)
        return;
    TCorva& e = *Corva;
    TSchedulerThread* scheduler = e.Scheduler->Configuration->SchedulerThread.get();
    e.Quiet = true;
    {
        TCursorGuard busy;
        e.SetStatusMessage(true, "Saving Configuration...", 0, false, true);
        // The scheduler never sees settings half read.
        if (scheduler)
            scheduler->Suspend();
        Handler("TCorvaForm::AcceptConfigButtonClick", [&] {
            // A number out of its range is refused before anything is read or switched: the
            // settings in force stay whole and the user is shown the field.
            if (!PageNumbersHold())
                return;
            // Names are case-sensitive here: a name differing only in case is another file. The
            // copy switches to it only once the settings are written there; a failed write leaves
            // it on its file, and a file made for the write goes again.
            const std::string typed = InDataFolder(*Utility, ConfigFileNameEdit->Text());
            std::string switchTo;
            bool made = false;
            if (typed != e.IniFile) {
                if (!Utility->IsValidFileName(typed, false))
                    ErrorBox("Invalid Configuration File name.", SaveErrorTitle);
                else if (!ConfigurationTargetAccepted(typed))
                    ConfigFileNameEdit->SetText(e.IniFile);
                else if (made = !IsRegularFile(typed); EnsureFile(*Utility, typed))
                    switchTo = typed;
                else
                    ErrorBox(CannotCreate, SaveErrorTitle);
            }
            const std::string previous = e.IniFile;
            const auto stayOnPrevious = [&] {
                e.IniFile = previous;
                if (made && !switchTo.empty()) {
                    SetFileNormal(switchTo);
                    std::remove(switchTo.c_str());
                }
            };
            // A program typed over the selected one counts as modified (silently: Quiet is set).
            if (ModifyRunProgramButton->OnClick)
                ModifyRunProgramButton->OnClick(ModifyRunProgramButton);
            // From here the settings hold the pages; until the file holds them too, Cancel
            // returns to the file's.
            e.PagesUncommitted = true;
            // A page that cannot be read is reported; nothing is saved and the pane stays open.
            if (!e.ReadConfigurationFromPanel()) {
                stayOnPrevious();
                ErrorBox("Unable to read the configuration pages:\r\n" + FailureText(*Utility) +
                             "\r\nNothing was saved.",
                         SaveErrorTitle);
                return;
            }
            StringGrid->ClearCells();
            e.SetStatusIndicators();
            if (!switchTo.empty())
                e.IniFile = switchTo;
            if (!e.WriteToIniFile()) {
                const std::string why = FailureText(*Utility);
                stayOnPrevious();
                ErrorBox("Unable to save the configuration:\r\n" + why + "\r\nThe file keeps the settings it had.",
                         SaveErrorTitle);
                return;
            }
            if (!switchTo.empty()) {
                e.SetIniFile(switchTo);
                ConfigFileNameEdit->SetText(switchTo);
            }
            e.PagesUncommitted = false;
            // The reloaded copies take the clock's state silently: a schedule already in force
            // is not announced again.
            if (scheduler)
                scheduler->ProcessSchedules(false);
            if (Sender == AcceptConfigButton || Sender == SaveConfigButton) {
                e.ShowHideConfigPanel();
                e.ShowPanelStatus("Camera Stopped");
                // The pane's opening stopped the system: a schedule in force has it started again
                // now, not at its next change. Quietly, as the silent pass: the schedule has not
                // started anew.
                if (scheduler && !e.Running && scheduler->State().AnyActive)
                    FollowSchedule(scheduler->State(), false);
            } else {
                e.FillBackupList();
            }
        });
    }
    e.Quiet = false;
    if (Sender)
        e.SetStatusMessage(false);
    // What waits for another copy to release the state file stays said past the save's status.
    e.ShowStateFileWaits();
    if (scheduler)
        scheduler->Resume();
}

void TCorvaForm::SaveConfigButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::SaveConfigButtonClick", [&] {
        TCorva& e = *Corva;
        std::string title = TrimText(WindowTitleEdit->Text());
        if (title.empty() || title == "Window Title...")
            title = ExtractFileBaseName(e.IniFile);
        TSaveDialog* dialog = SaveFileDialog;
        dialog->Title = "Save Configuration File";
        dialog->Filter = ConfigurationFilter;
        dialog->DefaultExt = "ini";
        dialog->InitialDir = ExtractFilePathEx(e.IniFile, false);
        dialog->FileName = dialog->InitialDir + title + ".ini";
        dialog->OverwritePrompt = true;
        if (!dialog->Execute())
            return;
        const std::string chosen = dialog->FileName;
        if (chosen == e.IniFile) {
            AcceptConfigButtonClick(Sender);
            return;
        }
        // Ok switches to the file the field names once the settings are written there.
        if (!PageNumbersHold() || !ConfigurationTargetAccepted(chosen))
            return;
        const bool existed = IsRegularFile(chosen);
        if (!EnsureFile(*Utility, chosen)) {
            ErrorBox(CannotCreate, SaveErrorTitle);
            return;
        }
        ConfigFileNameEdit->SetText(chosen);
        AcceptConfigButtonClick(Sender);
        if (!existed && e.IniFile != chosen) {
            SetFileNormal(chosen);
            std::remove(chosen.c_str());
        }
    });
}

void TCorvaForm::SelectConfigButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::SelectConfigButtonClick", [&] {
        TCorva& e = *Corva;
        TOpenDialog* dialog = OpenFileDialog;
        dialog->Title = "Select Configuration File";
        dialog->Filter = ConfigurationFilter;
        dialog->DefaultExt = "ini";
        dialog->InitialDir = ExtractFilePathEx(e.IniFile, false);
        dialog->FileName.clear();
        if (!dialog->Execute())
            return;
        const std::string chosen = dialog->FileName;
        if (!IsRegularFile(chosen) || chosen == e.IniFile || !ConfigurationTargetAccepted(chosen))
            return;
        const std::string previous = e.IniFile;
        if (!e.SetIniFile(chosen))
            return;
        TCursorGuard busy;
        struct TDefaultStatus
        {
            TCorva& e;
            ~TDefaultStatus()
            {
                e.SetStatusMessage(false);
                e.ShowStateFileWaits();
            }
        } status{e};
        e.SetStatusMessage(true, "Opening Configuration...", 0, false, true);
        e.Configured = e.ReadFromIniFile();
        if (!e.Initialise()) {
            e.SetIniFile(previous);
            e.Configured = e.ReadFromIniFile();
            if (!e.Initialise()) {
                ErrorBox("Unable to Configure System.\r\nQuorvane will now terminate.", "Configuration Error");
                Close();
                return;
            }
        }
        if (Sender)
            e.WriteConfigurationToPanel();
    });
}

void TCorvaForm::OpenConfigButtonClick(TObject*)
{
    Handler("TCorvaForm::OpenConfigButtonClick", [&] {
        TCorva& e = *Corva;
        if (e.Running) {
            e.StartStopCamera(false, true, true);
            e.ActivationCountdown = 0;
        }
        SelectConfigButtonClick(nullptr);
    });
}

bool TCorvaForm::PageNumbersHold()
{
    const TCorva::TPageFault fault = Corva->CheckPageNumbers();
    if (fault.Message.empty())
        return true;
    ErrorBox(fault.Message, SaveErrorTitle);
    ShowConfigPage(fault.PageButton);
    fault.Field->SetFocus();
    ConfigPageScrollBox->ShowControl(fault.Field);
    fault.Field->SelectAll();
    return false;
}

bool TCorvaForm::ConfigurationTargetAccepted(const std::string& path)
{
    return Corva->ConfigurationTargetAccepted(path, SaveErrorTitle);
}

// ---------------------------------------------------------------------------------------------
// The pane's navigation
// ---------------------------------------------------------------------------------------------

void TCorvaForm::ShowHideConfigGroupBoxButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::ShowHideConfigGroupBoxButtonClick", [&] {
        auto* button = dynamic_cast<TControl*>(Sender);
        if (!button || button == SelectedPageButton)
            return;
        if (auto* previous = dynamic_cast<TGlyphButton*>(SelectedPageButton))
            PaintPageButton(previous, false);
        SelectedPageButton = button;
        if (auto* selected = dynamic_cast<TGlyphButton*>(button))
            PaintPageButton(selected, true);
        Corva->ShowHideConfigGroupBox(Corva->ConfigPageOf(button), true);
    });
}

void TCorvaForm::ShowConfigPage(TControl* pageButton)
{
    Handler("TCorvaForm::ShowConfigPage", [&] {
        THeaderButton* category = CategoryOfPageButton(*this, pageButton);
        if (category && category != Corva->CurrentSectionButton && !LookoutTimer->Enabled())
            ConfigPanelButtonClick(category);
        ShowHideConfigGroupBoxButtonClick(pageButton);
    });
}

void TCorvaForm::ConfigPanelButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::ConfigPanelButtonClick", [&] {
        TCorva& e = *Corva;
        auto* header = dynamic_cast<THeaderButton*>(Sender);
        if (!header || header == SelectedCategoryButton || LookoutTimer->Enabled())
            return;
        if (auto* previous = dynamic_cast<THeaderButton*>(SelectedCategoryButton))
            previous->SetSelected(false);
        SelectedCategoryButton = header;
        header->SetSelected(true);

        const std::vector<THeaderButton*> headers = CategoryButtons();
        const auto indexOf = [&](const TControl* h) {
            for (std::size_t i = 0; i < headers.size(); ++i)
                if (headers[i] == h)
                    return static_cast<int>(i);
            return -1;
        };
        const int target = indexOf(header);
        const int open = indexOf(e.CurrentSectionButton);
        TAlignLayout* dock = ColumnDock(*this);
        if (!dock || target < 0 || open < 0)
            return;
        // Headers above the target stack from the top, those below from the bottom; the open one
        // keeps its height and shrinks step by step while the target fills what is left.
        Relayout(*this);
        const int openHeight = CategoryPanel(e.CurrentSectionButton)->Height();
        for (int i = 0; i < target; ++i)
            if (i != open)
                dock->Redock(CategoryPanel(headers[i])->Widget(), TAlign::alTop, headers[i]->Height());
            else
                dock->Redock(CategoryPanel(headers[i])->Widget(), TAlign::alTop, openHeight);
        for (int i = static_cast<int>(headers.size()) - 1; i > target; --i)
            dock->Redock(CategoryPanel(headers[i])->Widget(), TAlign::alBottom,
                         i == open ? openHeight : headers[i]->Height());
        dock->Redock(CategoryPanel(header)->Widget(), TAlign::alClient, 0);
        Relayout(*this);

        LookoutTimer->Tag = reinterpret_cast<std::intptr_t>(header);
        LookoutTimer->SetEnabled(true);
        while (!ApplicationTerminated() && LookoutTimer->Enabled())
            TCorva::NestedWait(10);
    });
}

void TCorvaForm::LookoutTimerTimer(TObject*)
{
    Handler("TCorvaForm::LookoutTimerTimer", [&] {
        TCorva& e = *Corva;
        auto* target = reinterpret_cast<THeaderButton*>(LookoutTimer->Tag);
        if (!target) {
            LookoutTimer->SetEnabled(false);
            return;
        }
        TControl* open = CategoryPanel(e.CurrentSectionButton);
        TAlignLayout* dock = ColumnDock(*this);
        const int header = e.CurrentSectionButton->Height();
        const int height = open->Height() - std::min(LookoutStep, open->Height() - header);
        if (dock) {
            dock->SetSize(open->Widget(), height);
            Relayout(*this);
        }
        if (height > header)
            return;
        LookoutTimer->SetEnabled(false);
        LookoutTimer->Tag = 0;
        e.CurrentSectionButton = target;
        ShowHideConfigGroupBoxButtonClick(target->DefaultPageButton);
    });
}

void TCorvaForm::ListViewTimerTimer(TObject*)
{
    Handler("TCorvaForm::ListViewTimer", [&] {
        ListViewTimer->SetEnabled(false);
        if (EventLogPanel->Visible())
            CameraAlertList->Scroll(0, -1);
        else if (ConfigEmailGroupBox->Visible())
            ScrollSelectedToTop(EmailReceiverListView, false);
        else if (ConfigIpCameraGroupBox->Visible())
            ScrollSelectedToTop(IpCameraListView, true);
        else if (ConfigSchedulerGroupBox->Visible())
            ScrollSelectedToTop(ScheduleListView, false);
        else if (ConfigSMSGroupBox->Visible()) {
            ScrollSelectedToTop(SMSGatewayListView, false);
            ScrollSelectedToTop(SMSParameterListView, false);
        }
    });
}
