/*
 * Answers dialog calls from a prepared script instead of showing anything, and records them for
 * later inspection. The Expect methods append answers; a dialog call passes through Take, which
 * uses up the front answer if it fits, and otherwise gets a cancel. OpenUrl and the cursor calls
 * bypass the script. The script, the records and the cursor depth are shared between threads under
 * mutex_.
 */
#include "toolkit/dialog_service.h"

#include <QPdfWriter>

namespace {

const char* KindName(TDialogKind kind)
{
    switch (kind) {
    case TDialogKind::MessageBox: return "MessageBox";
    case TDialogKind::InputBox: return "InputBox";
    case TDialogKind::OpenFile: return "OpenFile";
    case TDialogKind::SaveFile: return "SaveFile";
    case TDialogKind::ChooseFolder: return "ChooseFolder";
    case TDialogKind::OpenUrl: return "OpenUrl";
    case TDialogKind::Print: return "Print";
    }
    return "?";
}

} // namespace

TScriptedDialogs& TScriptedDialogs::ExpectMessageBox(int result, const std::string& textPart)
{
    std::lock_guard lock(mutex_);
    // The fields are kind, text to match, result, accept and value. A message box is answered by
    // its result; the other kinds use accept and value, and their idCancel is only a filler.
    script_.push_back({TDialogKind::MessageBox, textPart, result, false, {}});
    return *this;
}

TScriptedDialogs& TScriptedDialogs::ExpectInputBox(bool accept, const std::string& answer,
                                                   const std::string& promptPart)
{
    std::lock_guard lock(mutex_);
    script_.push_back({TDialogKind::InputBox, promptPart, idCancel, accept, answer});
    return *this;
}

TScriptedDialogs& TScriptedDialogs::ExpectOpenFile(bool accept, const std::string& fileName)
{
    std::lock_guard lock(mutex_);
    // With an empty text to match, this answer fits an OpenFile call with any title.
    script_.push_back({TDialogKind::OpenFile, {}, idCancel, accept, fileName});
    return *this;
}

TScriptedDialogs& TScriptedDialogs::ExpectSaveFile(bool accept, const std::string& fileName)
{
    std::lock_guard lock(mutex_);
    script_.push_back({TDialogKind::SaveFile, {}, idCancel, accept, fileName});
    return *this;
}

TScriptedDialogs& TScriptedDialogs::ExpectChooseFolder(bool accept, const std::string& folder)
{
    std::lock_guard lock(mutex_);
    script_.push_back({TDialogKind::ChooseFolder, {}, idCancel, accept, folder});
    return *this;
}

TScriptedDialogs& TScriptedDialogs::ExpectPrint(bool accept, const std::string& pdfFile)
{
    std::lock_guard lock(mutex_);
    script_.push_back({TDialogKind::Print, {}, idCancel, accept, pdfFile});
    return *this;
}

// The caller must hold mutex_, as this does not lock. The returned pointer refers to current_,
// which the next successful Take overwrites, so callers copy what they need before unlocking.
const TScriptedDialogs::TAnswer* TScriptedDialogs::Take(const TDialogCall& call)
{
    calls_.push_back(call);
    if (call.OtherThread)
        return nullptr;  // a worker's box never opens and never uses the script
    // Only the front answer is tried, so the order of the script counts. With a message box
    // scripted before an open dialog, an OpenFile call that comes first is unexpected, and both
    // answers stay pending.
    const bool matches = !script_.empty() && script_.front().Kind == call.Kind &&
                         call.Text.find(script_.front().Match) != std::string::npos;
    if (!matches) {
        unexpected_.push_back(std::string(KindName(call.Kind)) + ": " + call.Caption + ": " + call.Text);
        return nullptr;
    }
    // Copied before pop_front destroys the entry.
    current_ = script_.front();
    script_.pop_front();
    return &current_;
}

int TScriptedDialogs::MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                                 TMsgButtons buttons, bool onTop)
{
    std::lock_guard lock(mutex_);
    const TAnswer* answer = Take({TDialogKind::MessageBox, text, caption, icon, buttons, onTop, !IsGuiThread()});
    return answer ? answer->Result : idCancel;
}

bool TScriptedDialogs::InputBox(const std::string& caption, const std::string& prompt, std::string& value)
{
    return Input(caption, prompt, value, false);
}

bool TScriptedDialogs::InputBoxMasked(const std::string& caption, const std::string& prompt, std::string& value)
{
    return Input(caption, prompt, value, true);
}

// Masked and plain input use the same kind of answer; only the recorded call tells them apart.
bool TScriptedDialogs::Input(const std::string& caption, const std::string& prompt, std::string& value, bool masked)
{
    std::lock_guard lock(mutex_);
    TDialogCall call;
    call.Kind = TDialogKind::InputBox;
    call.Masked = masked;
    call.Text = prompt;
    call.Caption = caption;
    call.OtherThread = !IsGuiThread();
    const TAnswer* answer = Take(call);
    if (!answer || !answer->Accept)
        return false;
    value = answer->Value;
    return true;
}

bool TScriptedDialogs::FileCall(TDialogKind kind, TFileDialogRequest& request)
{
    std::lock_guard lock(mutex_);
    TDialogCall call;
    call.Kind = kind;
    call.Text = request.Title;
    // The filter is recorded in the caption field, so an unexpected call reads "OpenFile: filter:
    // title".
    call.Caption = request.Filter;
    call.OtherThread = !IsGuiThread();
    const TAnswer* answer = Take(call);
    if (!answer || !answer->Accept)
        return false;
    // Only the name is filled in; FilterIndex stays as the caller set it.
    request.FileName = answer->Value;
    return true;
}

bool TScriptedDialogs::OpenFile(TFileDialogRequest& request)
{
    return FileCall(TDialogKind::OpenFile, request);
}

bool TScriptedDialogs::SaveFile(TFileDialogRequest& request)
{
    return FileCall(TDialogKind::SaveFile, request);
}

bool TScriptedDialogs::ChooseFolder(const std::string& caption, std::string& folder)
{
    std::lock_guard lock(mutex_);
    TDialogCall call;
    call.Kind = TDialogKind::ChooseFolder;
    // The text is the folder the caller starts from, taken before the answer replaces it.
    call.Text = folder;
    call.Caption = caption;
    call.OtherThread = !IsGuiThread();
    const TAnswer* answer = Take(call);
    if (!answer || !answer->Accept)
        return false;
    folder = answer->Value;
    return true;
}

bool TScriptedDialogs::OpenUrl(const std::string& urlOrFile)
{
    std::lock_guard lock(mutex_);
    TDialogCall call;
    call.Kind = TDialogKind::OpenUrl;
    call.Text = urlOrFile;
    call.OtherThread = !IsGuiThread();
    calls_.push_back(call);
    // Needs no scripted answer and is never listed as unexpected; the result is OpenUrlResult, or
    // false on another thread.
    return !call.OtherThread && OpenUrlResult;
}

void TScriptedDialogs::SetCursor(TCursor)
{
    std::lock_guard lock(mutex_);
    ++cursorDepth_;
}

void TScriptedDialogs::RestoreCursor()
{
    std::lock_guard lock(mutex_);
    // Stops at 0, so a surplus restore does not cancel out a later SetCursor.
    if (cursorDepth_ > 0)
        --cursorDepth_;
}

std::vector<TDialogCall> TScriptedDialogs::Calls() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while other threads add calls.
    return calls_;
}

std::vector<std::string> TScriptedDialogs::UnexpectedCalls() const
{
    std::lock_guard lock(mutex_);
    return unexpected_;
}

size_t TScriptedDialogs::Pending() const
{
    std::lock_guard lock(mutex_);
    // Above 0 at the end means that expected dialogs never came.
    return script_.size();
}

int TScriptedDialogs::CursorDepth() const
{
    std::lock_guard lock(mutex_);
    return cursorDepth_;
}

bool TScriptedDialogs::Print(const std::string& title, const std::function<void(QPagedPaintDevice&)>& paint)
{
    std::string pdfFile;
    {
        std::lock_guard lock(mutex_);
        TDialogCall call;
        call.Kind = TDialogKind::Print;
        call.Text = title;
        call.OtherThread = !IsGuiThread();
        const TAnswer* answer = Take(call);
        if (!answer || !answer->Accept)
            return false;
        // Copied out of current_ while the lock is held, since another call may replace the answer
        // once it is released.
        pdfFile = answer->Value;
    }
    // Painted outside the lock: the pages may call back into the service.
    QPdfWriter writer(QString::fromStdString(pdfFile));
    writer.setTitle(QString::fromStdString(title));
    // Runs on the calling thread with a real PDF device, so the page code is exercised as in
    // printing.
    paint(writer);
    return true;
}
