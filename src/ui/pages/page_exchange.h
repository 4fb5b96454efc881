// What every page exchange starts with: the error guard under its qualified name and the main form,
// checked first ("Pointer to Quorvane main form is NULL" without it).
#pragma once

#include "runtime/corva_module.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "ui/main/corva_form.h"

// Runs body(main form) in the guard of where; false after a reported failure.
template <class Body>
bool OnPage(TUtility* hub, const void* owner, const char* where, Body&& body)
{
    return GuardedBy(hub, where, [&] {
        CheckMainForm(owner, hub);
        body(*hub->MainForm);
    });
}

// What the configuration-file commands expect of the shared dialog.
inline constexpr const char* ConfigurationTitle = "Select Configuration File";
inline constexpr const char* ConfigurationFilter = "Configuration Files (*.ini)|*.ini";

// Puts the shared open dialog back as the configuration-file commands use it, whatever happens
// in between.
class TDialogRestore
{
public:
    explicit TDialogRestore(TOpenDialog& dialog)
        : dialog_(dialog), folder_(dialog.InitialDir), name_(dialog.FileName)
    {
    }
    ~TDialogRestore()
    {
        dialog_.FileName = name_;
        dialog_.InitialDir = folder_;
        dialog_.Filter = ConfigurationFilter;
        dialog_.Title = ConfigurationTitle;
    }
    TDialogRestore(const TDialogRestore&) = delete;
    TDialogRestore& operator=(const TDialogRestore&) = delete;

private:
    TOpenDialog& dialog_;
    std::string folder_;
    std::string name_;
};
