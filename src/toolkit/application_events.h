// The application's own events: it became the active one or stopped being it (the focus came
// from or went to another program), and its windows were minimised or restored.
//
// The application counts as minimised while every shown window is minimised; hiding windows (to
// the tray) changes nothing. Any number of these may exist; each fires its own handlers.
#pragma once

#include "toolkit/control.h"

#include <memory>

class TApplicationEventsWatcher;

class TApplicationEvents : public TObject
{
public:
    TApplicationEvents();
    ~TApplicationEvents() override;
    TApplicationEvents(const TApplicationEvents&) = delete;
    TApplicationEvents& operator=(const TApplicationEvents&) = delete;

    bool Active() const { return active_; }
    bool Minimized() const { return minimized_; }

    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;

private:
    friend class TApplicationEventsWatcher;
    void Fire(const char* eventName, const TNotifyEvent& event);
    void ActiveChanged(bool active);
    void WindowStatesChanged();

    std::unique_ptr<TApplicationEventsWatcher> watcher_;
    bool active_ = false;
    bool minimized_ = false;
};
