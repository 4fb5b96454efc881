/*
 * Lets the user pick a folder from a tree or by typing its path, with an optional bar of dates and
 * a step for the player. The tree holds the chosen path, and Path reads it from there; the text
 * field mirrors it. A move in the tree reaches the field through a short timer, while typing goes
 * to the tree at once, and each direction mutes the other's change event so that the two do not
 * answer each other. A caller that wants the player's bar gives it a height before Pick, because
 * showing the form reads that height to decide on the starting folder.
 */
#include "ui/windows/select_folder_form.h"

#include "platform/date_time.h"
#include "platform/guard.h"
#include "runtime/utility.h"
#include "store/player_thread.h"
#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "toolkit/timer.h"
#include "toolkit/up_down.h"
#include "toolkit/window_helpers.h"
#include "ui/controls/custom_canvas_frame.h"
#include "ui/controls/custom_title_bar.h"

#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPoint>
#include <QRect>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

// The folder tree: the file system's folders, hidden ones included, from the root.
class TFolderTree : protected QTreeView, public TControl
{
public:
    TFolderTree(TParentWidget parent, const std::string& name) : QTreeView(parent.Widget()), TControl(this, name)
    {
        model_ = new QFileSystemModel(this);
        model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
        // The model reads the disk in the background; when its rows come, go or move, the
        // selection model moves the current row by itself, which is no choice of the user's and
        // must not replace the folder chosen (a folder typed a moment ago would be lost). These
        // connections come before the view's own so that they bracket its moves.
        const auto busy = [this] { ++modelChanging_; };
        // A depth and not a flag, because one change may begin inside another. The floor of 0
        // keeps an end without a beginning from making the count negative, which would let a later
        // change pass for the user's.
        const auto done = [this] { modelChanging_ = std::max(0, modelChanging_ - 1); };
        connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, busy);
        connect(model_, &QAbstractItemModel::rowsRemoved, this, done);
        connect(model_, &QAbstractItemModel::rowsAboutToBeMoved, this, busy);
        connect(model_, &QAbstractItemModel::rowsMoved, this, done);
        connect(model_, &QAbstractItemModel::layoutAboutToBeChanged, this, busy);
        connect(model_, &QAbstractItemModel::layoutChanged, this, done);
        connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, busy);
        connect(model_, &QAbstractItemModel::modelReset, this, done);
        model_->setRootPath("/");
        setModel(model_);
        // Column 0 holds the names; the model's other columns are hidden.
        for (int column = 1; column < model_->columnCount(); ++column)
            hideColumn(column);
        header()->hide();
        // The selection model exists only once setModel has run, so this connection cannot be made
        // earlier.
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
            if (modelChanging_ > 0)
                return;
            if (index.isValid())
                path_ = model_->filePath(index).toStdString();
            Fire("OnChange", OnChange);
        });
    }

    // The folder chosen last, by the user in the tree or by SetPath.
    std::string Path() const { return path_; }
    // Moves to an existing folder; anything else leaves the tree where it is. The tree shows it
    // once its model has read the folder (the model reads the disk in the background, so a
    // folder made a moment ago may not be in it yet).
    void SetPath(const std::string& folder)
    {
        std::error_code error;
        if (folder.empty() || !fs::is_directory(folder, error))
            return;
        // Trailing slashes go, so "/data/x/" is stored as "/data/x", the form in which the model
        // gives its paths and which the comparison below needs. The size test keeps the root "/"
        // itself.
        std::string path = folder;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        // Stored before the model is asked, so Path answers with the new folder even when the tree
        // cannot show it yet.
        path_ = path;
        const QModelIndex index = model_->index(QString::fromStdString(path));
        if (index.isValid() && model_->filePath(index).toStdString() == path) {
            // Blocks the selection model's currentChanged, whose handler would fire OnChange too;
            // the one call at the end then reports the move, whether or not the tree could show
            // it.
            const QSignalBlocker quiet(selectionModel());
            setCurrentIndex(index);
            scrollTo(index);
        }
        Fire("OnChange", OnChange);
    }

    TNotifyEvent OnChange;

private:
    QFileSystemModel* model_ = nullptr;
    // Stays empty until a first choice, which FormShow takes as a sign that nothing has been
    // chosen.
    std::string path_;
    int modelChanging_ = 0;
};

namespace {

// Guards modalRun, which is shared by all the forms.
std::mutex modalLock;
TSelectFolderForm::TModalRun modalRun;

// The largest power of ten not above n, or 1 for n below 10: 250 gives 100 and 99 gives 10.
// Comparing with n / 10, instead of testing p * 10 against n, keeps the product from overflowing
// for large n.
int PowerOfTenBelow(int n)
{
    int p = 1;
    while (p <= n / 10)
        p *= 10;
    return p;
}

TBorderlessStyle PickerStyle()
{
    TBorderlessStyle style;
    style.MinWidth = 464;
    style.MinHeight = 360;
    style.ActiveHandleColor = 948476;
    style.ActiveFrameColor = 10066329;
    style.InactiveHandleColor = 11711154;
    style.InactiveFrameColor = 14540253;
    return style;
}

// A 1-pixel line in the design's outline colour.
void AddLine(TParentWidget parent, QVBoxLayout* column, const std::string& name)
{
    auto* line = new TPanel(parent, name);
    line->SetBevelOuter(TBevelCut::bvNone);
    line->SetColor(4473924);
    line->Widget()->setFixedHeight(1);
    column->addWidget(line->Widget());
}

} // namespace

// Keeps the first digit and zeroes the rest: 250 becomes 200 and 37 becomes 30. Zero and negative
// values become 1, so the player's step cannot be 0.
int LeadingDigitFloor(int value)
{
    if (value <= 1)
        return 1;
    const int p = PowerOfTenBelow(value);
    return value / p * p;
}

// Moves the first digit by one and returns false, with value unchanged, at 1 going down or from
// 10000 going up. Going down measures value - 1, so that an exact power drops to the smaller unit:
// 100 becomes 90, while 200 becomes 100. Going up, 90 becomes 100 and 100 becomes 200. Expects a
// value already rounded by LeadingDigitFloor.
bool LeadingDigitStep(int& value, bool up)
{
    if ((!up && value <= 1) || (up && value >= 10000))
        return false;
    value = up ? value + PowerOfTenBelow(value) : value - PowerOfTenBelow(value - 1);
    return true;
}

// Applies to all pickers, since the replacement is kept for the whole file; an empty function
// brings the normal modal window back.
void TSelectFolderForm::SetModalRunForTesting(TModalRun run)
{
    std::lock_guard guard(modalLock);
    modalRun = std::move(run);
}

TSelectFolderForm::TSelectFolderForm(TUtility* hub, TPlayerThread* player, QWidget* parent)
    : TBorderlessForm(parent, "SelectFolderForm", "Select Folder...", PickerStyle()), Utility(hub), PlayerThread(player)
{
    Widget()->resize(640, 480);
    TitleLabel->SetCaption("Select Folder...");
    // The label shows the title; the bar's own caption would be drawn over it, so the product
    // name stays the bar's hint.
    TitlePanel->SetHint("Quorvane Security System v");
    AddLine(FormPanel, Column, "Panel2");

    // The player's bar: start and end dates with their tick boxes, and the step.
    PlayerDateStepPanel = new TPanel(FormPanel, "PlayerDateStepPanel");
    PlayerDateStepPanel->SetBevelOuter(TBevelCut::bvNone);
    PlayerDateStepPanel->SetColor(clWhite);
    Column->addWidget(PlayerDateStepPanel->Widget());
    auto* bar = new QHBoxLayout(PlayerDateStepPanel->Widget());
    bar->setContentsMargins(4, 2, 4, 2);
    // The tick box and picker are handed back through the reference parameters, which fill the
    // form's members. A picker starts at today's date and disabled, in step with its unticked box.
    auto datePair = [&](const char* labelName, const char* label, const char* box, const char* boxHint, const char* picker,
                        const char* pickerHint, TCheckBox*& tick, TDateTimePicker*& date) {
        bar->addWidget((new TLabel(PlayerDateStepPanel, labelName, label))->Widget());
        tick = new TCheckBox(PlayerDateStepPanel, box);
        tick->SetHint(boxHint);
        bar->addWidget(tick->Widget());
        date = new TDateTimePicker(PlayerDateStepPanel, picker);
        date->SetFormat("d/M/yyyy");
        date->SetHint(pickerHint);
        date->SetDateTime(Date());
        date->SetEnabled(false);
        bar->addWidget(date->Widget());
    };
    datePair("SchedulerEnableLabel", "Start:", "EnablePlayerStartDateCheckBox", "Tick this to Enable a Start Date", "PlayerStartDate",
             "Only select images on or after this Date", EnablePlayerStartDateCheckBox, PlayerStartDate);
    datePair("SchedulerDisableLabel", "Stop:", "EnablePlayerEndDateCheckBox", "Tick this to Enable an End Date", "PlayerEndDate",
             "Only select images on or before this Date", EnablePlayerEndDateCheckBox, PlayerEndDate);
    bar->addStretch(1);
    PlayerStepPanel = new TPanel(PlayerDateStepPanel, "PlayerStepPanel");
    PlayerStepPanel->SetBevelOuter(TBevelCut::bvNone);
    PlayerStepPanel->SetHint("Only load every specified image from the sequence");
    auto* step = new QHBoxLayout(PlayerStepPanel->Widget());
    step->setContentsMargins(0, 0, 0, 0);
    step->addWidget((new TLabel(PlayerStepPanel, "Label1", "Step:"))->Widget());
    PlayerStepEdit = new TEdit(PlayerStepPanel, "PlayerStepEdit");
    PlayerStepEdit->SetText("1");
    PlayerStepEdit->Widget()->setFixedWidth(50);
    step->addWidget(PlayerStepEdit->Widget());
    PlayerStepUpDown = new TUpDown(PlayerStepPanel, "PlayerStepUpDown");
    // Not the step's own range: PlayerStepUpDownClick uses just the direction of a click and works
    // out the new step from the edit field.
    PlayerStepUpDown->SetRange(0, 100000);
    PlayerStepUpDown->SetPosition(1);
    step->addWidget(PlayerStepUpDown->Widget());
    bar->addWidget(PlayerStepPanel->Widget());
    AddLine(FormPanel, Column, "Panel5");

    FolderSelectTree = new TFolderTree(FormPanel, "FolderSelectTree");
    Column->addWidget(FolderSelectTree->Widget(), 1);

    AddLine(FormPanel, Column, "Panel4");
    FolderEdit = new TEdit(FormPanel, "FolderEdit");
    // Set before OnChange is connected below, so it does not reach the tree, whose path stays
    // empty.
    FolderEdit->SetText("/");
    Column->addWidget(FolderEdit->Widget());
    AddLine(FormPanel, Column, "Panel15");

    auto* buttons = new TPanel(FormPanel, "Panel1");
    buttons->SetBevelOuter(TBevelCut::bvNone);
    buttons->SetColor(clWhite);
    buttons->Widget()->setFixedHeight(24);
    auto* row = new QHBoxLayout(buttons->Widget());
    row->setContentsMargins(0, 0, 0, 0);
    CreateButton = new TButton(buttons, "CreateButton", " New Folder");
    CreateButton->SetHint("Create a New Folder");
    CreateButton->Widget()->setFixedWidth(95);
    row->addWidget(CreateButton->Widget());
    auto* status = new TCustomTitleBar(buttons, "ConfigStatusLabel");
    status->SetHint("Status Message");
    status->SetHorizontalGrad(false);
    status->SetStartColor(12303291);
    status->SetEndColor(6710886);
    status->SetTextShadow(6710886);
    status->SetAlignment(TTitleAlignment::taCenter);
    row->addWidget(status->Widget(), 1);
    OKButton = new TButton(buttons, "OKButton", "Ok");
    OKButton->SetHint("Select Folder");
    OKButton->ModalResult = mrOk;
    OKButton->Default = true;
    row->addWidget(OKButton->Widget());
    CancelButton = new TButton(buttons, "CancelButton", " Cancel");
    CancelButton->SetHint("Cancel");
    CancelButton->ModalResult = mrCancel;
    CancelButton->Cancel = true;
    row->addWidget(CancelButton->Widget());
    Column->addWidget(buttons->Widget());

    // timer_ owns the timer, and ChangeTimer is a plain pointer to it, valid as long as the form.
    timer_ = std::make_unique<TTimer>("ChangeTimer");
    ChangeTimer = timer_.get();
    ChangeTimer->SetInterval(100);
    ChangeTimer->SetEnabled(false);

    // The handlers are connected after all the controls exist, so values set during construction
    // do not call into a half-built form.
    OnShow = [this](TObject* s) { FormShow(s); };
    CancelButton->OnClick = [this](TObject* s) { CancelButtonClick(s); };
    CreateButton->OnClick = [this](TObject* s) { CreateButtonClick(s); };
    EnablePlayerStartDateCheckBox->OnClick = [this](TObject* s) { EnablePlayerStartDateCheckBoxClick(s); };
    EnablePlayerEndDateCheckBox->OnClick = [this](TObject* s) { EnablePlayerEndDateCheckBoxClick(s); };
    PlayerStepEdit->OnKeyPress = [this](TObject* s, char& key) { PlayerStepEditKeyPress(s, key); };
    PlayerStepUpDown->OnClick = [this](TObject* s, TUDBtnType b) { PlayerStepUpDownClick(s, b); };
    FolderSelectTree->OnChange = [this](TObject* s) { FolderSelectTreeChange(s); };
    ChangeTimer->OnTimer = [this](TObject* s) { ChangeTimerTimer(s); };
    FolderEdit->OnChange = [this](TObject* s) { FolderEditChange(s); };

    // The player's bar starts hidden; a caller that needs it sets a height.
    SetDateStepBarHeight(0);
    FormDeactivate(this);
}

// Defined here, where TTimer is a complete type, as deleting it through timer_ requires.
TSelectFolderForm::~TSelectFolderForm() = default;

int TSelectFolderForm::Pick(TForm* mainForm)
{
    // Over the middle of the main window, wherever the window system would put a new one.
    if (mainForm) {
        QWidget* picker = Widget();
        const QRect main = mainForm->Widget()->frameGeometry();
        // Half the picker's size is taken from the main window's centre: for a 640 by 480 picker
        // and a centre of (1000, 500) the corner goes to (680, 260).
        picker->move(main.center() - QPoint(picker->width() / 2, picker->height() / 2));
    }
    TModalRun run;
    {
        // The function is copied under the lock and called after its release. A run that itself
        // calls SetModalRunForTesting would otherwise wait on a lock held by its own thread.
        std::lock_guard guard(modalLock);
        run = modalRun;
    }
    if (!run)
        return ShowModalOnTop(mainForm, this);
    // A replacement run need not show the window, so the step that OnShow would trigger is done by
    // hand.
    FormShow(this);
    return run(*this);
}

std::string TSelectFolderForm::Path() const
{
    return FolderSelectTree->Path();
}

void TSelectFolderForm::SetPath(const std::string& folder)
{
    FolderSelectTree->SetPath(folder);
    // A caller's preset shows in the field at once, not only at the timer's tick.
    TEventGuard<TNotifyEvent> quiet(FolderEdit->OnChange);
    // Shows Path() and not the argument, because the tree ignores a folder that does not exist and
    // the field must agree with what is really chosen. The guard above keeps this text from going
    // back to the tree.
    FolderEdit->SetText(Path());
}

// Height 0 also hides the bar, and FormShow reads both as a sign that the form is not open for the
// player.
void TSelectFolderForm::SetDateStepBarHeight(int height)
{
    PlayerDateStepPanel->Widget()->setFixedHeight(height);
    PlayerDateStepPanel->SetVisible(height > 0);
}

bool TSelectFolderForm::Guard(const char* where, const std::function<void()>& body)
{
    return Guarded(where, [this](const std::string& w, const std::string& m) { Report(w, m); }, body);
}

void TSelectFolderForm::Report(const std::string& where, const std::string& message)
{
    if (Utility)
        Utility->ReportError(where, message);
}

void TSelectFolderForm::FormShow(TObject*)
{
    // The player's first use starts in the images folder; a folder chosen since stays.
    if (PlayerDateStepPanel->Height() == 0 || !PlayerDateStepPanel->Visible())
        return;
    // ImagesFolder may be unset or give an empty string; the Images folder under the data folder
    // is then tried. SetPath ignores it if it does not exist.
    const std::string images = ImagesFolder ? ImagesFolder() : std::string();
    if (images.empty()) {
        if (Utility)
            SetPath(Utility->DataFolder + "Images/");
    } else if (Path().empty()) {
        SetPath(images);
    }
}

void TSelectFolderForm::CancelButtonClick(TObject*)
{
    // Puts the bar away, so the next caller gets the plain picker unless it sets a height again.
    SetDateStepBarHeight(0);
}

void TSelectFolderForm::CreateButtonClick(TObject*)
{
    Guard("TSelectFolderForm::CreateButtonClick", [&] {
        const std::string base = Path();
        std::error_code error;
        if (base.empty() || !fs::is_directory(base, error))
            return;
        // Adds the slash only when it is missing, so the root gives "/New Folder" and not "//New
        // Folder".
        const std::string parent = base.back() == '/' ? base : base + "/";
        std::string candidate = parent + "New Folder";
        // symlink_status looks at the entry itself, so a link whose target is gone still counts as
        // a taken name. The names tried are "New Folder", "New Folder 1", "New Folder 2" and so
        // on.
        for (int n = 1; fs::exists(fs::symlink_status(candidate, error)); ++n)
            candidate = parent + "New Folder " + std::to_string(n);
        // create_directories returns false without an error when the folder already exists, so a
        // name taken since the check above is reported as a failure too.
        if (!fs::create_directories(candidate, error) || error)
            Dialogs().MessageBox("Unable to create a new folder.", "Create Folder Error", TMsgIcon::Error,
                                 TMsgButtons::Ok);
    });
}

void TSelectFolderForm::EnablePlayerStartDateCheckBoxClick(TObject*)
{
    Guard("TSelectFolderForm::EnablePlayerStartDateCheckBoxClick",
          [&] { PlayerStartDate->SetEnabled(EnablePlayerStartDateCheckBox->Checked()); });
}

void TSelectFolderForm::EnablePlayerEndDateCheckBoxClick(TObject*)
{
    Guard("TSelectFolderForm::EnablePlayerStopDateCheckBoxClick",
          [&] { PlayerEndDate->SetEnabled(EnablePlayerEndDateCheckBox->Checked()); });
}

void TSelectFolderForm::PlayerStepEditKeyPress(TObject*, char& Key)
{
    // Backspace arrives as a key press as well and has to pass, or typed digits could not be
    // removed. Setting Key to 0 drops the others.
    if (!(Key >= '0' && Key <= '9') && Key != '\b')
        Key = 0;
}

void TSelectFolderForm::PlayerStepUpDownClick(TObject*, TUDBtnType Button)
{
    // The step is the player thread's: it is held for the whole change.
    std::unique_ptr<TScopedHold> hold;
    if (PlayerThread)
        hold = std::make_unique<TScopedHold>(*PlayerThread);
    Guard("TSelectFolderForm::PlayerStepUpDownClick", [&] {
        // The typed number is rounded before it is moved: "250" with the up button becomes 200 and
        // then 300. Without a utility object the count starts from 0, which is rounded to 1.
        int step = LeadingDigitFloor(Utility ? Utility->StrToIntSafe(PlayerStepEdit->Text()) : 0);
        if (PlayerThread)
            PlayerThread->Step = step;
        if (!LeadingDigitStep(step, Button == TUDBtnType::btNext))
            return;
        if (PlayerThread)
            PlayerThread->Step = step;
        PlayerStepEdit->SetText(std::to_string(step));
    });
}

void TSelectFolderForm::FolderSelectTreeChange(TObject*)
{
    // Only starts the timer. The field is filled at the tick, so a quick run through the tree does
    // not rewrite it at each folder passed.
    ChangeTimer->SetEnabled(true);
}

void TSelectFolderForm::ChangeTimerTimer(TObject*)
{
    // Switches itself off, which makes each start good for one update.
    ChangeTimer->SetEnabled(false);
    TEventGuard<TNotifyEvent> quiet(FolderEdit->OnChange);
    const std::string path = Path();
    if (FolderEdit->Text() != path)
        FolderEdit->SetText(path);
}

void TSelectFolderForm::FolderEditChange(TObject*)
{
    // With the tree's event muted the timer does not start while the user types. Otherwise typing
    // "/data/" would store "/data", and the tick would write that back and take the slash away. A
    // path that is not yet an existing folder leaves the tree at the last one that was.
    TEventGuard<TNotifyEvent> quiet(FolderSelectTree->OnChange);
    const std::string text = FolderEdit->Text();
    if (text != Path())
        FolderSelectTree->SetPath(text);
}
