#include "toolkit/control.h"

#include "toolkit/form_key_button.h"
#include "toolkit/mouse_state.h"
#include "toolkit/virtual_keys.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTextDocument>
#include <QWidget>

namespace {

TReportFn& Reporter()
{
    static TReportFn reporter = [](const std::string& where, const std::string& message) {
        qWarning("%s: %s", where.c_str(), message.c_str());
    };
    return reporter;
}

const char* const ControlProperty = "qvControl";

} // namespace

namespace {

thread_local int eventsUnderWay = 0;

} // namespace

TEventScope::TEventScope()
{
    ++eventsUnderWay;
}

TEventScope::~TEventScope()
{
    --eventsUnderWay;
}

bool TEventScope::Active()
{
    return eventsUnderWay > 0;
}

void SetEventErrorReporter(TReportFn reporter)
{
    Reporter() = std::move(reporter);
}

const TReportFn& EventErrorReporter()
{
    return Reporter();
}

namespace {

// The 8-bit character OnKeyPress sees for a character of text: above 255 a '?', as the framework's
// conversion gives.
char EightBitChar(char32_t c)
{
    return c > 255 ? '?' : static_cast<char>(static_cast<unsigned char>(c));
}

// The line field a control's part edits: a line edit itself or an editable combo box's line.
QLineEdit* LineOf(QObject* target)
{
    if (auto* line = qobject_cast<QLineEdit*>(target))
        return line;
    if (auto* combo = qobject_cast<QComboBox*>(target))
        return combo->lineEdit();
    return nullptr;
}

// The paste entry of a line field's standard context menu, or none. The menu names its entries
// only by their (translated) texts.
QAction* PasteAction(const QMenu& menu)
{
    const QString paste = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu.actions())
        if (action->text().startsWith(paste))
            return action;
    return nullptr;
}

} // namespace

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= ssShift;
    if (modifiers & Qt::AltModifier)
        shift |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        shift |= ssCtrl;
    if (buttons & Qt::LeftButton)
        shift |= ssLeft;
    if (buttons & Qt::RightButton)
        shift |= ssRight;
    if (buttons & Qt::MiddleButton)
        shift |= ssMiddle;
    return shift;
}

TMouseButton ButtonOf(Qt::MouseButton button)
{
    if (button == Qt::RightButton)
        return TMouseButton::mbRight;
    if (button == Qt::MiddleButton)
        return TMouseButton::mbMiddle;
    return TMouseButton::mbLeft;
}

char KeyPressChar(int qtKey, unsigned modifiers, const std::string& utf8Text)
{
    if ((modifiers & Qt::ControlModifier) && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return static_cast<char>(qtKey - Qt::Key_A + 1);
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return '\r';
    case Qt::Key_Backspace: return '\b';
    case Qt::Key_Escape: return 27;
    // Tab and Shift+Tab move the focus before any field sees a character: a field whose filter
    // discarded the tab held the user in it.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0;
    default: break;
    }
    const QString text = QString::fromStdString(utf8Text);
    if (text.isEmpty())
        return 0;
    const char16_t unit = text.at(0).unicode();
    if (unit < 32 || unit == 127)
        return 0;  // other control keys have no character of their own
    return EightBitChar(unit);
}

class TControlEventFilter : public QObject
{
public:
    explicit TControlEventFilter(TControl* control)
        : control_(control)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Gone, or freed inside an event and waiting to go: Qt's own handling goes on (the
        // deferred delete among it).
        if (!control_ || !control_->life_)
            return false;
        const std::weak_ptr<const void> life = control_->Life();
        const bool handled = control_->HandleEvent(watched, event);
        // A handler that freed its control (or its form) ends the event here: Qt must not deliver
        // it to the freed widget.
        return handled || life.expired();
    }
    // Cleared when the control part goes; its widget and watched parts live a little longer.
    TControl* control_;
};

// Sees every focus change of the application and hands it to the control owning the widget: the
// nearest of ours up the parents. Inner parts of a control (a radio group's buttons, a picker's
// field, a grid's cell editor) thus count as the control itself.
class TFocusWatcher : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        for (QWidget* w = widget; w; w = w->parentWidget())
            if (TControl* control = TControl::FromWidget(w)) {
                control->HandleFocus(static_cast<QFocusEvent*>(event));
                break;
            }
        return false;
    }
};

namespace {

void WatchFocus()
{
    static QPointer<TFocusWatcher> watcher;
    if (watcher || !QCoreApplication::instance())
        return;
    watcher = new TFocusWatcher(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
}

} // namespace

TControl::TControl(QWidget* self, const std::string& name, bool windowed)
    : self_(self), life_(std::make_shared<char>()), windowed_(windowed), filter_(new TControlEventFilter(this))
{
    self_->setObjectName(QString::fromStdString(name));
    self_->setProperty(ControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    filter_->setParent(self_);
    self_->installEventFilter(filter_);
    WatchFocus();
}

void TControl::HandleFocus(QFocusEvent* event)
{
    // The framework's OnEnter/OnExit follow the focus between controls, not the window's
    // activation or a popup opening; focus moving inside one control is neither. A control that
    // first gets the focus as its window becomes active is entered, though: without a window
    // manager a click into an inactive window gives the focus only so, and the field's entry
    // (a placeholder cleared, a password masked) must come before the first key.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::PopupFocusReason || (reason == Qt::ActiveWindowFocusReason && focusInside_)) {
        if (event->type() == QEvent::FocusIn)
            focusInside_ = true;  // the window's active control is back: no Enter, but it holds the focus
        return;
    }
    if (reason == Qt::ActiveWindowFocusReason && event->type() == QEvent::FocusOut)
        return;  // another window became active: the control keeps its place as the focused one
    if (event->type() == QEvent::FocusIn) {
        if (focusInside_)
            return;
        focusInside_ = true;
        Fire("OnEnter", OnEnter);
        return;
    }
    const QWidget* now = QApplication::focusWidget();
    if (now && (now == self_ || self_->isAncestorOf(now)))
        return;
    if (!focusInside_)
        return;
    focusInside_ = false;
    Fire("OnExit", OnExit);
}

TControl::~TControl()
{
    // The widget part outlives this base while it is destroyed: stop answering its events.
    life_.reset();
    filter_->control_ = nullptr;
    self_->removeEventFilter(filter_);
    self_->setProperty(ControlProperty, QVariant());
}

TControl* TControl::FromWidget(QObject* widget)
{
    if (!widget)
        return nullptr;
    const QVariant v = widget->property(ControlProperty);
    return v.isValid() ? static_cast<TControl*>(v.value<void*>()) : nullptr;
}

std::string TControl::Name() const
{
    return self_->objectName().toStdString();
}

QString PlainToolTip(const QString& text)
{
    // Qt renders a tooltip that looks like HTML as HTML; hints carry texts from outside (a
    // camera's reason phrase), which must show as they are and never load or lay out anything.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void TControl::SetHint(const std::string& hint)
{
    // The status line and the activity light ask for the same hints at every camera frame; a
    // tooltip set again costs the text's conversion and a change event to the widget each time.
    if (hint == hint_)
        return;
    hint_ = hint;
    const QString text = QString::fromStdString(hint);
    self_->setToolTip(PlainToolTip(text.section(QLatin1Char('|'), 0, 0)));
}

bool TControl::Enabled() const
{
    return !self_->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::SetEnabled(bool enabled)
{
    self_->setEnabled(enabled);
}

void TControl::SetTabStop(bool stop)
{
    self_->setFocusPolicy(stop ? Qt::StrongFocus : Qt::NoFocus);
}

bool TControl::Visible() const
{
    return !self_->isHidden();
}

void TControl::SetVisible(bool visible)
{
    self_->setVisible(visible);
}

int TControl::Left() const { return self_->x(); }
int TControl::Top() const { return self_->y(); }
int TControl::Width() const { return self_->width(); }
int TControl::Height() const { return self_->height(); }

void TControl::SetBounds(int left, int top, int width, int height)
{
    self_->setGeometry(left, top, width, height);
}

void TControl::SetFocus()
{
    self_->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == self_ || focus->focusProxy() == self_ || self_->focusProxy() == focus);
}

TControl* TControl::Parent() const
{
    for (QWidget* w = self_->parentWidget(); w; w = w->parentWidget())
        if (TControl* c = FromWidget(w))
            return c;
    return nullptr;
}

void TControl::SetCursor(int cursor)
{
    cursor_ = cursor;
    if (cursor == crDefault) {
        self_->unsetCursor();
        return;
    }
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (cursor) {
    case crCross: shape = Qt::CrossCursor; break;
    case crIBeam: shape = Qt::IBeamCursor; break;
    case crSizeNS: shape = Qt::SizeVerCursor; break;
    case crSizeWE: shape = Qt::SizeHorCursor; break;
    case crHourGlass: shape = Qt::WaitCursor; break;
    case crNo: shape = Qt::ForbiddenCursor; break;
    case crAppStart: shape = Qt::BusyCursor; break;
    case crHandPoint: shape = Qt::PointingHandCursor; break;
    case crHelp: shape = Qt::WhatsThisCursor; break;
    case crSizeAll: shape = Qt::SizeAllCursor; break;
    default: break;
    }
    self_->setCursor(shape);
}

void TControl::SetFont(const TFont& font)
{
    const bool hadOwnColor = font_.Color != clWindowText;
    font_ = font;
    QFont f = QApplication::font();
    if (!font.Name.empty())
        f.setFamily(QString::fromStdString(font.Name));
    if (font.Size > 0)
        f.setPointSize(font.Size);
    f.setBold(font.Style & fsBold);
    f.setItalic(font.Style & fsItalic);
    f.setUnderline(font.Style & fsUnderline);
    f.setStrikeOut(font.Style & fsStrikeOut);
    self_->setFont(f);
    QColor color = ColorToQt(font.Color);
    const bool ownColor = font.Color != clWindowText && color.isValid();
    if (!ownColor && !hadOwnColor)
        return;
    if (!ownColor) {
        // Back to the text colour the control would have had: a status panel turns from white
        // text back to the plain one.
        const QWidget* parent = self_->parentWidget();
        color = (parent ? parent->palette() : QApplication::palette(self_)).color(QPalette::WindowText);
    }
    QPalette p = self_->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    self_->setPalette(p);
}

void TControl::WatchChild(QWidget* child)
{
    child->installEventFilter(filter_);
}

bool TControl::HandleKeyPress(QObject* target, QKeyEvent* event)
{
    const std::weak_ptr<const void> life = Life();
    if (OnKeyDown) {
        unsigned short vk = static_cast<unsigned short>(
            GenericVirtualKey(VirtualKeyFromQt(event->key(), event->modifiers(), event->nativeScanCode())));
        if (vk != 0) {
            Fire("OnKeyDown", OnKeyDown, vk, ShiftOf(event->modifiers()));
            if (vk == 0 || life.expired())
                return true;
        }
    }
    // Enter and Escape belong to the window's Default and Cancel buttons before any field's
    // character handler: a field that keeps only digits dropped them and the box stayed open.
    if (!OnKeyPress || TFormKeyButton::For(self_, event))
        return false;
    const char original = KeyPressChar(event->key(), event->modifiers(), event->text().toStdString());
    if (original == 0)
        return false;
    char key = original;
    Fire("OnKeyPress", OnKeyPress, key);
    if (key == 0 || life.expired())
        return true;  // the handler discarded the key
    if (key == original)
        return false;
    // The handler put another character in its place: type that one instead.
    const QString text(QChar(static_cast<char16_t>(static_cast<unsigned char>(key))));
    QKeyEvent replaced(QEvent::KeyPress, Qt::Key_unknown, event->modifiers() & ~Qt::ControlModifier, text);
    resending_ = true;
    QCoreApplication::sendEvent(target, &replaced);
    resending_ = false;
    return true;
}

QString TControl::FilterTyped(const QString& text)
{
    const std::weak_ptr<const void> life = Life();
    QString kept;
    for (const char32_t c : text.toUcs4()) {
        const char original = EightBitChar(c);
        char key = original;
        Fire("OnKeyPress", OnKeyPress, key);
        if (life.expired())
            return {};
        if (key == 0)
            continue;
        if (key == original)
            kept += QString::fromUcs4(&c, 1);
        else
            kept += QChar(static_cast<char16_t>(static_cast<unsigned char>(key)));
    }
    return kept;
}

void TControl::InsertFiltered(QLineEdit* line, const QString& text)
{
    const QPointer<QLineEdit> alive(line);
    const QString kept = FilterTyped(text);
    if (alive && (!kept.isEmpty() || line->hasSelectedText()))
        line->insert(kept);
}

bool TControl::HandleInputMethod(QObject* target, QEvent* event)
{
    // Dead keys and Compose arrive as an input method's commit, not as key presses.
    auto* input = static_cast<QInputMethodEvent*>(event);
    if (!OnKeyPress || resending_ || input->commitString().isEmpty())
        return false;
    const std::weak_ptr<const void> life = Life();
    const QString kept = FilterTyped(input->commitString());
    if (life.expired())
        return true;
    if (kept == input->commitString())
        return false;
    QInputMethodEvent replaced(input->preeditString(), input->attributes());
    replaced.setCommitString(kept, input->replacementStart(), input->replacementLength());
    resending_ = true;
    QCoreApplication::sendEvent(target, &replaced);
    resending_ = false;
    return true;
}

bool TControl::HandlePaste(QObject* target, QEvent* event)
{
    QLineEdit* line = OnKeyPress && !resending_ ? LineOf(target) : nullptr;
    if (!line || line->isReadOnly())
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
            return false;
        InsertFiltered(line, clipboard->text());
        return true;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton || !clipboard->supportsSelection() || target != line)
            return false;
        line->deselect();
        line->setCursorPosition(line->cursorPositionAt(mouse->position().toPoint()));
        InsertFiltered(line, clipboard->text(QClipboard::Selection));
        return true;
    }
    case QEvent::ContextMenu: {
        if (target != line)
            return false;
        QMenu* menu = line->createStandardContextMenu();
        if (QAction* paste = PasteAction(*menu)) {
            QObject::disconnect(paste, &QAction::triggered, line, nullptr);
            QObject::connect(paste, &QAction::triggered, line, [this, line, life = Life()] {
                if (!life.expired())
                    InsertFiltered(line, QGuiApplication::clipboard()->text());
            });
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    default: return false;
    }
}

bool TControl::HandleEvent(QObject* target, QEvent* event)
{
    switch (event->type()) {
    case QEvent::InputMethod: return HandleInputMethod(target, event);
    case QEvent::ContextMenu: return HandlePaste(target, event);
    case QEvent::KeyPress: {
        clickShift_ = 0;
        if (resending_ || (forwardingKey_ && target != self_))
            return false;
        // A key the focused part left unhandled comes up to its parents; it was seen already.
        auto* widget = qobject_cast<QWidget*>(target);
        QWidget* focus = QApplication::focusWidget();
        if (!focus && widget)
            focus = widget->window()->focusWidget();  // an inactive window keeps its focus child
        if (focus && widget && widget != focus && widget->isAncestorOf(focus))
            return false;
        const std::weak_ptr<const void> life = Life();
        if (HandleKeyPress(target, static_cast<QKeyEvent*>(event)) || life.expired())
            return true;
        // A paste key the handler let through pastes only what it lets through.
        return HandlePaste(target, event);
    }
    case QEvent::KeyRelease:
        if (OnKeyUp) {
            auto* key = static_cast<QKeyEvent*>(event);
            unsigned short vk = static_cast<unsigned short>(
                GenericVirtualKey(VirtualKeyFromQt(key->key(), key->modifiers(), key->nativeScanCode())));
            if (vk != 0)
                Fire("OnKeyUp", OnKeyUp, vk, ShiftOf(key->modifiers()));
        }
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // In the coordinates of the part clicked: a list's rows are in its viewport's.
        const QPoint at = mouse->position().toPoint();
        if (event->type() == QEvent::MouseButtonDblClick) {
            Fire("OnDblClick", OnDblClick);
            return false;
        }
        const bool down = event->type() == QEvent::MouseButtonPress;
        TShiftState shift = ShiftOf(mouse->modifiers(), down ? mouse->buttons() : mouse->button());
        clickShift_ = shift & (ssShift | ssAlt | ssCtrl);
        const std::weak_ptr<const void> life = Life();
        Fire(down ? "OnMouseDown" : "OnMouseUp", down ? OnMouseDown : OnMouseUp, ButtonOf(mouse->button()), shift,
             at.x(), at.y());
        if (life.expired())
            return true;
        if (!down && clickOnMouse_ && OnClick && mouse->button() == Qt::LeftButton && target == self_ &&
            self_->rect().contains(at)) {
            // The click is this control's: the widget leaves the release unaccepted, and Qt would
            // hand it on to the parent, whose own OnClick would run for the same click.
            Fire("OnClick", OnClick);
            event->accept();
            return true;
        }
        return !down && HandlePaste(target, event);
    }
    case QEvent::Resize:
        if (target == self_)
            Fire("OnResize", OnResize);
        return false;
    case QEvent::Enter:
    case QEvent::Leave:
        if (target == self_)
            Fire(event->type() == QEvent::Enter ? "OnMouseEnter" : "OnMouseLeave",
                 event->type() == QEvent::Enter ? OnMouseEnter : OnMouseLeave);
        return false;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        Fire("OnMouseMove", OnMouseMove, ShiftOf(mouse->modifiers(), mouse->buttons()), at.x(), at.y());
        return false;
    }
    default: return false;
    }
}
