// What a user does to the window that the window suites share: a paste through a line field's
// context menu, a click, a double click as the desktop delivers it, and work run once a little later
// on the event loop (inside a modal showing), a key typed into a modal box.
#pragma once

#include "toolkit/form.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace qvtest {

// Pastes the text through the line's context menu as a user would; false when the menu or its
// paste item did not come.
inline bool PasteThroughMenu(QLineEdit* line, const QString& text)
{
    QApplication::clipboard()->setText(text);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2), line->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(line, &menuEvent);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    QAction* paste = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().startsWith(QCoreApplication::translate("QLineEdit", "&Paste")))
            paste = action;
    if (paste)
        paste->trigger();
    menu->close();
    return paste != nullptr;
}

// Presses and releases the left button in the middle of the widget, as a user's click does.
inline void ClickInTheMiddle(QWidget* widget)
{
    const QPoint middle(widget->width() / 2, widget->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, middle, widget->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, middle, widget->mapToGlobal(middle), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// A double click at the point of widget, sent through its window as the desktop sends one: the
// widget gets a press, a release, Qt's double click in place of the second press, and a release.
// (QTest::mouseDClick on the widget itself sends the double click alone.)
inline void DoubleClick(QWidget* widget, QPoint at)
{
    QWidget* top = widget->window();
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, at));
    QApplication::processEvents();
}

// Opens the menu and clicks its action of that object name as the mouse does; false when the menu
// has no such action or does not show it.
inline bool ClickMenuAction(QMenu* menu, const QString& name)
{
    QAction* action = nullptr;
    for (QAction* a : menu->findChildren<QAction*>())
        if (a->objectName() == name)
            action = a;
    if (!action)
        return false;
    menu->popup(QPoint(0, 0));
    QApplication::processEvents();
    const QRect place = menu->actionGeometry(action);
    if (!place.isEmpty())
        QTest::mouseClick(menu, Qt::LeftButton, {}, place.center());
    QApplication::processEvents();
    menu->hide();
    return !place.isEmpty();
}

// Runs the work once after ms on the event loop; the timer goes with the returned object, so the
// work never outlives the test that scheduled it.
inline std::unique_ptr<QTimer> After(int ms, std::function<void()> work)
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, std::move(work));
    timer->start(ms);
    return timer;
}

// Shows the box modally with show and, once it shows, types the key with the focus in field (the
// box itself when null), through the box's window as the desktop delivers keys; show's result. A
// key that leaves the box open is given up on after a generous while: the showing then ends with
// mrAbort, which no key of a box gives.
inline int KeyIntoModal(TForm& box, QWidget* field, Qt::Key key, const std::function<int()>& show)
{
    const auto typed = After(0, [&] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(box.Widget()->windowHandle(), key);
    });
    const auto giveUp = After(30000, [&] {
        if (box.Modal())
            box.SetModalResult(mrAbort);
    });
    return show();
}

}  // namespace qvtest
