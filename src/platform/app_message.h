// Messages from worker threads to a window: a custom Qt event carrying (message number, wparam,
// lparam) and a payload, posted to a receiver that registered itself. The receiver's event()
// dispatches by message number:
//
//     if (const AppMessageEvent* m = AppMessageEvent::From(event)) { switch (m->Message()) ... }
//
// Workers know a receiver only by its id, so a receiver that is gone is simply not found: a post
// to it answers false instead of reaching freed memory. The payload is a copy owned by the event,
// so a handler never reads memory of the sender, which may have moved on after a time-out.
#pragma once

#include <QEvent>

#include <any>
#include <cstdint>
#include <functional>
#include <string>

class QObject;

// Opaque id of a registered receiver; 0 is never one.
using AppReceiverId = std::uint64_t;

// Registers a receiver; it unregisters itself when the object is destroyed. Call on the
// receiver's own thread.
AppReceiverId RegisterAppReceiver(QObject* receiver);
// Ends a registration early; posts to the id answer false from then on.
void UnregisterAppReceiver(AppReceiverId receiver);

// Posts the message to the receiver's event queue; any thread. False, posting nothing, when the
// id is unknown or the receiver has been destroyed.
bool PostAppMessage(AppReceiverId receiver, unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                    std::any payload = {});
// The same, and done runs once the event is gone, handled or dropped with its receiver (on the
// thread that frees it): a sender that does not wait for an answer learns that its message no
// longer waits. done does not run when nothing was posted.
bool PostAppMessage(AppReceiverId receiver, unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                    std::any payload, std::function<void()> done);

// The message number registered under name: the same name always gives the same number, for the
// life of the process, on any thread. Registered numbers start at FirstRegisteredAppMessage, above
// every fixed message number of the program. An empty name gives 0, which is no message.
unsigned RegisterAppMessage(const std::string& name);
constexpr unsigned FirstRegisteredAppMessage = 0xC000;

class AppMessageEvent : public QEvent
{
public:
    AppMessageEvent(unsigned message, std::uintptr_t wparam, std::intptr_t lparam, std::any payload);
    ~AppMessageEvent() override;

    static QEvent::Type EventType();
    // The event as a message, or null for any other event.
    static const AppMessageEvent* From(const QEvent* event);

    unsigned Message() const { return message_; }
    std::uintptr_t WParam() const { return wparam_; }
    std::intptr_t LParam() const { return lparam_; }
    // The payload when it holds a T, else null.
    template <class T>
    const T* Payload() const
    {
        return std::any_cast<T>(&payload_);
    }
    // The payload's text, "" when it holds none.
    std::string Text() const;

private:
    unsigned message_;
    std::uintptr_t wparam_;
    std::intptr_t lparam_;
    std::any payload_;
    std::function<void()> done_;
    friend bool PostAppMessage(AppReceiverId, unsigned, std::uintptr_t, std::intptr_t, std::any,
                               std::function<void()>);
};
