/*
 * Holds the one dialog service behind a mutex, creates the Qt one on first use and lets a scope
 * swap in another.
 */
#include "toolkit/dialog_service.h"

#include "toolkit/qt_dialogs.h"

#include <QCoreApplication>
#include <QThread>

namespace {

std::mutex serviceMutex;
std::unique_ptr<TDialogService> service;

} // namespace

TDialogService& Dialogs()
{
    std::lock_guard lock(serviceMutex);
    if (!service)
        service = std::make_unique<TQtDialogs>();
    return *service;
}

std::unique_ptr<TDialogService> SetDialogs(std::unique_ptr<TDialogService> next)
{
    std::lock_guard lock(serviceMutex);
    if (!next)
        next = std::make_unique<TQtDialogs>();
    // Afterwards next holds the former service, or null if none existed yet; handing that null
    // back installs the default.
    std::swap(service, next);
    return next;
}

TScopedDialogs::TScopedDialogs(std::unique_ptr<TDialogService> next)
    : previous_(SetDialogs(std::move(next)))
{
}

TScopedDialogs::~TScopedDialogs()
{
    SetDialogs(std::move(previous_));
}
