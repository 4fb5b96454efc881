// What every page exchange starts with: the error guard under its qualified name and the main form,
// checked first ("Pointer to Quorvane main form is NULL" without it).
#pragma once

#include "runtime/corva_module.h"
#include "runtime/utility.h"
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
