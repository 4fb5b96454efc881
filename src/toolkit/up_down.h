// An up-down pair of arrow buttons, usually attached to an edit (its Associate) that shows the
// position. Setting Position writes the edit; a click first reads the edit's number, so a typed
// value counts. OnClick (Sender, button) follows a user's click or arrow key; OnChange follows
// every change of Position.
#pragma once

#include "toolkit/control.h"

#include <QWidget>

class QToolButton;
class TEdit;

enum class TUDBtnType { btNext, btPrev };
using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType Button)>;

class TUpDown : protected QWidget, public TControl
{
public:
    TUpDown(TParentWidget parent, const std::string& name);

    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int min, int max);
    int Position() const { return position_; }
    void SetPosition(int position);
    int Increment() const { return increment_; }
    void SetIncrement(int increment) { increment_ = increment; }
    // Past an end the position wraps to the other end instead of stopping.
    bool Wrap = false;
    // Thousands separators in the associated edit's text (the framework's default is on).
    bool Thousands = true;
    // Up and Down in the associated edit move the position.
    bool ArrowKeys = true;
    // None once the edit is gone.
    TEdit* Associate() const { return associate_.get(); }
    // Places the buttons at the right of the edit (the edit gives up their width) and shows the
    // position there.
    void SetAssociate(TEdit* edit);

    // A click of one button, as the user's.
    void Click(TUDBtnType button);

    // The framework passes the button to the click handler; this hides the plain OnClick.
    TUDClickEvent OnClick;
    TNotifyEvent OnChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPosition();
    void ReadAssociate();

    QToolButton* up_;
    QToolButton* down_;
    TControlRef<TEdit> associate_;
    QWidget* associateWidget_ = nullptr;  // only compared: it may be half destroyed
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int increment_ = 1;
};
