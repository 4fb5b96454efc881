// The base of the program's windows. ShowModal runs a nested loop until ModalResult is set (a
// button with a ModalResult, SetModalResult or closing the window, which gives mrCancel).
#pragma once

#include "toolkit/control.h"

#include <QWidget>

class QEventLoop;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm : protected QWidget, public TControl
{
public:
    TForm(TParentWidget parent, const std::string& name, const std::string& caption = "");
    ~TForm() override;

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

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnClose;
    // The window became the active one, or stopped being it.
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QEventLoop* loop_ = nullptr;
    int modalResult_ = mrNone;
};
