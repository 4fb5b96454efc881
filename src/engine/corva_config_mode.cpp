// Configuration mode's side of the engine: the pane in place of the camera display, its pages, and
// the lists Cancel puts back.
#include "engine/corva.h"

#include "alarmio/input_ports.h"
#include "alarmio/output_ports.h"
#include "alarmio/key_pad.h"
#include "alarmio/scheduler.h"
#include "alarmio/swipe_card.h"
#include "notify/email.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "toolkit/scroll_box.h"
#include "video/camera.h"


// Switches the exit controls between leaving configuration mode and leaving the program, finds the
// page behind a configuration button, and shows one page at a time. The page methods work directly
// on the controls of Form. The list methods form a pair: TakeListSnapshots has each list's own
// Configuration object save a copy, and RestoreListSnapshots asks the same objects to put it back,
// so a restore relies on an earlier save. No copy is held here.
void TCorvaForm::TCorva::ShowConfigExitControls(bool configuring)
{
    TCorvaForm& f = *Form;
    const std::string hint = configuring ? "Cancel Quorvane Configuration" : "Exit Quorvane Security System";
    f.ExitButton->SetCaption(configuring ? "  Cancel" : "  Exit");
    f.ExitButton->SetHint(hint);
    f.ExitButtonTile->SetHint(hint);
    f.Exit1->SetCaption(configuring ? "Cancel" : "Exit");
}

// Compares pointers, not names or captions. A button without a page gives nullptr, which
// ShowHideConfigGroupBox takes as an unknown page: it hides the others and shows nothing.
TControl* TCorvaForm::TCorva::ConfigPageOf(const TControl* button) const
{
    const TCorvaForm& f = *Form;
    // A new page needs a row here and a place in ConfigPages() too; without the latter its button
    // would only hide the page on display.
    const std::pair<const TControl*, TControl*> pages[] = {
        {f.ConfigStatusButton, f.ConfigStatusGroupBox},       {f.ConfigSystemsButton, f.ConfigSystemsGroupBox},
        {f.ConfigOtherButton, f.ConfigGeneralGroupBox},       {f.ConfigInternetButton, f.ConfigInternetGroupBox},
        {f.ConfigCameraButton, f.ConfigCameraGroupBox},       {f.ConfigCameraButton3, f.ConfigIpCameraGroupBox},
        {f.ConfigMikeButton, f.ConfigMikeGroupBox},           {f.ConfigSMSButton, f.ConfigSMSGroupBox},
        {f.ConfigMMSButton, f.ConfigMMSGroupBox},             {f.ConfigEmailButton, f.ConfigEmailGroupBox},
        {f.ConfigImagesButton, f.ConfigImagesGroupBox},       {f.ConfigRecordButton, f.ConfigRecordGroupBox},
        {f.ConfigUploadButton, f.ConfigUploadGroupBox},       {f.ConfigSchedulerButton, f.ConfigSchedulerGroupBox},
        {f.ConfigRunButton, f.ConfigRunGroupBox},             {f.ConfigInputsButton, f.ConfigInputsGroupBox},
        {f.ConfigSwipeCardButton, f.ConfigSwipeCardGroupBox}, {f.ConfigKeyPadButton, f.ConfigKeyPadGroupBox},
        {f.ConfigOutputsButton, f.ConfigOutputGroupBox},      {f.ConfigRemoteControlButton, f.ConfigRemoteGroupBox},
        {f.ConfigWebServerButton, f.ConfigWebServerGroupBox},
    };
    for (const auto& [from, page] : pages)
        if (from == button)
            return page;
    return nullptr;
}

void TCorvaForm::TCorva::ShowHideConfigGroupBox(TControl* page, bool show)
{
    GuardedReport("TCorvaForm::TCorva::ShowHideConfigGroupBox", [&] {
        TCorvaForm& f = *Form;
        bool known = false;
        // The loop runs on after finding the page, because those behind it must be hidden as well;
        // at most one is visible afterwards.
        for (TGroupBox* each : f.ConfigPages()) {
            each->SetVisible(false);
            known = known || each == page;
        }
        // With show false, the pages are all hidden by now, whichever one was passed. This return
        // also keeps a null page from being dereferenced below.
        if (!show || !known)
            return;
        page->SetVisible(true);
        // A page opens at its top: the scroll the page before was left at hid its title.
        f.ConfigPageScrollBox->SetVertScrollPosition(0);
        if (page == f.ConfigSMSGroupBox)
            f.ConfigMMSButton->SetEnabled(f.UploadMMSImageCheckBox->Checked());
        // Pages outside this group leave the timer as it was; nothing here switches it off.
        if (page == f.ConfigSMSGroupBox || page == f.ConfigEmailGroupBox || page == f.ConfigIpCameraGroupBox ||
            page == f.ConfigSchedulerGroupBox)
            f.ListViewTimer->SetEnabled(true);
    });
}

// Each save needs its counterpart in RestoreListSnapshots: a list saved but not restored would
// keep its edits after Cancel.
void TCorvaForm::TCorva::TakeListSnapshots()
{
    Camera->Configuration->SaveIpCameras();
    Email->Configuration->SaveEmailReceivers();
    Scheduler->Configuration->SaveSchedules();
    SMS->Configuration->SaveGateways();
    Run->Configuration->SavePrograms();
    InputPorts->Configuration->SaveLines();
    OutputPorts->Configuration->SaveLines();
    SwipeCard->Configuration->SaveCodes();
    KeyPad->Configuration->SaveCodes();
}

void TCorvaForm::TCorva::RestoreListSnapshots()
{
    // A gateway's copy carries its parameters and their selection, so the gateways' return
    // brings their lists back too.
    Camera->Configuration->RestoreIpCameras();
    Email->Configuration->RestoreEmailReceivers();
    Scheduler->Configuration->RestoreSchedules();
    SMS->Configuration->RestoreGateways();
    Run->Configuration->RestorePrograms();
    InputPorts->Configuration->RestoreLines();
    OutputPorts->Configuration->RestoreLines();
    SwipeCard->Configuration->RestoreCodes();
    KeyPad->Configuration->RestoreCodes();
}
