// The message bridge: posts from worker threads to registered receivers.
#include "platform/app_message.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// One message copied out of its event, since Qt deletes a posted event once it is delivered and
// the tests look at the fields afterwards.
struct Received
{
    unsigned message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    std::string text;
    // -1 when the payload is not an int, so a test that posts -1 itself could not tell the two
    // apart.
    int number;
};

class Receiver : public QObject
{
public:
    std::vector<Received> got;

protected:
    bool event(QEvent* event) override
    {
        // From() answers null for an event that is not a message; such events go on to QObject,
        // which handles its own.
        const AppMessageEvent* m = AppMessageEvent::From(event);
        if (!m)
            return QObject::event(event);
        const int* number = m->Payload<int>();
        got.push_back({m->Message(), m->WParam(), m->LParam(), m->Text(), number ? *number : -1});
        return true;
    }
};

void Deliver()
{
    // Delivers on the calling thread without an event loop; until then the posts of the workers
    // only wait in the queue.
    QCoreApplication::sendPostedEvents();
}

TEST(AppMessage, PostsFromWorkersArriveWithTheirFields)
{
    Receiver receiver;
    const AppReceiverId id = RegisterAppReceiver(&receiver);
    ASSERT_NE(id, 0u);

    std::vector<std::thread> workers;
    workers.emplace_back([id] {
        std::string status = "Sending Email...";
        EXPECT_TRUE(PostAppMessage(id, 1028, 0x1234, 0, status));
        status = "changed after the post";  // the event owns its own copy
    });
    // Each worker is joined before the next one starts, which fixes the order of the posts that
    // the indexes below rely on.
    workers.back().join();
    workers.emplace_back([id] { EXPECT_TRUE(PostAppMessage(id, 1044, 0x5678, 1, 7)); });
    workers.back().join();
    workers.emplace_back([id] { EXPECT_TRUE(PostAppMessage(id, 1026, 0x9abc, 0)); });
    workers.back().join();
    Deliver();

    ASSERT_EQ(receiver.got.size(), 3u);
    EXPECT_EQ(receiver.got[0].message, 1028u);
    EXPECT_EQ(receiver.got[0].wparam, 0x1234u);
    EXPECT_EQ(receiver.got[0].text, "Sending Email...");
    EXPECT_EQ(receiver.got[1].message, 1044u);
    EXPECT_EQ(receiver.got[1].lparam, 1);
    EXPECT_EQ(receiver.got[1].number, 7);
    EXPECT_EQ(receiver.got[1].text, "") << "a payload that is not text has no text";
    EXPECT_EQ(receiver.got[2].number, -1);
    EXPECT_EQ(receiver.got[2].text, "");
}

TEST(AppMessage, ReceiversThatAreNotThereAnswerFalse)
{
    auto gone = std::make_unique<Receiver>();
    const AppReceiverId goneId = RegisterAppReceiver(gone.get());
    // Destroyed without being unregistered: the id alone must then lead nowhere.
    gone.reset();

    Receiver early;
    const AppReceiverId earlyId = RegisterAppReceiver(&early);
    UnregisterAppReceiver(earlyId);

    struct Case
    {
        const char* name;
        AppReceiverId id;
    };
    for (const Case& c : {Case{"no receiver", 0}, Case{"never registered", 999999}, Case{"destroyed", goneId},
                          Case{"unregistered", earlyId}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PostAppMessage(c.id, 1025, 1, 0, std::string("lost")));
    }
    // A post queued in spite of its false answer would show up in early.got here.
    Deliver();
    EXPECT_TRUE(early.got.empty());
    EXPECT_EQ(RegisterAppReceiver(nullptr), 0u);
}

TEST(AppMessage, MessagesQueuedForADestroyedReceiverAreDropped)
{
    auto receiver = std::make_unique<Receiver>();
    const AppReceiverId id = RegisterAppReceiver(receiver.get());
    std::thread worker([id] {
        for (int i = 0; i < 50; ++i)
            PostAppMessage(id, 1028, 1, 0, std::string(100, 'x'));
    });
    // All 50 posts are made before the receiver goes, so they test the queue and not the refusal
    // of a missing receiver.
    worker.join();
    receiver.reset();  // its queued events go with it
    Deliver();
    EXPECT_FALSE(PostAppMessage(id, 1028, 1, 0));
}

TEST(AppMessage, OtherEventsAreNotMessages)
{
    // Being an event of Qt's user range is not enough to count as a message.
    QEvent other(QEvent::User);
    EXPECT_EQ(AppMessageEvent::From(&other), nullptr);
    EXPECT_EQ(AppMessageEvent::From(nullptr), nullptr);
}

} // namespace
