#include "toolkit/dialog_service.h"
#include "toolkit/qt_dialogs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// What every test that installs the double does at its end.
void ExpectNoUnexpectedBoxes(const TScriptedDialogs& dialogs)
{
    for (const std::string& call : dialogs.UnexpectedCalls())
        ADD_FAILURE() << "unexpected dialog: " << call;
}

} // namespace

TEST(ScriptedDialogs, AnswersInScriptOrderThroughTheInstalledService)
{
    auto owned = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& script = *owned;
    script.ExpectMessageBox(idYes, "Delete")
        .ExpectInputBox(true, "Front door", "Name")
        .ExpectOpenFile(true, "/tmp/a.ini")
        .ExpectChooseFolder(false);
    TScopedDialogs installed(std::move(owned));

    EXPECT_EQ(Dialogs().MessageBox("Delete all events?", "Quorvane", TMsgIcon::Question, TMsgButtons::YesNo), idYes);
    std::string value = "old";
    EXPECT_TRUE(Dialogs().InputBox("Camera", "Name:", value));
    EXPECT_EQ(value, "Front door");
    TOpenDialog open;
    open.Title = "Open Configuration";
    open.Filter = "Configuration|*.ini";
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName, "/tmp/a.ini");
    std::string folder = "/home/";
    EXPECT_FALSE(Dialogs().ChooseFolder("Image Folder", folder));
    EXPECT_EQ(folder, "/home/");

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
    const Case cases[] = {
        {"nothing scripted", [](TScriptedDialogs&) {}},
        {"other kind scripted", [](TScriptedDialogs& d) { d.ExpectInputBox(true, "x"); }},
        {"text does not match", [](TScriptedDialogs& d) { d.ExpectMessageBox(idOk, "Camera"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedDialogs script;
        c.arrange(script);
        EXPECT_EQ(script.MessageBox("Disk full", "Error", TMsgIcon::Error, TMsgButtons::Ok), idCancel);
        ASSERT_EQ(script.UnexpectedCalls().size(), 1u);
        EXPECT_NE(script.UnexpectedCalls()[0].find("Disk full"), std::string::npos);
    }
}

TEST(ScriptedDialogs, AnUnexpectedBoxFailsTheTest)
{
    TScriptedDialogs script;
    script.MessageBox("Surprise", "Quorvane", TMsgIcon::Warning, TMsgButtons::Ok);
    EXPECT_NONFATAL_FAILURE(ExpectNoUnexpectedBoxes(script), "Surprise");
}

TEST(ScriptedDialogs, WorkerThreadsNeverGetABoxNorUseTheScript)
{
    TScriptedDialogs script;
    script.ExpectMessageBox(idOk);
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
    EXPECT_EQ(script.Pending(), 1u);
    EXPECT_TRUE(script.UnexpectedCalls().empty());
    ASSERT_EQ(script.Calls().size(), 2u);
    EXPECT_TRUE(script.Calls()[0].OtherThread);
}

TEST(QtDialogs, WorkerThreadGetsCancelWithoutABox)
{
    TQtDialogs dialogs;
    int result = 0;
    std::thread worker([&] { result = dialogs.MessageBox("x", "y", TMsgIcon::Error, TMsgButtons::YesNo); });
    worker.join();
    EXPECT_EQ(result, idCancel);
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
    dialogs.ExpectInputBox(true, "s3cret", "password").ExpectInputBox(false, "", "name");
    std::string password;
    EXPECT_TRUE(Dialogs().InputBoxMasked("Unlock", "Enter the password", password));
    EXPECT_EQ(password, "s3cret");
    std::string name = "kept";
    EXPECT_FALSE(Dialogs().InputBox("Camera", "Camera name", name));
    EXPECT_EQ(name, "kept");
    const auto calls = dialogs.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].Masked);
    EXPECT_FALSE(calls[1].Masked);
    EXPECT_TRUE(dialogs.UnexpectedCalls().empty());
}
