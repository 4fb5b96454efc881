// Types into the settings pages of the real main window on a real X display, driven by xdotool as a
// user's keyboard and mouse: Shift+F1 as the first key, a double click on the picture, the strip
// button, Tab and Shift+Tab through every page reached by key, plain keys, dead keys, Compose,
// paste, page switches, a window resize, and Tab through the security log and the player and Esc out
// of them. Prints one line per check ("ok ..." or "FAIL ...") and exits 0 when every check held.
//   qvhelper_typing_under_x
// Runs on $DISPLAY with the xcb platform; the data folder is $QUORVANE_DATA_DIR, where Ok writes
// Quorvane.ini. Configure and Ok are clicked as a user clicks them; the pane's pages are switched
// here through the published controls.
#include "engine/corva.h"
#include "engine/instance_slots.h"
#include "platform/folders.h"
#include "store/event_database.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/group_box.h"
#include "toolkit/header_button.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "toolkit/timer.h"
#include "ui/controls/corva_string_grid.h"
#include "toolkit/list_view.h"
#include "ui/main/corva_form.h"
#include "walk_hub.h"
#include "x_window_tools.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

void Check(bool held, const std::string& what, const std::string& detail = "")
{
    qvtest::WalkCheck(held, what, detail);
}

// Lets the window's events flow until the condition holds; the deadline only bounds a failure.
bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 20000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Runs xdotool and waits for it with the window's events flowing.
bool XdoTool(const QStringList& args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!WaitFor([&] { return tool.state() == QProcess::NotRunning; }))
        return false;
    const bool done = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (!done)
        std::printf("xdotool %s: %s\n", args.join(' ').toLocal8Bit().constData(),
                    tool.readAllStandardError().constData());
    return done;
}

void Click(TControl* control)
{
    qvtest::ClickOnWidget(control->Widget());
}

void Keys(const QStringList& keys)
{
    XdoTool(QStringList{"key", "--clearmodifiers"} + keys);
}

void Type(const QString& text)
{
    XdoTool({"type", text});
}

// Shows the configuration pane on the page holding the control, as the engine's page buttons will.
void ShowPageOf(TCorvaForm& form, TControl* control)
{
    form.GridPanel->SetVisible(false);
    form.ControlPanel->SetVisible(false);
    form.ConfigPanel->SetVisible(true);
    for (TGroupBox* page : form.ConfigPages())
        page->SetVisible(page->Widget()->isAncestorOf(control->Widget()));
    WaitFor([&] { return control->Widget()->isVisible(); });
}

// Makes a field and the boxes holding it take input, as the page's own switch does.
void Enable(TControl* control)
{
    for (TControl* c = control; c; c = c->Parent())
        if (!c->Enabled())
            c->SetEnabled(true);
}

// A hint shown where the pointer rested would take the next click meant for the field below it.
class TNoHints : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::ToolTip; }
};

bool TextIs(TEdit* edit, const std::string& text)
{
    return WaitFor([&] { return edit->Text() == text; });
}

// The controls' names, a class's for one without a name.
std::string Names(const std::vector<QWidget*>& widgets)
{
    std::string names;
    for (const QWidget* widget : widgets)
        names += " " + (widget->objectName().isEmpty() ? std::string(widget->metaObject()->className())
                                                       : widget->objectName().toStdString());
    return names;
}

// Types into a field through every route a user has: keys, a dead key, Compose, paste by
// Shift+Insert; each route between two plain letters.
void TypeEveryWay(const QString& pasted)
{
    Type("a");
    Keys({"dead_acute", "e"});
    Type("b");
    Keys({"Multi_key", "apostrophe", "e"});
    Type("c");
    QApplication::clipboard()->setText(pasted);
    Keys({"shift+Insert"});
    Type("d");
}

// The first keys and clicks of the session: Shift+F1 before any other key, a double click on the
// picture with 100 ms between the clicks, and the title bar's strip button.
void WindowByUser(TCorvaForm& form)
{
    TCorvaForm::TCorva& engine = *form.Corva;
    // The keys go where the pointer is when no window manager gives the focus.
    qvtest::MoveTo(form.TitleLabel->Widget()->mapToGlobal(form.TitleLabel->Widget()->rect().center()));
    Keys({"shift+F1"});
    Check(WaitFor([&] { return engine.ContextHelp; }), "the first Shift+F1 turns context help on");
    Keys({"shift+F1"});
    Check(WaitFor([&] { return !engine.ContextHelp; }), "the second Shift+F1 turns it off");

    QWidget* display = form.StringGrid->Widget();
    const auto doubleClick = [&] {
        qvtest::MoveTo(display->mapToGlobal(display->rect().center()));
        XdoTool({"click", "--repeat", "2", "--delay", "100", "1"});
    };
    doubleClick();
    Check(WaitFor([&] { return engine.ThumbnailMode; }), "a double click 100 ms apart shrinks to the thumbnail");
    qvtest::SettleX();
    doubleClick();
    Check(WaitFor([&] { return !engine.ThumbnailMode; }), "a second double click leaves the thumbnail");
    qvtest::SettleX();
    if (form.Widget()->isMaximized()) {
        doubleClick();
        WaitFor([&] { return !form.Widget()->isMaximized(); });
        qvtest::SettleX();
    }
    form.Widget()->move(0, 0);
    form.Widget()->resize(800, 600);
    qvtest::SettleX();

    Click(form.SysStripButton);
    Check(WaitFor([&] { return engine.Stripped && form.ToolBarPanel->Widget()->isVisible(); }),
          "a click on the strip button strips the window");
    qvtest::SettleX();
    Click(form.SysStripButton);
    Check(WaitFor([&] { return !engine.Stripped && form.ControlPanel->Widget()->isVisible(); }),
          "a second click puts the control column back");
    qvtest::SettleX();

    // Tab and Space from the strip button work the button beside it, Minimise: the title bar's
    // spare copies of its buttons lie out of sight beyond its end, and the first of them, Exit,
    // took the focus there. (A click leaves the focus where it was: these buttons take it by key.)
    form.SysStripButton->Widget()->setFocus(Qt::TabFocusReason);
    WaitFor([&] { return QApplication::focusWidget() == form.SysStripButton->Widget(); });
    Keys({"Tab"});
    WaitFor([&] { return QApplication::focusWidget() != form.SysStripButton->Widget(); });
    QWidget* next = QApplication::focusWidget();
    Keys({"space"});
    Check(next == form.SysMinButton->Widget() && WaitFor([&] { return form.Widget()->isMinimized(); }) &&
              !ApplicationTerminated(),
          "Tab and Space from the strip button minimise the window", next ? Names({next}) : "no focus");
    form.Widget()->showNormal();
    WaitFor([&] { return !form.Widget()->isMinimized() && form.Widget()->windowHandle()->isExposed(); });
    qvtest::SettleX();
}

// The page list's groups slide open on a timer; keys wait until the group stands open.
bool LookoutTimerRuns(TCorvaForm& form)
{
    return form.LookoutTimer->Enabled();
}

// Where a control is a tab stop: a composite control's part (a date picker's field) counts for it.
bool TakesTab(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

// A user sees the control: some of it shows in the window. A scroll box shows itself through its
// contents.
bool InSight(const QWidget* widget)
{
    if (const auto* box = qobject_cast<const QScrollArea*>(widget); box && box->widget())
        widget = box->widget();
    return widget->isVisible() && !widget->visibleRegion().isEmpty();
}

// The focus as the keys move it: each control it comes to, in order, and the ones that had it out of
// the user's sight. A control is judged as it gives the focus up: a scroll box brings the one it
// holds into sight just after the focus came to it.
class TFocusTrail : public QObject
{
public:
    TFocusTrail()
    {
        watch_ = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget* old, QWidget* now) {
            // One the page hid (a sub-page's button) gives the focus up unseen by its nature.
            if (old && old->isVisible() && !InSight(old))
                unseen.push_back(old);
            if (now)
                reached.push_back(now);
        });
        qApp->installEventFilter(this);
    }
    ~TFocusTrail() override { QObject::disconnect(watch_); }
    TFocusTrail(const TFocusTrail&) = delete;
    TFocusTrail& operator=(const TFocusTrail&) = delete;

    // Presses Tab (or Shift+Tab) count times and waits until the window has had each key: a date
    // field's Tab goes to its next part and leaves the focus where it is.
    bool Press(int count, bool backwards)
    {
        const int before = tabs_;
        XdoTool({"key", "--clearmodifiers", "--delay", "15", "--repeat", QString::number(count),
                 backwards ? "shift+Tab" : "Tab"});
        return WaitFor([&] { return tabs_ >= before + count; });
    }

    // Counts the tab keys as the window gets them from the X server, before any control handles one.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            tabs_ += key == Qt::Key_Tab || key == Qt::Key_Backtab ? 1 : 0;
        }
        return false;
    }

    // Presses Tab or Shift+Tab, step keys at a time, until the focus came to a control the test
    // names (with steps of one, it stays there); false when it did not within the keys a round of
    // the window takes.
    bool PressUntil(bool backwards, const std::function<bool(QWidget*)>& arrived, int step = 1)
    {
        const size_t from = reached.size();
        for (int pressed = 0; pressed < 200; pressed += step) {
            if (!Press(step, backwards))
                return false;
            for (size_t i = from; i < reached.size(); ++i)
                if (arrived(reached[i]))
                    return true;
        }
        return false;
    }

    std::vector<QWidget*> reached;
    std::vector<QWidget*> unseen;

private:
    QMetaObject::Connection watch_;
    int tabs_ = 0;
};

// The child of container that holds widget (widget itself when it is one).
QWidget* HolderIn(const QWidget* container, QWidget* widget)
{
    while (widget && widget->parentWidget() != container)
        widget = widget->parentWidget();
    return widget;
}

// The controls in the order Tab reached them go as they lie on the screen, container by container:
// of two controls reached one after the other, the children of their nearest common container that
// hold them lie in order, the second beside the first on its right or below it (a container comes
// before its own controls), and a container's controls come together, the walk never going back
// into one it has left. Two columns of groups thus go down the left group and then down the right
// one. "" when they do, else the first two controls that do not ("A then B"), with the containers
// compared or gone back into when those are not the controls themselves.
std::string OutOfScreenOrder(const std::vector<QWidget*>& reached)
{
    std::set<const QWidget*> left;
    for (size_t i = 1; i < reached.size(); ++i) {
        QWidget* before = reached[i - 1];
        QWidget* now = reached[i];
        const std::string pair = " " + Names({before}).substr(1) + " then" + Names({now});
        const QWidget* common = before;
        while (common && common != now && !common->isAncestorOf(now))
            common = common->parentWidget();
        for (QWidget* w = before; w && w != common; w = w->parentWidget())
            left.insert(w);
        for (QWidget* w = now; w && w != common; w = w->parentWidget())
            if (left.count(w))
                return pair + " (back into" + Names({w}) + ")";
        if (common == now)
            return pair + " (a container after its own control)";
        if (common == before)
            continue;
        QWidget* first = HolderIn(common, before);
        QWidget* second = HolderIn(common, now);
        const QRect a = first->geometry();
        const QRect b = second->geometry();
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        if (sameRow ? b.left() < a.right() : b.top() < a.bottom())
            return pair + (first == before && second == now ? "" : " (" + Names({first, second}).substr(1) + ")");
    }
    return {};
}

// The settings pane as a keyboard-only user works it: each page reached through the page list (a
// closed group opened with Space on its header, the page shown with Space on its button; the IP
// camera page with Space on the camera page's button), Tab down the list and through the page to
// the Ok row, Open to Ok, and Shift+Tab back the same way. No control takes the focus out of sight,
// and every control of the page a user can work is reached. (The microphone's page button opens
// nothing, the system page's is hidden, and the MMS page's is disabled until a gateway sends
// pictures.)
void TabThroughEveryPage(TCorvaForm& form)
{
    TCorvaForm::TCorva& engine = *form.Corva;
    QWidget* list = form.ConfigButtonsPanel->Widget();
    QWidget* row = form.ConfigActionsPanel->Widget();
    QWidget* ok = form.AcceptConfigButton->Widget();
    const auto inList = [&](QWidget* w) { return list->isAncestorOf(w); };
    struct Entry
    {
        THeaderButton* header;
        TControl* button;
        TControl* from;  // a sub-page's button on its page; nullptr for the list's own
    };
    const std::vector<Entry> entries = {
        {form.StatusButton, form.ConfigStatusButton, nullptr},
        {form.OtherButton, form.ConfigOtherButton, nullptr},
        {form.OtherButton, form.ConfigInternetButton, nullptr},
        {form.SensorButton, form.ConfigCameraButton, nullptr},
        {form.SensorButton, form.ConfigCameraButton3, form.ConfigCameraButton},
        {form.SensorButton, form.ConfigInputsButton, nullptr},
        {form.SensorButton, form.ConfigKeyPadButton, nullptr},
        {form.SensorButton, form.ConfigSwipeCardButton, nullptr},
        {form.ModulesButton, form.ConfigSchedulerButton, nullptr},
        {form.ModulesButton, form.ConfigRecordButton, nullptr},
        {form.ModulesButton, form.ConfigRemoteControlButton, nullptr},
        {form.ModulesButton, form.ConfigWebServerButton, nullptr},
        {form.ActionsButton, form.ConfigImagesButton, nullptr},
        {form.ActionsButton, form.ConfigUploadButton, nullptr},
        {form.ActionsButton, form.ConfigRunButton, nullptr},
        {form.ActionsButton, form.ConfigEmailButton, nullptr},
        {form.ActionsButton, form.ConfigSMSButton, nullptr},
        {form.ActionsButton, form.ConfigOutputsButton, nullptr},
    };
    // The walk starts where a user's click on the first header leaves the focus.
    Click(form.StatusButton);
    WaitFor([&] { return QApplication::focusWidget() == form.StatusButton->Widget(); });
    TFocusTrail trail;
    std::string unreached, missed, disorder, pageOrder, rows, returns;
    for (const Entry& entry : entries) {
        TControl* page = engine.ConfigPageOf(entry.button);
        const std::string name = page->Name();
        QWidget* button = entry.button->Widget();
        const auto shown = [&] { return page->Widget()->isVisible() && !LookoutTimerRuns(form); };
        // To the button: Tab through the list (and the page holding a sub-page's button), Space
        // on a closed group's header.
        bool there = true;
        if (!entry.from) {
            there = trail.PressUntil(false, [&](QWidget* w) {
                return w == button || (w == entry.header->Widget() && !InSight(button));
            });
            if (there && QApplication::focusWidget() != button) {
                Keys({"space"});
                there = WaitFor([&] { return InSight(button) && !LookoutTimerRuns(form); }) &&
                        trail.PressUntil(false, [&](QWidget* w) { return w == button; });
            }
        } else {
            there = trail.PressUntil(false, [&](QWidget* w) { return w == button; });
        }
        if (there) {
            Keys({"space"});
            there = WaitFor(shown);
        }
        if (!there) {
            unreached += " " + name;
            continue;
        }
        // A sub-page's button went with its page: back to the list first.
        if (!inList(QApplication::focusWidget()))
            trail.PressUntil(true, inList);
        // Down the list, through the page to the Ok row's end, and back.
        const size_t start = trail.reached.size();
        trail.PressUntil(false, [&](QWidget* w) { return w == ok; }, 8);
        const size_t turn = trail.reached.size();
        trail.PressUntil(true, inList, 8);
        const auto at = [&](size_t i) { return trail.reached.begin() + static_cast<long>(i); };
        const std::vector<QWidget*> forth(at(start), at(turn));
        const std::vector<QWidget*> back(at(turn), trail.reached.end());
        // The page's part of the way forth: after the list, up to Ok.
        auto first = std::find_if(forth.rbegin(), forth.rend(), inList).base();
        auto last = std::find(first, forth.end(), ok);
        std::vector<QWidget*> through(first, last == forth.end() ? last : last + 1);
        std::vector<QWidget*> onPage, onRow;
        for (QWidget* w : through)
            (page->Widget()->isAncestorOf(w) ? onPage : onRow).push_back(w);
        // Every control of the page a user can work; one of a group of radio buttons stands for
        // the group, whose arrows choose among them.
        for (QWidget* stop : page->Widget()->findChildren<QWidget*>()) {
            if (!TakesTab(stop) || std::find(onPage.begin(), onPage.end(), stop) != onPage.end())
                continue;
            auto* radio = qobject_cast<QRadioButton*>(stop);
            const bool sibling = radio && radio->autoExclusive() &&
                                 std::any_of(onPage.begin(), onPage.end(), [&](QWidget* w) {
                                     return qobject_cast<QRadioButton*>(w) && w->parentWidget() == radio->parentWidget();
                                 });
            if (!sibling)
                missed += " " + name + "." + stop->objectName().toStdString();
        }
        // The list's part goes down it, and the page's part as the page lies.
        if (const std::string out = OutOfScreenOrder({forth.begin(), first}); !out.empty())
            disorder += " " + name + ":" + out;
        if (const std::string out = OutOfScreenOrder(onPage); !out.empty())
            pageOrder += " " + name + ":" + out;
        const std::vector<QWidget*> okRow = {form.SelectConfigButton->Widget(), form.SaveConfigButton->Widget(),
                                             form.CancelConfigButton->Widget(), form.ApplyConfigButton->Widget(), ok};
        std::vector<QWidget*> rowReached;
        for (QWidget* w : onRow)
            if (row->isAncestorOf(w))
                rowReached.push_back(w);
        if (rowReached != okRow)
            rows += " " + name + ":" + Names(onRow);
        // Shift+Tab from Ok goes back over the same controls to the list (the keys forth may have
        // gone on past Ok).
        auto fromOk = std::find(back.begin(), back.end(), ok);
        std::vector<QWidget*> again;
        if (fromOk == back.end()) {
            again.push_back(ok);
            fromOk = back.begin();
        }
        again.insert(again.end(), fromOk, std::find_if(fromOk, back.end(), inList));
        std::reverse(again.begin(), again.end());
        if (again != through)
            returns += " " + name + ": forth" + Names(through) + " back" + Names(again);
    }
    Check(unreached.empty(), "the page list reaches every page by Tab and Space", unreached);
    Check(missed.empty(), "Tab reaches every control of every page", missed);
    Check(disorder.empty(), "Tab goes down the page list", disorder);
    Check(pageOrder.empty(), "Tab goes through each page as it lies on the screen", pageOrder);
    Check(rows.empty(), "Tab goes from each page along the Ok row from Open to Ok", rows);
    Check(returns.empty(), "Shift+Tab goes back from Ok to the page list the same way", returns);
    Check(trail.unseen.empty(), "no control takes the focus out of sight", Names(trail.unseen));
}

// A pane of the display as a keyboard-only user goes through it: Tab until the focus comes into the
// pane from outside it, at its first control, and on until the focus leaves it; the controls it
// took there, in order. Where the pane has a strip that Space opens (the security log's filter
// options), Tab goes to the strip first and Space opens it.
std::vector<QWidget*> TabThroughPane(TControl* pane, TControl* strip, TControl* opened)
{
    TFocusTrail trail;
    const auto inPane = [&](QWidget* w) { return pane->Widget()->isAncestorOf(w); };
    if (strip) {
        trail.PressUntil(false, [&](QWidget* w) { return w == strip->Widget(); });
        Keys({"space"});
        WaitFor([&] { return opened->Widget()->isVisible(); });
    }
    if (QApplication::focusWidget() && inPane(QApplication::focusWidget()))
        trail.PressUntil(false, [&](QWidget* w) { return !inPane(w); }, 8);
    const size_t from = trail.reached.size();
    trail.PressUntil(false, inPane, 8);
    const auto first = std::find_if(trail.reached.begin() + static_cast<long>(from), trail.reached.end(), inPane);
    if (first == trail.reached.end())
        return {};
    const size_t start = static_cast<size_t>(first - trail.reached.begin());
    trail.PressUntil(false, [&](QWidget* w) { return !inPane(w); }, 8);
    const auto begin = trail.reached.begin() + static_cast<long>(start);
    return {begin, std::find_if_not(begin, trail.reached.end(), inPane)};
}

// The scheduler's seven day boxes as the X server shows them: each caption's dark pixels lie above
// its box, so a user tells the days apart.
void DayCaptionsShow(TCorvaForm& form)
{
    ShowPageOf(form, form.MondayEnablePanel);
    qvtest::SettleX();
    std::string blank;
    for (TPanel* day : {form.MondayEnablePanel, form.TuesdayEnablePanel, form.WednesdayEnablePanel,
                        form.ThursdayEnablePanel, form.FridayEnablePanel, form.SaturdayEnablePanel,
                        form.SundayEnablePanel}) {
        QWidget* panel = day->Widget();
        int above = panel->height();
        for (QObject* child : panel->children())
            if (auto* box = qobject_cast<QWidget*>(child); box && box->isVisible())
                above = std::min(above, box->geometry().top());
        const QPoint at = panel->mapToGlobal(QPoint(0, 0));
        const QImage seen = panel->screen()->grabWindow(0, at.x(), at.y(), panel->width(), above).toImage();
        int dark = 0;
        for (int y = 1; y < seen.height() - 1; ++y)
            for (int x = 1; x < seen.width() - 1; ++x)
                dark += qGray(seen.pixel(x, y)) < 96 ? 1 : 0;
        if (dark < 10)
            blank += " " + day->Name();
    }
    Check(blank.empty(), "the scheduler's day boxes show their captions on the screen", blank);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs* dialogs = scripted.get();
    TScopedDialogs scope(std::move(scripted));

    auto hub = qvtest::WalkHub(false);
    TCorvaForm form(std::move(hub), nullptr);
    TCorvaForm::TCorva& engine = *form.Corva;
    app.installEventFilter(new TNoHints(&app));
    engine.IniFile = DataFolder() + "Quorvane.ini";
    engine.WriteConfigurationToPanel();
    form.Show();
    form.Widget()->move(0, 0);
    form.Widget()->resize(800, 600);
    Check(WaitFor([&] { return form.Widget()->windowHandle()->isExposed(); }), "the window shows");
    WindowByUser(form);
    // Configuration mode as the user enters it: Configure clicked (no password is set).
    Click(form.ConfigButton);
    Check(WaitFor([&] { return form.ConfigPanel->Visible(); }), "Configure opens the settings pane");
    TabThroughEveryPage(form);
    DayCaptionsShow(form);

    // A password field masks from the first key of the first click into the window (without a
    // window manager, the click is what makes the window active).
    ShowPageOf(form, form.EmailPasswordEdit);
    Enable(form.EmailPasswordEdit);
    Click(form.EmailPasswordEdit);
    Type("s");
    Check(TextIs(form.EmailPasswordEdit, "s"), "the first key replaces the password placeholder",
          form.EmailPasswordEdit->Text());
    Check(form.EmailPasswordEdit->PasswordChar() == '*' &&
              static_cast<QLineEdit*>(form.EmailPasswordEdit->Widget())->echoMode() == QLineEdit::Password,
          "the password is masked from the first key");

    // No route brings an accented character into the digits-only port.
    ShowPageOf(form, form.EmailServerPortEdit);
    Enable(form.EmailServerPortEdit);
    form.EmailServerPortEdit->SetText("");
    Click(form.EmailServerPortEdit);
    TypeEveryWay(QString::fromUtf8("8\xC3\xA9 9"));
    Type("25");
    Check(TextIs(form.EmailServerPortEdit, "8925"), "the port field refuses every accented character",
          form.EmailServerPortEdit->Text());
    // Tab leaves the digits-only port as any field: Shift+Tab 9 Tab 8 types the 9 into the server
    // field before it and the 8 over the port (Tab selects a field's text). The filter took the
    // tab for a character it refused, and the focus stayed: the port read "892598".
    const std::string server = form.EmailServerEdit->Text();
    Keys({"shift+Tab", "9", "Tab", "8"});
    Check(TextIs(form.EmailServerEdit, "9") && TextIs(form.EmailServerPortEdit, "8") &&
              QApplication::focusWidget() == form.EmailServerPortEdit->Widget(),
          "keys after Tab and Shift+Tab in the port go to the field that has the focus",
          form.EmailServerEdit->Text() + " / " + form.EmailServerPortEdit->Text());
    form.EmailServerEdit->SetText(server);

    // A receiver's address typed, then the page left and shown again, then the window resized.
    ShowPageOf(form, form.EmailReceiverNameEdit);
    Enable(form.EmailReceiverNameEdit);
    Click(form.EmailReceiverNameEdit);
    Type("Office");
    Click(form.AddEmailReceiverButton);
    Check(WaitFor([&] { return form.EmailReceiverListView->Count() == 1; }), "a receiver is added",
          form.EmailReceiverNameEdit->Text());
    // Every route brings accented text into a plain field (the receiver's address).
    Click(form.EmailReceiverEdit);
    TypeEveryWay(QString::fromUtf8("8\xC3\xA9 9"));
    Check(TextIs(form.EmailReceiverEdit, "a\xC3\xA9" "b\xC3\xA9" "c8\xC3\xA9 9d"),
          "dead keys, Compose and paste all type into a plain field", form.EmailReceiverEdit->Text());
    form.EmailReceiverEdit->SetText("");
    Type("me@example.org");
    Check(TextIs(form.EmailReceiverEdit, "me@example.org"), "the address is typed", form.EmailReceiverEdit->Text());
    ShowPageOf(form, form.KeyPadCodeEdit);
    ShowPageOf(form, form.EmailReceiverEdit);
    Check(TextIs(form.EmailReceiverEdit, "me@example.org"), "the address survives a page switch",
          form.EmailReceiverEdit->Text());
    const QSize before = form.Widget()->size();
    XdoTool({"windowsize", QString::number(form.Widget()->winId()), "900", "680"});
    Check(WaitFor([&] { return form.Widget()->size() != before; }), "the window is resized");
    Check(TextIs(form.EmailReceiverEdit, "me@example.org"), "the address survives a resize",
          form.EmailReceiverEdit->Text());

    // Three accented characters are no six-character key pad code.
    ShowPageOf(form, form.KeyPadCodeEdit);
    Enable(form.KeyPadCodeEdit);
    Enable(form.AddKeyPadCodeButton);
    form.KeyPadCodeEdit->SetText("");
    Click(form.KeyPadCodeEdit);
    for (int i = 0; i < 3; ++i)
        Keys({"dead_acute", "e"});
    Type("1");  // seen after the three, so they were seen and dropped
    Check(TextIs(form.KeyPadCodeEdit, "1"), "no accented character reaches the key pad code",
          form.KeyPadCodeEdit->Text());
    dialogs->ExpectMessageBox(idOk, "Key Pad code must be exactly 6 characters long");
    Click(form.AddKeyPadCodeButton);
    Check(WaitFor([&] { return dialogs->Pending() == 0; }) && form.KeyPadCodeList->Count() == 0,
          "\"\xC3\xA9\xC3\xA9\xC3\xA9\" is refused as a key pad code", form.KeyPadCodeEdit->Text());

    // Ok reads the pages and writes the file, and the pane closes.
    ShowPageOf(form, form.EmailReceiverEdit);
    Click(form.AcceptConfigButton);
    Check(WaitFor([&] { return !form.ConfigPanel->Visible(); }), "Ok closes the settings pane");
    std::ifstream saved(engine.IniFile);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    Check(text.find("=me@example.org") != std::string::npos, "Ok saves the configuration with the typed address",
          engine.IniFile);
    // Esc leaves the security log and the player, each opened by a click, as their status lines
    // say: it went to the button that opened the pane, which the pane disables.
    // On the way, Tab goes through each pane as it lies on the screen, the security log's filter
    // options opened (its "Image Files Exist", on the options' first row, came after the fourth).
    struct Pane
    {
        const char* what;
        TControl* opener;
        bool TCorvaForm::TCorva::*mode;
        TControl* panel;
        TControl* strip;   // opens a part of the pane by Space; nullptr for none
        TControl* opened;  // that part, whose controls Tab must reach
    } panes[] = {{"the security log", form.AlertHistoryButton, &TCorvaForm::TCorva::SecurityLogMode,
                  form.EventLogPanel, form.ShowHideEventsFilterTitleBar, form.EventFilterOptionsPanel},
                 {"the player", form.PlayButton, &TCorvaForm::TCorva::PlayerMode, form.PlayerPanel, nullptr,
                  form.PlayerSelectPanel}};
    for (const Pane& pane : panes) {
        Click(pane.opener);
        const bool open = WaitFor([&] { return engine.*pane.mode; });
        qvtest::SettleX();
        const std::vector<QWidget*> through = TabThroughPane(pane.panel, pane.strip, pane.opened);
        const bool reached = std::any_of(through.begin(), through.end(), [&](QWidget* w) {
            return pane.opened->Widget()->isAncestorOf(w);
        });
        const std::string out = OutOfScreenOrder(through);
        Check(reached && out.empty(), std::string("Tab goes through ") + pane.what + " as it lies on the screen",
              (reached ? "" : " none of " + pane.opened->Name() + " reached;") + out);
        Keys({"Escape"});
        Check(open && WaitFor([&] { return !(engine.*pane.mode); }), std::string("Esc leaves ") + pane.what);
    }
    const std::vector<std::string> unexpected = dialogs->UnexpectedCalls();
    Check(unexpected.empty(), "no other box showed", unexpected.empty() ? "" : unexpected.front());
    return qvtest::WalkFailures() == 0 ? 0 : 1;
}
