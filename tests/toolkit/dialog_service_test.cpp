/*
 * Tests the dialog service with a scripted double that answers from a queue, and with the Qt
 * implementation that opens real dialogs. A test queues the expected calls, installs the double
 * for a scope with TScopedDialogs, and the code under test reaches it through Dialogs(). The
 * double records what it was asked, so the test can then compare texts, unused answers and calls
 * that nobody expected. Calls from a worker thread are cancelled by both implementations. The file
 * dialog test blocks in a real modal dialog, and a timer started beforehand plays the user.
 */
#include "toolkit/dialog_service.h"
#include "toolkit/qt_dialogs.h"

#include "test_support.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// What every test that installs the double does at its end.
void ExpectNoUnexpectedBoxes(const TScriptedDialogs& dialogs)
{
    // The double answers an unexpected call with a cancel and lets the test go on, so the failure
    // is raised only here. ADD_FAILURE does not return, so every such call gets reported.
    for (const std::string& call : dialogs.UnexpectedCalls())
        ADD_FAILURE() << "unexpected dialog: " << call;
}

} // namespace

TEST(ScriptedDialogs, AnswersInScriptOrderThroughTheInstalledService)
{
    auto owned = std::make_unique<TScriptedDialogs>();
    // The reference is taken before the pointer is moved into the scope. The move leaves the
    // object where it is, so the reference stays good for as long as the scope holds the double.
    TScriptedDialogs& script = *owned;
    // The last text of an expectation needs only to occur in the call: "Delete" matches "Delete
    // all events?" and "Name" matches "Name:". For the input box and the file dialog the text
    // before it is the answer handed back.
    script.ExpectMessageBox(idYes, "Delete")
        .ExpectInputBox(true, "Front door", "Name")
        .ExpectOpenFile(true, "/tmp/a.ini")
        .ExpectChooseFolder(false);
    TScopedDialogs installed(std::move(owned));

    EXPECT_EQ(Dialogs().MessageBox("Delete all events?", "Quorvane", TMsgIcon::Question, TMsgButtons::YesNo), idYes);
    std::string value = "old";
    EXPECT_TRUE(Dialogs().InputBox("Camera", "Name:", value));
    EXPECT_EQ(value, "Front door");
    // Execute() is not given a service; that the scripted path arrives in FileName shows that it
    // asks the installed one.
    TOpenDialog open;
    open.Title = "Open Configuration";
    open.Filter = "Configuration|*.ini";
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName, "/tmp/a.ini");
    std::string folder = "/home/";
    // A declined dialog must leave the caller's variable as it was.
    EXPECT_FALSE(Dialogs().ChooseFolder("Image Folder", folder));
    EXPECT_EQ(folder, "/home/");

    // Calls are kept in the order they were made, so index 2 is the open dialog, which records its
    // title as Text.
    const auto calls = script.Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Caption, "Quorvane");
    EXPECT_EQ(calls[0].Icon, TMsgIcon::Question);
    EXPECT_EQ(calls[0].Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(calls[2].Text, "Open Configuration");
    EXPECT_EQ(script.Pending(), 0u);
    ExpectNoUnexpectedBoxes(script);
}

TEST(ScriptedDialogs, UnexpectedCallsAreRecordedAndCancelled)
{
    struct Case
    {
        const char* name;
        void (*arrange)(TScriptedDialogs&);
    };
    // Three ways to miss the script: an empty queue, a next entry for another kind of dialog, and
    // a right kind whose text is not found in the call.
    const Case cases[] = {
        {"nothing scripted", [](TScriptedDialogs&) {}},
        {"other kind scripted", [](TScriptedDialogs& d) { d.ExpectInputBox(true, "x"); }},
        {"text does not match", [](TScriptedDialogs& d) { d.ExpectMessageBox(idOk, "Camera"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedDialogs script;
        c.arrange(script);
        // The cancel comes back even though this box offers only an Ok button, so callers can see
        // a result that no button of theirs gives.
        EXPECT_EQ(script.MessageBox("Disk full", "Error", TMsgIcon::Error, TMsgButtons::Ok), idCancel);
        ASSERT_EQ(script.UnexpectedCalls().size(), 1u);
        EXPECT_NE(script.UnexpectedCalls()[0].find("Disk full"), std::string::npos);
    }
}

TEST(ScriptedDialogs, AnUnexpectedBoxFailsTheTest)
{
    TScriptedDialogs script;
    script.MessageBox("Surprise", "Quorvane", TMsgIcon::Warning, TMsgButtons::Ok);
    // The macro catches the failure raised inside it and passes only if there is exactly one,
    // non-fatal, with "Surprise" in its message.
    EXPECT_NONFATAL_FAILURE(ExpectNoUnexpectedBoxes(script), "Surprise");
}

TEST(ScriptedDialogs, WorkerThreadsNeverGetABoxNorUseTheScript)
{
    TScriptedDialogs script;
    script.ExpectMessageBox(idOk);
    // Both variables start with values other than the expected ones, so a call that did not answer
    // would show. They are read only after the join, when the worker can no longer write them.
    int result = 0;
    bool input = true;
    std::thread worker([&] {
        result = script.MessageBox("from a worker", "", TMsgIcon::None, TMsgButtons::Ok);
        std::string v;
        input = script.InputBox("", "", v);
    });
    worker.join();
    EXPECT_EQ(result, idCancel);
    EXPECT_FALSE(input);
    // The worker's message box matches the queued expectation but must not use it up. Both calls
    // are still recorded, marked as coming from another thread, and do not count as unexpected.
    EXPECT_EQ(script.Pending(), 1u);
    EXPECT_TRUE(script.UnexpectedCalls().empty());
    ASSERT_EQ(script.Calls().size(), 2u);
    EXPECT_TRUE(script.Calls()[0].OtherThread);
}

TEST(QtDialogs, WorkerThreadGetsCancelWithoutABox)
{
    TQtDialogs dialogs;
    int result = 0;
    // The main thread waits in join() and processes no events, so the cancel has to be given on
    // the worker itself; passing the box to the main thread and waiting for it would hang here.
    std::thread worker([&] { result = dialogs.MessageBox("x", "y", TMsgIcon::Error, TMsgButtons::YesNo); });
    worker.join();
    EXPECT_EQ(result, idCancel);
}

// The open and save dialogs show each entry's size, type and date whole, and all of the list's
// columns side by side, the dialog wholly on the work area: Qt's fixed column widths cut them
// ("492...tes", "pla...ent", "18 Dec...:15:13"). Opened from a window at the work area's right
// edge, as the settings pane's Open and Save As are; here and at 200 % on 1920 x 1080.
TEST(QtDialogs, TheFileDialogsShowEachEntrysDetailsWholeOnTheWorkArea)
{
    // A run that is already on such a screen does not ask for another one.
    if (!qvtest::OnChildScreen())
        qvtest::PassesOnScreen({1920, 1080, 2});
    qvtest::TempDir folder;
    // The dialogs keep their column widths and places in the user's Qt settings: each run starts
    // from none and leaves the user's as they were.
    struct TOwnQtSettings
    {
        // QSettings::setPath affects only settings objects created afterwards, so this has to
        // happen before the first dialog is made. Both formats are redirected, whichever one is
        // used.
        explicit TOwnQtSettings(const std::string& path)
        {
            for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
                QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(path));
        }
        // Points both formats back at the user's general configuration folder.
        ~TOwnQtSettings()
        {
            const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
            for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
                QSettings::setPath(format, QSettings::UserScope, user);
        }
    };
    // Destruction runs in reverse order, so the settings paths are put back before the temporary
    // folder they pointed to is removed.
    const qvtest::TempDir home;
    const TOwnQtSettings settings(home.Path());
    // The sizes differ widely so that the size column has short and long texts to show.
    const std::vector<std::pair<std::string, int>> files{{"Quorvane.ini", 40}, {"QuorvaneData.ini", 4920},
                                                         {"Archive.ini", 2500000}};
    for (const auto& [name, bytes] : files)
        std::ofstream(folder.File(name)) << std::string(bytes, 'x');
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    QWidget main;
    // The window hangs over the right edge on purpose. With an area from 0 to 1919 it covers x
    // 1619 to 2018, so a dialog placed by its parent alone could end up partly outside.
    main.setGeometry(area.right() - 300, area.top() + 40, 400, 300);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "Save As" : "Open");
        TQtDialogs dialogs;
        TFileDialogRequest request;
        request.Title = "Select Configuration File";
        request.InitialDir = folder.Path();
        request.Filter = "Configuration Files (*.ini)|*.ini";
        // What does not show whole, once the folder's files are listed: empty when all does.
        const auto cut = [](QFileDialog& dialog, QTreeView& list) {
            std::vector<std::string> found;
            QHeaderView* header = list.header();
            const QModelIndex root = list.rootIndex();
            // Column 0, the name, is left out; the columns after it must each be at least as wide
            // as the view's own size hint for the cell.
            for (int row = 0; row < list.model()->rowCount(root); ++row)
                for (int column = 1; column < header->count(); ++column) {
                    const QModelIndex index = list.model()->index(row, column, root);
                    if (header->sectionSize(column) < list.sizeHintForIndex(index).width())
                        found.push_back(header->model()->headerData(column, Qt::Horizontal).toString().toStdString() +
                                        " \"" + index.data().toString().toStdString() + "\"");
                }
            // Columns may all be wide enough and still not fit side by side, so their sum is
            // compared with the visible width of the list.
            if (header->length() > list.viewport()->width())
                found.push_back("columns " + std::to_string(header->length()) + " wide in a list " +
                                std::to_string(list.viewport()->width()) + " wide");
            // The frame geometry includes the title bar and borders, which must lie on the work
            // area too.
            const QRect frame = dialog.frameGeometry();
            if (!dialog.screen()->availableGeometry().contains(frame))
                found.push_back("dialog at " + std::to_string(frame.x()) + ", " + std::to_string(frame.y()) + " " +
                                std::to_string(frame.width()) + " x " + std::to_string(frame.height()));
            return found;
        };
        // Starts as a failure, so a call that returns without any dialog having opened is
        // reported.
        std::vector<std::string> shown{"no dialog"};
        QElapsedTimer since;
        since.start();
        QTimer user;
        // Each tick looks at the open dialog's detail list: once it lists the folder's files and
        // shows them whole the dialog is cancelled; a dialog that never does is cancelled at
        // the deadline with what it cuts.
        QObject::connect(&user, &QTimer::timeout, [&] {
            // The ticks run inside the dialog's own event loop while the call below blocks. A tick
            // that comes before the dialog is up finds no modal widget and waits for the next.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->setViewMode(QFileDialog::Detail);
            // "treeView" is the object name Qt gives the detail list inside its own file dialog; a
            // native dialog has no such child.
            auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(list, nullptr);
            // Qt's file system model fills in the background, so the row count can be short at
            // first. Measuring before all three files are listed could pass on an empty list.
            if (list->model()->rowCount(list->rootIndex()) != static_cast<int>(files.size()))
                shown = {"the folder's files not listed"};
            else
                shown = cut(*dialog, *list);
            if (shown.empty() || since.elapsed() > 60000)
                dialog->reject();
        });
        // The timer must run before the dialog is opened, as nothing after the call executes until
        // the dialog closes. The cancel makes either call return false.
        user.start(50);
        EXPECT_FALSE(save ? dialogs.SaveFile(request) : dialogs.OpenFile(request));
        for (const std::string& what : shown)
            ADD_FAILURE() << what;
    }
}

TEST(DialogService, ScopedInstallRestoresThePreviousService)
{
    TDialogService* before = &Dialogs();
    {
        TScopedDialogs installed(std::make_unique<TScriptedDialogs>());
        EXPECT_NE(&Dialogs(), before);
    }
    EXPECT_EQ(&Dialogs(), before);
}

TEST(DialogService, CursorGuardRestoresOnEveryPath)
{
    auto owned = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& script = *owned;
    TScopedDialogs installed(std::move(owned));
    try {
        // The guard is destroyed while the exception unwinds the block, before the handler is
        // entered, so the depth is back at 0 without any call to restore it.
        TCursorGuard busy;
        EXPECT_EQ(script.CursorDepth(), 1);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(script.CursorDepth(), 0);
}

TEST(DialogService, FileFiltersBecomeQtNameFilters)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // The input alternates description and patterns, separated by bars. Semicolons between
    // patterns become spaces, and filters are joined by ";;". A description that already ends with
    // its patterns in brackets does not get them twice: "Ini (*.ini)|*.ini" stays "Ini (*.ini)".
    const Case cases[] = {
        {"Text files|*.txt", "Text files (*.txt)"},
        {"Images|*.jpg;*.bmp|All files|*.*", "Images (*.jpg *.bmp);;All files (*.*)"},
        {"Ini (*.ini)|*.ini", "Ini (*.ini)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileFilterToQt(c.in).toStdString(), c.out) << c.in;
}

// A test program starts with a service that fails the running test on a box nobody scripted,
// instead of showing it and waiting for ever.
TEST(DialogService, AnUnscriptedBoxFailsTheTest)
{
    // Nothing is installed by this test, so the call reaches the service the program started with.
    EXPECT_NONFATAL_FAILURE(Dialogs().MessageBox("Delete the camera?", "Quorvane", TMsgIcon::Question, TMsgButtons::YesNo),
                            "unexpected message box");
    std::string value = "old";
    EXPECT_NONFATAL_FAILURE(Dialogs().InputBoxMasked("Password", "Enter the password", value), "unexpected");
    EXPECT_EQ(value, "old");
}

TEST(DialogService, MaskedInputBoxIsScriptedAndMarked)
{
    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& dialogs = *scripted;
    TScopedDialogs scope(std::move(scripted));
    // The same kind of expectation serves masked and plain input boxes; which one was asked for
    // shows only in the recorded call's Masked flag.
    dialogs.ExpectInputBox(true, "s3cret", "password").ExpectInputBox(false, "", "name");
    std::string password;
    EXPECT_TRUE(Dialogs().InputBoxMasked("Unlock", "Enter the password", password));
    EXPECT_EQ(password, "s3cret");
    // The declined entry carries an empty answer, and it must not overwrite the caller's value.
    std::string name = "kept";
    EXPECT_FALSE(Dialogs().InputBox("Camera", "Camera name", name));
    EXPECT_EQ(name, "kept");
    const auto calls = dialogs.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].Masked);
    EXPECT_FALSE(calls[1].Masked);
    EXPECT_TRUE(dialogs.UnexpectedCalls().empty());
}
