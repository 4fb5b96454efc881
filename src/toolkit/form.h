// The base of the program's windows. ShowModal runs a nested loop until ModalResult is set (a
// button with a ModalResult, SetModalResult or closing the window, which gives mrCancel).
#pragma once

#include "toolkit/control.h"

#include <QWidget>

#include <new>

class QEventLoop;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TCanResizeEvent = std::function<void(TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize)>;

class TFormResizeFilter;

class TForm : protected QWidget, public TControl
{
public:
    TForm(TParentWidget parent, const std::string& name, const std::string& caption = "");
    ~TForm() override;
    // Deleting a form while one of the toolkit's events is under way (a handler freeing its own
    // form, or the owner's pointer reset from one) frees it once the event has ended, as Release
    // does: its controls count as gone at once (Life, TControlRef) and fire nothing more, and the
    // window goes at the event loop's next turn. Elsewhere the form goes at once.
    void operator delete(TForm* form, std::destroying_delete_t);

    std::string Caption() const { return windowTitle().toStdString(); }
    void SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }
    void Show() { show(); }
    void Hide() { hide(); }
    void Close() { close(); }
    // Frees the form once the events now pending are handled: the safe way for a form's own
    // handler to free it.
    void Release();
    int ShowModal();
    bool Modal() const { return loop_ != nullptr; }
    int ModalResult() const { return modalResult_; }
    // A non-zero result ends ShowModal.
    void SetModalResult(int result);
    void SetStayOnTop(bool onTop);
    // Raises the window above the others without moving or sizing it.
    void BringToFront();
    // The window has the keyboard focus of the desktop.
    bool Active() const { return isActiveWindow(); }

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnClose;
    // The window became the active one, or stopped being it.
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    // Asked before every change of the window's size, the user's included: the handler may change
    // the size proposed or refuse it. OnResize then fires for the size the window takes, never for
    // a size the handler changed or refused.
    TCanResizeEvent OnCanResize;
    // The form's OnKeyDown, OnKeyPress and OnKeyUp see the keys of its controls first; a key the
    // form's handler sets to 0 does not reach the control, and a character it changes reaches the
    // control changed.
    bool KeyPreview = false;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab go to the controls a user sees, in the order they lie on the screen.
    bool focusNextPrevChild(bool next) override;

private:
    friend class TFormResizeFilter;
    friend class TKeyPreviewFilter;
    bool CheckResize(QResizeEvent* event);
    bool PreviewKey(QObject* target, QKeyEvent* event);
    void FreeWhenEventEnds();

    QEventLoop* loop_ = nullptr;
    bool adjusting_ = false;
    QSize expected_;  // the size the form set itself to, let through unasked
    int modalResult_ = mrNone;
};
