// Running copies of the program as the web server meets them, played by one thread of the test:
// each answers the status and switch requests for its process id through the real shared record,
// as a copy's status thread and window do.
#pragma once

#include "remote/corva_data.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/shared_struct.h"
#include "runtime/utility.h"
#include "platform/shared_event.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

// A copy that does not answer leaves the request waiting.
class FakeCopies
{
public:
    struct Copy
    {
        int pid;
        int instance;
        std::string title;
        int status;
        corva_data::TSwitches switches;
        bool answers = true;
        std::string live = "15/12/2026 10:00:00";
    };

    FakeCopies(TUtility* hub, std::vector<Copy> copies)
        : copies_(std::move(copies)), mutex_(hub, TUtility::UserMutexName(corva_data::MutexPurpose))
    {
        shared_.OpenSharedMemory(corva_data::SharedDataName);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeCopies()
    {
        stop_ = true;
        thread_.join();
    }

    std::vector<int> Pids() const
    {
        std::vector<int> pids;
        for (const Copy& copy : copies_)
            pids.push_back(copy.pid);
        return pids;
    }
    // The commands the copies took: "pid switch bytes".
    std::vector<std::string> Commands()
    {
        std::lock_guard guard(lock_);
        return commands_;
    }

private:
    void Run()
    {
        while (!stop_) {
            if (!request_.WaitFor(20) || !mutex_.Acquire(TMutex::LockWait()))
                continue;
            bool answered = false;
            {
                TMutexRelease release(mutex_);
                _CorvaData& record = *shared_.GetData();
                for (Copy& copy : copies_) {
                    if (copy.pid != record.TargetProcessId || !copy.answers || record.Request == 0)
                        continue;
                    request_.Reset();
                    if (record.Request == corva_data::DataRequest) {
                        const corva_data::TSwitches sent = corva_data::ReadSwitches(record);
                        std::string bytes;
                        for (const bool on : sent)
                            bytes += on ? '1' : '0';
                        {
                            std::lock_guard guard(lock_);
                            commands_.push_back(std::to_string(copy.pid) + " " + bytes);
                        }
                        copy.switches = sent;
                        copy.switches[corva_data::MakePermanentIndex] = false;
                        record.Request = 0;
                    } else {
                        corva_data::TStatusAnswer answer;
                        answer.Switches = copy.switches;
                        answer.InstanceNumber = copy.instance;
                        answer.Status = copy.status;
                        answer.Title = copy.title;
                        answer.LiveImageTime = copy.live;
                        answer.LastMotionTime = "15/12/2026 09:59:58";
                        corva_data::WriteStatusAnswer(record, answer);
                    }
                    answered = true;
                }
            }
            if (answered)
                ready_.Set();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::vector<Copy> copies_;
    TMutex mutex_;
    SharedEvent request_{corva_data::DataReqName};
    SharedEvent ready_{corva_data::DataRdyName};
    TSharedStruct<_CorvaData> shared_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

} // namespace qvtest
