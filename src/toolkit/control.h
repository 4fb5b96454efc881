// The base of every control: the framework's common properties (Name, Tag, Hint, Enabled, Visible,
// bounds) and events over one Qt widget. Controls are thin subclasses of a Qt widget and TControl;
// the Qt base is not public, so code outside the toolkit goes through the published accessors
// (which keep the firing rules and the item tables) and reaches the widget only through Widget(),
// to place it in a layout or a plain Qt parent.
//
// Events are detachable std::function slots. They fire by the framework's rules, not Qt's, and an
// exception that escapes a handler is caught here and reported; it never reaches Qt's event loop.
#pragma once

#include "platform/guard.h"
#include "toolkit/color.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QEvent;
class QFocusEvent;
class QKeyEvent;
class QLineEdit;
class QObject;
class QString;
class QWidget;

class TObject
{
public:
    virtual ~TObject() = default;
};

enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
using TKeyEvent = std::function<void(TObject* Sender, unsigned short& Key, TShiftState Shift)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// The framework's cursor numbers (the ones the program uses).
enum TCursorShape : int { crDefault = 0, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNS = -7, crSizeWE = -9,
                          crHourGlass = -11, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                          crSizeAll = -22 };

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
// A control's font; an empty name or a size of 0 keeps the program font's.
struct TFont
{
    std::string Name;
    int Size = 0;  // points
    TColor Color = clWindowText;
    unsigned Style = 0;
    bool operator==(const TFont&) const = default;
};

// Where handler failures go ("EditName.OnChange", message). Default: a Qt warning. The program
// installs the utility hub's error callback here.
void SetEventErrorReporter(TReportFn reporter);
const TReportFn& EventErrorReporter();

// Detaches an event for a scope and re-attaches it on every path, errors included, so that
// programmatic changes made meanwhile stay silent.
template <class Event>
class TEventGuard
{
public:
    explicit TEventGuard(Event& event)
        : event_(event), saved_(std::move(event))
    {
        event_ = nullptr;
    }
    ~TEventGuard() { event_ = std::move(saved_); }
    TEventGuard(const TEventGuard&) = delete;
    TEventGuard& operator=(const TEventGuard&) = delete;

private:
    Event& event_;
    Event saved_;
};

// A tooltip text that Qt shows as the plain text it is, whatever it holds.
QString PlainToolTip(const QString& text);

// Marks one of the toolkit's events under way, from the handler's call to its return. A form freed
// meanwhile goes when the event has ended (see TForm).
class TEventScope
{
public:
    TEventScope();
    ~TEventScope();
    TEventScope(const TEventScope&) = delete;
    TEventScope& operator=(const TEventScope&) = delete;
    static bool Active();
};

class TControlEventFilter;

class TControl : public TObject
{
public:
    // self is the Qt widget this control is; windowed tells the framework's windowed controls
    // from the graphic ones (labels, speed buttons, lights).
    TControl(QWidget* self, const std::string& name, bool windowed = true);
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    // The Qt widget, for placing the control in a layout or under a plain Qt parent.
    QWidget* Widget() const { return self_; }
    bool IsWindowed() const { return windowed_; }
    // Expires when the control goes (a handler may free it): see TControlRef.
    std::weak_ptr<const void> Life() const { return life_; }

    std::string Name() const;
    // Pointer-sized, as the framework's: pages keep a record's address in it.
    std::intptr_t Tag = 0;
    // Kept as given, line breaks included; the tool tip shows the part before "|".
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    // The control's own flags, as the framework keeps them (a child of a disabled panel still
    // reports its own Enabled).
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Visible() const;
    void SetVisible(bool visible);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    void SetFocus();
    bool Focused() const;
    // Tab stops at the control: a panel or label that works by click becomes one to be worked by key.
    void SetTabStop(bool stop);
    // The control that holds this one, when it is one of ours.
    TControl* Parent() const;
    int Cursor() const { return cursor_; }
    void SetCursor(int cursor);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);

    // The Shift, Ctrl and Alt keys held at the mouse click that fires OnClick now: a Ctrl-click
    // is told by its own event, not by the keys held when the handler runs. 0 for a click by key.
    TShiftState ClickShift() const { return clickShift_; }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnResize;

    // The control owning a Qt widget (the widget itself or none).
    static TControl* FromWidget(QObject* widget);

    // Calls an event handler inside the boundary; false when it failed (reported).
    template <class Event, class... Args>
    bool Fire(const char* eventName, const Event& event, Args&&... args)
    {
        if (!event || !life_)
            return true;  // no handler, or the control is freed and only waits to go
        // A copy: the handler may detach or replace itself while it runs.
        const Event handler = event;
        const std::string where = Name() + "." + eventName;
        const TEventScope scope;
        return Guarded(where.c_str(), EventErrorReporter(), [&] { handler(this, std::forward<Args>(args)...); });
    }

protected:
    // Controls whose OnClick is a mouse click on the control itself (panels, labels, lights).
    void SetClickOnMouse(bool on) { clickOnMouse_ = on; }
    // Watches a child widget too (focus, keys and mouse of an inner part).
    void WatchChild(QWidget* child);
    // The framework's key-press step for one Qt key event: true when the event is consumed.
    bool HandleKeyPress(QObject* target, QKeyEvent* event);
    // Text entering the control other than by a key press (an input method's commit, a paste):
    // each character goes through OnKeyPress as a typed one would, and what the handler
    // drops is dropped. Empty when the handler freed the control.
    QString FilterTyped(const QString& text);
    // Set while the control hands a key it has already seen on to an inner part (a grid passing
    // the first key to its cell editor), so the key is not seen twice.
    bool forwardingKey_ = false;

private:
    friend class TControlEventFilter;
    friend class TFocusWatcher;
    friend class TForm;  // expires its controls when it is freed inside an event
    bool HandleEvent(QObject* target, QEvent* event);
    // The routes by which text enters a line field besides typed keys, filtered through
    // OnKeyPress; true when the event was handled here.
    bool HandleInputMethod(QObject* target, QEvent* event);
    bool HandlePaste(QObject* target, QEvent* event);
    void InsertFiltered(QLineEdit* line, const QString& text);
    void HandleFocus(QFocusEvent* event);

    QWidget* self_;
    std::shared_ptr<const void> life_;
    bool windowed_;
    bool clickOnMouse_ = false;
    TShiftState clickShift_ = 0;
    bool resending_ = false;
    bool focusInside_ = false;
    int cursor_ = crDefault;
    TFont font_;
    std::string hint_;
    TControlEventFilter* filter_;
};

// A reference to a control that turns null when the control goes, even while its Qt widget is still
// being torn down.
template <class T>
class TControlRef
{
public:
    TControlRef(T* control = nullptr) : control_(control)
    {
        if (control)
            life_ = control->Life();
    }
    T* get() const { return life_.expired() ? nullptr : control_; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* control_;
    std::weak_ptr<const void> life_;
};

// Where a new control goes: one of our controls (a form, a panel, a group box) or a plain Qt
// widget; none for a top-level window.
class TParentWidget
{
public:
    TParentWidget(QWidget* widget = nullptr) : widget_(widget) {}
    template <std::derived_from<TControl> C>
    TParentWidget(C* control) : widget_(control ? control->Widget() : nullptr)
    {
    }
    QWidget* Widget() const { return widget_; }

private:
    QWidget* widget_;
};

// The character OnKeyPress sees for a Qt key: typed text as a signed 8-bit character (above 127
// negative), Ctrl+letter as 1..26, Return 13, Backspace 8, Escape 27, Tab 9; 0 for no character.
char KeyPressChar(int qtKey, unsigned modifiers, const std::string& utf8Text);
