// Types into the settings pages of the real main window on a real X display, driven by xdotool as a
// user's keyboard and mouse: Shift+F1 as the first key, a double click on the picture, the strip
// button, Tab through every page, plain keys, dead keys, Compose, paste, page switches and a window
// resize. Prints one line per check ("ok ..." or "FAIL ...") and exits 0 when every check held.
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
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "ui/controls/corva_string_grid.h"
#include "toolkit/list_view.h"
#include "ui/main/corva_form.h"
#include "walk_hub.h"
#include "x_window_tools.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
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
}

// Tab alone, from each page's first field, reaches every control of the page a user can work.
void TabThroughEveryPage(TCorvaForm& form)
{
    const auto takesTab = [](const QWidget* w) {
        return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
    };
    std::set<QWidget*> focused;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) { focused.insert(now); });
    std::string missed;
    for (TGroupBox* page : form.ConfigPages()) {
        form.Corva->ShowHideConfigGroupBox(page, true);
        WaitFor([&] { return page->Widget()->isVisible(); });
        std::vector<QWidget*> stops;
        for (QWidget* child : page->Widget()->findChildren<QWidget*>())
            if (takesTab(child))
                stops.push_back(child);
        if (stops.empty())
            continue;
        int windowStops = 0;
        for (QWidget* child : form.Widget()->findChildren<QWidget*>())
            windowStops += takesTab(child) ? 1 : 0;
        stops.front()->setFocus(Qt::TabFocusReason);
        WaitFor([&] { return QApplication::focusWidget() == stops.front(); });
        focused.clear();
        XdoTool({"key", "--clearmodifiers", "--delay", "15", "--repeat", QString::number(windowStops + 2), "Tab"});
        // Tab stops at one button of a group of radio buttons; the arrows choose among them.
        const auto reached = [&](QWidget* stop) {
            if (focused.count(stop))
                return true;
            auto* radio = qobject_cast<QRadioButton*>(stop);
            if (!radio || !radio->autoExclusive())
                return false;
            for (QRadioButton* sibling : radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
                if (focused.count(sibling))
                    return true;
            return false;
        };
        // The last keys may still be on their way when xdotool ends: wait for them, within a bound.
        const auto allReached = [&] {
            return std::all_of(stops.begin() + 1, stops.end(), [&](QWidget* stop) { return reached(stop); });
        };
        WaitFor(allReached);
        for (QWidget* stop : stops)
            if (stop != stops.front() && !reached(stop))
                missed += " " + page->Name() + "." + stop->objectName().toStdString();
    }
    QObject::disconnect(watch);
    Check(missed.empty(), "Tab reaches every control of every page", missed);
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
    const std::vector<std::string> unexpected = dialogs->UnexpectedCalls();
    Check(unexpected.empty(), "no other box showed", unexpected.empty() ? "" : unexpected.front());
    return qvtest::WalkFailures() == 0 ? 0 : 1;
}
