// The program's boxes and dialogs (message box, input box, file and folder choice, opening a
// URL, the busy cursor) go through one replaceable service. The default one shows Qt dialogs;
// tests install TScriptedDialogs so that no modal loop ever runs in a test.
//
// Calls from a thread other than the Qt main thread never open anything: boxes answer idCancel,
// the others false.
#pragma once

#include "platform/application_state.h"  // IsGuiThread

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class TMsgIcon { None, Information, Warning, Error, Question };

// Results keep the Windows values, because callers compare and store them.
enum TDialogResult : int { idOk = 1, idCancel = 2, idAbort = 3, idRetry = 4, idIgnore = 5, idYes = 6, idNo = 7 };

enum class TCursor { Default, HourGlass, AppStart };

// What an open or save dialog is asked and, on success, answers (FileName).
// Filter uses the pairs "Description|*.ext;*.ext2|Description|*.*"; FilterIndex counts from 1.
struct TFileDialogRequest
{
    std::string Title;
    std::string Filter;
    int FilterIndex = 1;
    std::string InitialDir;
    std::string FileName;
    std::string DefaultExt;
    bool OverwritePrompt = true;  // save dialogs only
    bool FileMustExist = true;  // open dialogs only: false takes a new file's name too
};

class QPagedPaintDevice;

class TDialogService
{
public:
    virtual ~TDialogService() = default;

    virtual int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                           TMsgButtons buttons, bool onTop = false) = 0;
    // True when the user accepted; value holds the initial text and, on acceptance, the answer.
    virtual bool InputBox(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // The same with each typed character hidden (passwords).
    virtual bool InputBoxMasked(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // True when a file was chosen; request.FileName then holds its full path.
    virtual bool OpenFile(TFileDialogRequest& request) = 0;
    virtual bool SaveFile(TFileDialogRequest& request) = 0;
    // True when a folder was chosen; folder holds the initial folder and the answer (ending in "/").
    virtual bool ChooseFolder(const std::string& caption, std::string& folder) = 0;
    // Opens a URL or a file with the desktop's handler; true when the desktop took it.
    virtual bool OpenUrl(const std::string& urlOrFile) = 0;
    // The application-wide cursor: pushes an override; RestoreCursor pops one.
    virtual void SetCursor(TCursor cursor) = 0;
    virtual void RestoreCursor() = 0;
    // Asks for a printer with the print dialog and, when the user accepts, has paint draw the pages
    // on it; true when something was printed.
    virtual bool Print(const std::string& title, const std::function<void(QPagedPaintDevice&)>& paint) = 0;
};

// The installed service (Qt dialogs by default).
TDialogService& Dialogs();
// Installs a service and returns the previous one; null reinstalls the default.
std::unique_ptr<TDialogService> SetDialogs(std::unique_ptr<TDialogService> service);


// Installs a service for a scope and puts the previous one back.
class TScopedDialogs
{
public:
    explicit TScopedDialogs(std::unique_ptr<TDialogService> service);
    ~TScopedDialogs();
    TScopedDialogs(const TScopedDialogs&) = delete;
    TScopedDialogs& operator=(const TScopedDialogs&) = delete;

private:
    std::unique_ptr<TDialogService> previous_;
};

// Shows the busy cursor for a scope, restored on every path.
class TCursorGuard
{
public:
    explicit TCursorGuard(TCursor cursor = TCursor::HourGlass) { Dialogs().SetCursor(cursor); }
    ~TCursorGuard() { Dialogs().RestoreCursor(); }
    TCursorGuard(const TCursorGuard&) = delete;
    TCursorGuard& operator=(const TCursorGuard&) = delete;
};

// The framework's open and save dialog objects, kept for the forms that use their properties.
class TOpenDialog : public TFileDialogRequest
{
public:
    bool Execute() { return Dialogs().OpenFile(*this); }
};

class TSaveDialog : public TFileDialogRequest
{
public:
    bool Execute() { return Dialogs().SaveFile(*this); }
};

enum class TDialogKind { MessageBox, InputBox, OpenFile, SaveFile, ChooseFolder, OpenUrl, Print };

// One recorded call of the scripted service.
struct TDialogCall
{
    TDialogKind Kind = TDialogKind::MessageBox;
    std::string Text;     // message text, prompt, title of a file dialog, URL
    std::string Caption;  // caption of a box; the file dialog's filter
    TMsgIcon Icon = TMsgIcon::None;
    TMsgButtons Buttons = TMsgButtons::Ok;
    bool OnTop = false;
    bool OtherThread = false;  // came from a worker thread, answered without a box
    bool Masked = false;       // an input box that hides what is typed
};

// Test double: records every call and answers from a script, in order. A call that the script
// does not expect next (wrong kind, a text that does not contain the expected part, or nothing
// left) is recorded in UnexpectedCalls() and answered idCancel / false; tests check that list
// is empty. OpenUrl needs no script (it answers OpenUrlResult); the cursor keeps a depth.
class TScriptedDialogs : public TDialogService
{
public:
    // Expects a message box whose text contains textPart (empty: any text); answers result.
    TScriptedDialogs& ExpectMessageBox(int result, const std::string& textPart = "");
    TScriptedDialogs& ExpectInputBox(bool accept, const std::string& answer = "",
                                     const std::string& promptPart = "");
    TScriptedDialogs& ExpectOpenFile(bool accept, const std::string& fileName = "");
    TScriptedDialogs& ExpectSaveFile(bool accept, const std::string& fileName = "");
    TScriptedDialogs& ExpectChooseFolder(bool accept, const std::string& folder = "");
    // Expects the print dialog; accepted, the pages are written as a PDF to pdfFile.
    TScriptedDialogs& ExpectPrint(bool accept, const std::string& pdfFile = "");

    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                   TMsgButtons buttons, bool onTop = false) override;
    bool InputBox(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool InputBoxMasked(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool OpenFile(TFileDialogRequest& request) override;
    bool SaveFile(TFileDialogRequest& request) override;
    bool ChooseFolder(const std::string& caption, std::string& folder) override;
    bool OpenUrl(const std::string& urlOrFile) override;
    void SetCursor(TCursor cursor) override;
    void RestoreCursor() override;
    bool Print(const std::string& title, const std::function<void(QPagedPaintDevice&)>& paint) override;

    std::vector<TDialogCall> Calls() const;
    std::vector<std::string> UnexpectedCalls() const;
    // Scripted answers not yet used.
    size_t Pending() const;
    int CursorDepth() const;
    bool OpenUrlResult = true;

private:
    struct TAnswer
    {
        TDialogKind Kind;
        std::string Match;
        int Result = idCancel;
        bool Accept = false;
        std::string Value;
    };
    // Records the call; returns the matching answer, or null when it was unexpected.
    const TAnswer* Take(const TDialogCall& call);
    bool FileCall(TDialogKind kind, TFileDialogRequest& request);
    bool Input(const std::string& caption, const std::string& prompt, std::string& value, bool masked);

    mutable std::mutex mutex_;
    std::deque<TAnswer> script_;
    TAnswer current_{};
    std::vector<TDialogCall> calls_;
    std::vector<std::string> unexpected_;
    int cursorDepth_ = 0;
};
