// The program's main window: the frame, the title bar, the camera display with its control column
// and tool bar, the status bar, the player and security-log panes and the configuration pane with
// its twenty-one settings pages. Every control is a typed member named by its published name, built
// from the tables of control_table.cpp, so a misspelt name does not compile; FindComponent finds
// one by its name at run time. The form holds no logic of its own yet: the engine and the handlers
// attach to the controls' events.
#pragma once

#include "ui/main/control_kinds.h"

#include "platform/app_message.h"
#include "toolkit/form.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class TUtility;

class TCorvaForm : public TForm
{
public:
    class TCorva;  // the engine, which owns the modules

    explicit TCorvaForm(QWidget* parent = nullptr);
    ~TCorvaForm() override;

    // The control, timer, dialog or menu item of that published name; nullptr when there is none.
    TObject* FindComponent(const std::string& name) const;
    // Published names in the order the form was built.
    const std::vector<std::string>& ComponentNames() const { return names_; }

    // Places the title-bar buttons from right to left and sizes SysButtonPanel: nine buttons in
    // three groups normally, eleven in four in thumbnail mode (the visibility of the buttons that
    // differ is the caller's).
    void PlaceSysButtons(bool thumbnail);
    // Packs the status-bar indicators from right to left, ActivityLed first at left 380.
    void PackStatusBar();
    // The five category headers in their order; the engine's SectionButtons list holds these.
    std::vector<THeaderButton*> CategoryButtons() const;
    // The page panels inside ConfigInnerPanel, in form order.
    std::vector<TGroupBox*> ConfigPages() const;

    // Refills the model list from the chosen make and selects its first model (the change handler
    // of IpCameraMakeComboBox; the camera record calls it after setting a stored make).
    void IpCameraMakeComboBoxChange(TObject* Sender);

    // The id under which worker threads post their messages to this window.
    AppReceiverId Handle() const { return handle_; }

    // The number of "HKMQuorvaneKeyboard", the message the keyboard-hook plug-in posts key events
    // with (WM_KEYHOOK); registered first thing at construction.
    unsigned KeyHookMessage = 0;
    TUtility* Utility = nullptr;  // the main thread's hub; not owned
    std::unique_ptr<TCorva> Corva;  // the engine
    // The configuration pane's page button whose page is shown; not owned.
    TControl* SelectedPageButton = nullptr;

    // Objects without a window (timers, dialogs, menus, image lists) that the form owns.
    template <class T>
    T* Adopt(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        owned_.push_back(std::move(object));
        return raw;
    }

#define QV_CONTROL(page, name, kind, parent, text, label, hint, flags, place) kind* name = nullptr;
#define QV_TIMER(name, interval) TTimer* name = nullptr;
#include "ui/main/control_members.inc"
#undef QV_CONTROL
#undef QV_TIMER

private:
    friend class TCorvaFormBuilder;

    std::vector<std::unique_ptr<TObject>> owned_;
    std::map<std::string, TObject*> components_;
    std::vector<std::string> names_;
    AppReceiverId handle_ = 0;
};
