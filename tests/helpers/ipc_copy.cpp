// A running copy as the status exchange sees it, for the tests of the shared record: the real
// IPC thread, and in place of the main window a receiver that answers from its arguments.
//
//   ipc_copy <ready file> [--title T] [--instance N] [--status S] [--switches 0101...]
//            [--answer-ms N] [--hang] [--scribble]
//
// A status request is answered with the title, instance, status and switches; a command request
// takes every switch but "make permanent" and answers the camera's two. --answer-ms delays each
// answer, --hang never answers. --scribble instead writes random bytes over the shared block (every
// copy's slot) until it is killed, as a hostile process of the user could. The ready file is written once the copy holds its slot.
#include "platform/app_message.h"
#include "remote/corva_data.h"
#include "remote/ipc_thread.h"
#include "runtime/shared/shared_struct.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace {

struct Answers
{
    corva_data::TStatusAnswer status;
    int answerMs = 0;
    bool hang = false;
};

class Receiver : public QObject
{
public:
    explicit Receiver(Answers& answers) : answers_(answers), Id(RegisterAppReceiver(this)) {}

protected:
    bool event(QEvent* event) override
    {
        const AppMessageEvent* m = AppMessageEvent::From(event);
        if (!m)
            return QObject::event(event);
        auto* thread = dynamic_cast<TIPCThread*>(TQVThread::FromWParam(m->WParam()));
        if (!thread || (m->Message() != WM_STATUS && m->Message() != WM_DATA))
            return true;
        if (answers_.hang)
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(answers_.answerMs));
        thread->Suspend();
        _CorvaData* record = thread->Record();
        if (m->Message() == WM_STATUS) {
            corva_data::WriteStatusAnswer(*record, answers_.status);
        } else {
            const corva_data::TSwitches given = corva_data::ReadSwitches(*record);
            for (int i = 0; i < corva_data::SwitchCount; ++i)
                if (i != corva_data::MakePermanentIndex)
                    answers_.status.Switches[static_cast<std::size_t>(i)] = given[static_cast<std::size_t>(i)];
            record->Request = 0;
        }
        thread->Reply = static_cast<std::int32_t>(WM_THREADACK);
        thread->Resume();
        return true;
    }

private:
    Answers& answers_;

public:
    const AppReceiverId Id;
};

[[noreturn]] void Scribble(const std::string& readyFile)
{
    TSharedStruct<TCopySlots> shared;
    if (!shared.OpenSharedMemory(corva_data::SharedDataName))
        _exit(2);
    std::ofstream(readyFile) << "ready";
    std::mt19937 random(12345);
    auto* bytes = reinterpret_cast<unsigned char*>(shared.GetData());
    for (;;) {
        for (std::size_t i = 0; i < sizeof(TCopySlots); ++i)
            bytes[i] = static_cast<unsigned char>(random());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string readyFile = argv[1];
    Answers answers;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--title")
            answers.status.Title = value, ++i;
        else if (arg == "--instance")
            answers.status.InstanceNumber = std::stoi(value), ++i;
        else if (arg == "--status")
            answers.status.Status = std::stoi(value), ++i;
        else if (arg == "--switches") {
            for (std::size_t k = 0; k < value.size() && k < answers.status.Switches.size(); ++k)
                answers.status.Switches[k] = value[k] == '1';
            ++i;
        } else if (arg == "--answer-ms")
            answers.answerMs = std::stoi(value), ++i;
        else if (arg == "--hang")
            answers.hang = true;
        else if (arg == "--scribble")
            Scribble(readyFile);
    }
    answers.status.LiveImageTime = "01/02/2026 3:04:05 PM";
    answers.status.LastMotionTime = "Image Unavailable";

    QCoreApplication app(argc, argv);
    Receiver receiver(answers);
    TThread<TIPCThread> thread(true, receiver.Id);
    thread.Resume();
    // Ready once requests can reach it: the thread claims its slot as it starts, and a test that
    // writes the slot's record itself needs it there.
    while (thread.Slot.load() < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ofstream(readyFile) << "ready";
    return app.exec();
}
