// TSelectFolderForm, the modal folder picker: a folder tree with a path field and a "New Folder"
// button; for the player also a bar above the tree with a date range and a step (every n-th
// image). One instance lives as long as the main window, so its choices stay between uses.
// Callers preset the tree's path, open or close the bar (height 27 or 0), show the picker with
// Pick and read its controls after an OK.
#pragma once

#include "toolkit/color.h"
#include "ui/windows/borderless_form.h"

#include <functional>
#include <memory>
#include <string>

class TButton;
class TCheckBox;
class TDateTimePicker;
class TEdit;
class TFolderTree;
class TPanel;
class TPlayerThread;
class TTimer;
class TUpDown;
class TUtility;
enum class TUDBtnType;

// The arrows of the picker's step and the player's speed: a number is first brought down to its
// leading digit followed by zeros (1 for 1 and below: 37 gives 30), then moves by the power of
// ten it stands at: 1 .. 9, 10, 20 .. 90, 100 .. up to 10000 and back the same way.
int LeadingDigitFloor(int value);
// One arrow step of a floored value; false, the value unchanged, at the ends (down at 1, up at
// 10000 or more).
bool LeadingDigitStep(int& value, bool up);

class TSelectFolderForm : public TBorderlessForm
{
public:
    static constexpr int DateStepBarHeight = 27;

    // hub: the main thread's, for reports and the data folder; player: the thread whose step the
    // arrows set (may be null).
    TSelectFolderForm(TUtility* hub, TPlayerThread* player, QWidget* parent = nullptr);
    ~TSelectFolderForm() override;

    // Shows the picker modally above the main window; the modal result (1 OK, 2 cancel). Tests
    // replace the modal showing: the function plays the user on the picker and gives the result.
    int Pick(TForm* mainForm);
    using TModalRun = std::function<int(TSelectFolderForm&)>;
    static void SetModalRunForTesting(TModalRun run);

    // The tree's current folder ("" when none), and moving the tree there (an existing folder).
    std::string Path() const;
    void SetPath(const std::string& folder);
    // Shows (27) or hides (0) the date and step bar.
    void SetDateStepBarHeight(int height);

    void FormShow(TObject* Sender);
    void CancelButtonClick(TObject* Sender);
    void CreateButtonClick(TObject* Sender);
    void EnablePlayerStartDateCheckBoxClick(TObject* Sender);
    void EnablePlayerEndDateCheckBoxClick(TObject* Sender);
    void PlayerStepEditKeyPress(TObject* Sender, char& Key);
    void PlayerStepUpDownClick(TObject* Sender, TUDBtnType Button);
    void FolderSelectTreeChange(TObject* Sender);
    void ChangeTimerTimer(TObject* Sender);
    void FolderEditChange(TObject* Sender);

    // The images folder the bar's first showing starts in (the archive's; "" gives the data
    // folder's "Images/").
    std::function<std::string()> ImagesFolder;

    TPanel* PlayerDateStepPanel = nullptr;
    TCheckBox* EnablePlayerStartDateCheckBox = nullptr;
    TDateTimePicker* PlayerStartDate = nullptr;
    TCheckBox* EnablePlayerEndDateCheckBox = nullptr;
    TDateTimePicker* PlayerEndDate = nullptr;
    TPanel* PlayerStepPanel = nullptr;
    TEdit* PlayerStepEdit = nullptr;
    TUpDown* PlayerStepUpDown = nullptr;
    TFolderTree* FolderSelectTree = nullptr;
    TEdit* FolderEdit = nullptr;
    TButton* CreateButton = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
    TTimer* ChangeTimer = nullptr;

    TUtility* Utility = nullptr;        // not owned
    TPlayerThread* PlayerThread = nullptr;  // not owned

protected:
    void Report(const std::string& where, const std::string& message) override;
    std::string ErrorLabel() const override { return "TPlayerFoldersForm"; }

private:
    bool Guard(const char* where, const std::function<void()>& body);
    std::unique_ptr<TTimer> timer_;
};
