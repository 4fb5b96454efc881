// The main window's way into the help viewer, to its help desk, its About box, the settings
// pages' video tutorials and the maker's site.
#include "engine/corva.h"
#include "ui/main/corva_form.h"

#include "toolkit/dialog_service.h"
#include "toolkit/group_box.h"
#include "toolkit/image_control.h"
#include "toolkit/menu.h"
#include "toolkit/tray_icon.h"
#include "toolkit/window_helpers.h"
#include "ui/windows/borderless_form.h"
#include "ui/windows/help_form.h"

THelpForm* TCorvaForm::HelpWindow()
{
    // Created at the first request and owned by this form; later calls return the same window. The
    // cast below relies on helpForm_ being given nothing but a THelpForm.
    if (!helpForm_)
        helpForm_ = std::make_unique<THelpForm>(this);
    return static_cast<THelpForm*>(helpForm_.get());
}

void TCorvaForm::HelpButtonClick(TObject*)
{
    Handler("TCorvaForm::HelpButtonClick", [&] {
        THelpForm* help = HelpWindow();
        // Tested before anything is changed, so a failure leaves context help and the pinned state
        // as they were.
        if (!help->GetHelpFile(nullptr))
            return;
        // Leaving context help the whole way: its click filter and status line go with it.
        if (Corva && Corva->ContextHelp)
            Corva->SetContextHelp();
        // A pinned main window stays on top of others and could cover the help window.
        if (Corva && Corva->Pinned)
            Corva->PinWindow(false);
        if (help->Widget()->isVisible())
            help->ShowForm();
        else
            help->Show();
        help->BringToFront();
    });
}

void TCorvaForm::ConnectHelpCommands()
{
    // Turns a member handler into the callable that OnClick takes. It captures this form, so the
    // controls must not raise a click after the form is gone.
    const auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    Helpdesk1->OnClick = click(&TCorvaForm::Helpdesk1Click);
    HelpAboutButton->OnClick = click(&TCorvaForm::HelpAboutButtonClick);
    About1->OnClick = click(&TCorvaForm::HelpAboutButtonClick);
    ApplicationImage->OnClick = click(&TCorvaForm::ApplicationImageClick);
    // One handler serves all these buttons, since it picks the lesson by the visible page and not
    // by the sender. A new page therefore needs its button here and its entry in TutorialLessons.
    for (TControl* button : std::initializer_list<TControl*>{
             StatusTutorialButton, SystemTutorialButton, GeneralTutorialButton, InternetTutorialButton,
             CameraTutorialButton, Office97Button33, MicrophoneTutorialButton, Office97Button37, Office97Button20,
             Office97Button30, ArchiveTutorialButton, RecorderTutorialButton, UploadTutorialButton,
             Office97Button28, ProgramsTutorialButton, InputsTutorialButton, Office97Button6, Office97Button39,
             OutputTutorialButton, Office97Button29, Office97Button31})
        button->OnClick = click(&TCorvaForm::TutorialButtonClick);
}

void TCorvaForm::JvTrayIconContextPopup(TObject*, int, int, bool& Handled)
{
    // Set even in a build without tray support, where nothing else happens here.
    Handled = true;
#if QV_HAVE_TRAY
    // The menu is assigned only when another one is in place, so repeated popups do not set it
    // again.
    if (JvTrayIcon->PopupMenu() != TrayPopupMenu)
        JvTrayIcon->SetPopupMenu(TrayPopupMenu);
#endif
}

void TCorvaForm::Helpdesk1Click(TObject*)
{
    Handler("TCorvaForm::Helpdesk1Click", [&] { ShowModalOnTop(this, TopLevelForm("HelpDeskForm")); });
}

void TCorvaForm::HelpAboutButtonClick(TObject*)
{
    Handler("TCorvaForm::HelpAboutButtonClick", [&] { ShowModalOnTop(this, TopLevelForm("AboutForm")); });
}

std::vector<std::pair<TGroupBox*, const char*>> TCorvaForm::TutorialLessons() const
{
    // Each settings page is paired with the ending of its tutorial's address. The list is built at
    // each call from the current group box pointers, and its order decides which page wins if two
    // are visible.
    return {
        {ConfigStatusGroupBox, "status"},       {ConfigSystemsGroupBox, "system"},
        {ConfigGeneralGroupBox, "general"},     {ConfigInternetGroupBox, "internet"},
        {ConfigCameraGroupBox, "camera"},       {ConfigIpCameraGroupBox, "ipcamera"},
        {ConfigMikeGroupBox, "microphone"},     {ConfigSMSGroupBox, "sms"},
        {ConfigMMSGroupBox, "mms"},             {ConfigEmailGroupBox, "email"},
        {ConfigImagesGroupBox, "archive"},      {ConfigRecordGroupBox, "recorder"},
        {ConfigUploadGroupBox, "upload"},       {ConfigSchedulerGroupBox, "scheduler"},
        {ConfigRunGroupBox, "programs"},        {ConfigInputsGroupBox, "inputs"},
        {ConfigSwipeCardGroupBox, "swipecard"}, {ConfigKeyPadGroupBox, "keypad"},
        {ConfigOutputGroupBox, "output"},       {ConfigRemoteGroupBox, "remote"},
        {ConfigWebServerGroupBox, "webserver"},
    };
}

void TCorvaForm::TutorialButtonClick(TObject*)
{
    Handler("TCorvaForm::TutorialButtonClick", [&] {
        // The first visible page opens its lesson and ends the search: with ConfigMikeGroupBox
        // showing, "microphone" is appended to TutorialPage. With no page visible, nothing opens.
        for (const auto& [page, lesson] : TutorialLessons())
            if (page->Visible()) {
                // The desktop's opener, never a shell: the address is ours, but nothing is parsed.
                Dialogs().OpenUrl(std::string(TutorialPage) + lesson);
                return;
            }
    });
}

void TCorvaForm::ApplicationImageClick(TObject*)
{
    // Goes through the same opener as the tutorials, with a fixed address and nothing appended.
    Handler("TCorvaForm::ApplicationImageClick", [&] { Dialogs().OpenUrl(TBorderlessForm::WebSite); });
}
