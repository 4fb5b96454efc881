#include "platform/app_message.h"

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct Registry
{
    std::mutex lock;
    std::unordered_map<AppReceiverId, QObject*> receivers;
    AppReceiverId lastId = 0;
};

// Makes a sender's writes to an event visible to the receiving thread in terms every checker
// understands: Qt's own hand-over of posted events is invisible to ThreadSanitizer. Each post
// releases this counter after building its event; the receiver acquires it before reading one.
std::atomic<unsigned long> postedEvents{0};

void AcquirePosted()
{
    (void)postedEvents.load(std::memory_order_acquire);
}

Registry& Receivers()
{
    static Registry registry;
    return registry;
}

struct MessageNames
{
    std::mutex lock;
    std::unordered_map<std::string, unsigned> numbers;
};

MessageNames& RegisteredMessages()
{
    static MessageNames names;
    return names;
}

} // namespace

AppReceiverId RegisterAppReceiver(QObject* receiver)
{
    if (!receiver)
        return 0;
    Registry& registry = Receivers();
    AppReceiverId id = 0;
    {
        std::lock_guard guard(registry.lock);
        id = ++registry.lastId;
        registry.receivers.emplace(id, receiver);
    }
    // A direct connection: the registration ends inside the receiver's destruction, before Qt
    // drops the events still queued for it, so no post can slip in between.
    QObject::connect(receiver, &QObject::destroyed, [id] { UnregisterAppReceiver(id); });
    return id;
}

void UnregisterAppReceiver(AppReceiverId receiver)
{
    Registry& registry = Receivers();
    std::lock_guard guard(registry.lock);
    registry.receivers.erase(receiver);
}

bool PostAppMessage(AppReceiverId receiver, unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                    std::any payload)
{
    return PostAppMessage(receiver, message, wparam, lparam, std::move(payload), {});
}

bool PostAppMessage(AppReceiverId receiver, unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                    std::any payload, std::function<void()> done)
{
    Registry& registry = Receivers();
    // The lock is held across the post so that a receiver being destroyed waits for it.
    std::lock_guard guard(registry.lock);
    const auto found = registry.receivers.find(receiver);
    if (found == registry.receivers.end())
        return false;
    auto* event = new AppMessageEvent(message, wparam, lparam, std::move(payload));
    event->done_ = std::move(done);
    postedEvents.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(found->second, event);
    return true;
}

unsigned RegisterAppMessage(const std::string& name)
{
    if (name.empty())
        return 0;
    MessageNames& names = RegisteredMessages();
    std::lock_guard guard(names.lock);
    const auto found = names.numbers.find(name);
    if (found != names.numbers.end())
        return found->second;
    const auto number = static_cast<unsigned>(FirstRegisteredAppMessage + names.numbers.size());
    names.numbers.emplace(name, number);
    return number;
}

AppMessageEvent::AppMessageEvent(unsigned message, std::uintptr_t wparam, std::intptr_t lparam, std::any payload)
    : QEvent(EventType())
    , message_(message)
    , wparam_(wparam)
    , lparam_(lparam)
    , payload_(std::move(payload))
{
}

AppMessageEvent::~AppMessageEvent()
{
    AcquirePosted();
    if (done_)
        done_();
}

QEvent::Type AppMessageEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

const AppMessageEvent* AppMessageEvent::From(const QEvent* event)
{
    if (!event)
        return nullptr;
    AcquirePosted();
    if (event->type() != EventType())
        return nullptr;
    return static_cast<const AppMessageEvent*>(event);
}

std::string AppMessageEvent::Text() const
{
    if (const auto* text = Payload<std::string>())
        return *text;
    return {};
}
