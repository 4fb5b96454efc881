// Linked into every test program that can open a box: the dialog service they start with fails
// the running test on any box, file dialog or URL instead of waiting for a user who never comes.
// A test that expects boxes installs a scripted service for its scope.
#include "toolkit/dialog_service.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TFailingDialogs : public TDialogService
{
public:
    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon, TMsgButtons, bool) override
    {
        ADD_FAILURE() << "unexpected message box \"" << caption << "\": " << text;
        return idCancel;
    }
    bool InputBox(const std::string& caption, const std::string& prompt, std::string&) override
    {
        ADD_FAILURE() << "unexpected input box \"" << caption << "\": " << prompt;
        return false;
    }
    bool InputBoxMasked(const std::string& caption, const std::string& prompt, std::string&) override
    {
        ADD_FAILURE() << "unexpected masked input box \"" << caption << "\": " << prompt;
        return false;
    }
    bool OpenFile(TFileDialogRequest& request) override
    {
        ADD_FAILURE() << "unexpected open-file dialog \"" << request.Title << "\"";
        return false;
    }
    bool SaveFile(TFileDialogRequest& request) override
    {
        ADD_FAILURE() << "unexpected save-file dialog \"" << request.Title << "\"";
        return false;
    }
    bool ChooseFolder(const std::string& caption, std::string&) override
    {
        ADD_FAILURE() << "unexpected folder dialog \"" << caption << "\"";
        return false;
    }
    bool OpenUrl(const std::string& urlOrFile) override
    {
        ADD_FAILURE() << "unexpected opening of " << urlOrFile;
        return false;
    }
    bool Print(const std::string& title, const std::function<void(QPagedPaintDevice&)>&) override
    {
        ADD_FAILURE() << "unexpected print dialog \"" << title << "\"";
        return false;
    }
    void SetCursor(TCursor) override {}
    void RestoreCursor() override {}
};

const bool installed = (SetDialogs(std::make_unique<TFailingDialogs>()), true);

} // namespace
