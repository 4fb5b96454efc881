// A main form with its engine and scripted worker threads of any kind, for the message tests.
#pragma once

#include "engine/engine_fixture.h"

#include "remote/remote.h"
#include "runtime/threads/action_thread.h"
#include "runtime/shared/log.h"
#include "runtime/threads/thread_reports.h"
#include "toolkit/message_pump.h"
#include "video/camera.h"
#include "video/image.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>

namespace threadtest {

using Clock = std::chrono::steady_clock;
constexpr std::int32_t Ack = static_cast<std::int32_t>(WM_THREADACK);

inline bool PumpUntil(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        PumpMessages(5);
    }
    return true;
}

// What a worker saw, kept outside the worker because the form may free it.
struct Seen
{
    std::mutex lock;
    std::vector<std::int32_t> replies;  // Reply after each message the body sent
    bool finished = false;

    void Add(std::int32_t reply)
    {
        std::lock_guard guard(lock);
        replies.push_back(reply);
    }
    std::vector<std::int32_t> Replies()
    {
        std::lock_guard guard(lock);
        return replies;
    }
    bool Finished()
    {
        std::lock_guard guard(lock);
        return finished;
    }
};

// A worker of any kind whose run is a script; it announces itself (WM_THREADINIT) and ends with
// WM_THREADDONE like every action thread.
class ScriptBody : public TActionThread
{
public:
    using Body = std::function<void(ScriptBody&)>;

    ScriptBody(AppReceiverId window, std::int32_t kind, Seen& seen, Body body, int pollLimit = 2000)
        : TActionThread(true, window)
        , seen_(seen)
        , body_(std::move(body))
    {
        Kind = kind;
        ReplyPollMs = 5;
        ReplyPollLimit = pollLimit;
    }

    void Send(unsigned message, const std::string& text)
    {
        SendAppMessage(message, text);
        seen_.Add(Reply);
    }
    void Send(unsigned message, std::intptr_t lparam, std::any payload = {})
    {
        SendAppMessage(message, lparam, std::move(payload));
        seen_.Add(Reply);
    }

protected:
    void Execute() override
    {
        if (Initialise()) {
            seen_.Add(Reply);
            body_(*this);
        }
        Finalise();
        {
            std::lock_guard guard(seen_.lock);
            seen_.finished = true;
        }
        PostThreadDone();
    }

private:
    Seen& seen_;
    Body body_;
};
using Script = TThread<ScriptBody>;

// Watches the form's messages as they are delivered; when the first heartbeat arrives it posts a
// second message, which only the heartbeat handler's own pump can deliver before that handler
// acknowledges.
class HeartbeatWatch : public QObject
{
public:
    std::function<void(const AppMessageEvent&)> OnMessage;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (const AppMessageEvent* m = AppMessageEvent::From(event))
            if (OnMessage)
                OnMessage(*m);
        return false;
    }
};

class ThreadMessagesTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed()) << LogText();
    }

    // A worker that the form frees when it is done (the engine's action threads are owned by
    // nobody); its id stays valid for FromWParam checks.
    std::uintptr_t Start(std::int32_t kind, Seen& seen, ScriptBody::Body body, int pollLimit = 2000)
    {
        auto* thread = new Script(form->Handle(), kind, seen, std::move(body), pollLimit);
        const std::uintptr_t id = thread->ThreadId();
        // Started while a settings test of its kind runs, it is that test's thread, as the
        // engine's senders note theirs.
        const int testBit = kind == tkEmail ? TCorvaForm::TCorva::EmailTestBit
                            : kind == tkFTP ? TCorvaForm::TCorva::FTPTestBit
                            : kind == tkSMS ? TCorvaForm::TCorva::SMSTestBit
                                            : 0;
        engine->NoteTestThread(id, testBit);
        thread->Resume();
        return id;
    }

    // The whole message: a text wider than the line scrolls, and its caption is a moving window.
    std::string Status() const { return form->StatusLabel->Hint(); }
    std::vector<TDialogCall> Boxes(TMsgIcon icon) const
    {
        std::vector<TDialogCall> boxes;
        for (const TDialogCall& call : dialogs->Calls())
            if (call.Kind == TDialogKind::MessageBox && call.Icon == icon)
                boxes.push_back(call);
        return boxes;
    }
};

inline AppMessageEvent Message(unsigned number, std::uintptr_t wparam = 0, std::intptr_t lparam = 0)
{
    return AppMessageEvent(number, wparam, lparam, {});
}

} // namespace threadtest
