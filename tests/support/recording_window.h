// Stands for the main window a worker thread reports to: records every message it is sent and
// acknowledges it, as the window's handlers do. OnMessage runs after the acknowledgement (a
// handler that stops the thread, one that keeps a report).
#pragma once

#include "platform/app_message.h"
#include "runtime/threads/qv_thread.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace qvtest {

class TRecordingWindow : public QObject
{
public:
    struct Got
    {
        unsigned message;
        std::string text;
    };

    TRecordingWindow() : Id(RegisterAppReceiver(this)) {}
    ~TRecordingWindow() override { UnregisterAppReceiver(Id); }

    const AppReceiverId Id;
    std::vector<Got> Messages;
    std::function<void(TQVThread&, const AppMessageEvent&)> OnMessage;

    std::vector<std::string> Texts(unsigned message) const
    {
        std::vector<std::string> texts;
        for (const Got& g : Messages)
            if (g.message == message)
                texts.push_back(g.text);
        return texts;
    }
    bool Has(unsigned message) const { return !Texts(message).empty(); }

protected:
    bool event(QEvent* event) override
    {
        const AppMessageEvent* m = AppMessageEvent::From(event);
        if (!m)
            return QObject::event(event);
        Messages.push_back({m->Message(), m->Text()});
        TQVThread* thread = TQVThread::FromWParam(m->WParam());
        if (!thread || m->Message() == WM_THREADDONE)
            return true;
        thread->Reply = static_cast<std::int32_t>(WM_THREADACK);
        if (OnMessage)
            OnMessage(*thread, *m);
        return true;
    }
};

} // namespace qvtest
