// Running copies of the program as the web server meets them, played by one thread of the test:
// each takes a slot of the real shared block for its process id and answers the status and
// switch requests there, as a copy's status thread and window do.
#pragma once

#include "remote/corva_data.h"
#include "runtime/shared/shared_struct.h"
#include "runtime/utility.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

// A copy that does not answer leaves the request waiting, as a stopped copy does.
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
        // Only the starting value; afterwards the atomic flag in answers_ decides, which Answers
        // changes.
        bool answers = true;
        std::string live = "15/12/2026 10:00:00";
    };

    FakeCopies(TUtility* hub, std::vector<Copy> copies) : copies_(std::move(copies))
    {
        shared_.OpenSharedMemory(corva_data::SharedDataName);
        TCopySlots& block = *shared_.GetData();
        for (Copy& copy : copies_) {
            // The first slot without an owner is taken and marked at once, so the next copy's
            // search passes it: with slot 0 owned and the rest free, two copies get slots 1 and 2.
            int slot = 0;
            while (slot < corva_data::SlotCount && block.Slots[slot].OwnerPid != 0)
                ++slot;
            block.Slots[slot].OwnerPid = copy.pid;
            slots_.push_back(slot);
            channels_.push_back(std::make_unique<corva_data::TSlotChannel>(hub, slot));
            answers_.push_back(std::make_unique<std::atomic<bool>>(copy.answers));
        }
        // Started last, because Run reads these vectors without a lock; none of them grows or
        // shrinks afterwards.
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeCopies()
    {
        // The thread must have ended before the slots are given up, or it could still answer in a
        // slot that another process has taken.
        stop_ = true;
        thread_.join();
        for (const int slot : slots_)
            shared_.GetData()->Slots[slot].OwnerPid = 0;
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
    // A copy stops or starts answering.
    void Answers(int pid, bool answers)
    {
        // The thread sees the change when it next comes to this copy. A request that arrived while
        // the copy was silent is still waiting and is answered then.
        for (std::size_t i = 0; i < copies_.size(); ++i)
            if (copies_[i].pid == pid)
                *answers_[i] = answers;
    }
    // The record of a copy's slot.
    _CorvaData& Record(int pid)
    {
        for (std::size_t i = 0; i < copies_.size(); ++i)
            if (copies_[i].pid == pid)
                return shared_.GetData()->Slots[slots_[i]].Record;
        // A pid that is not among the copies gets slot 0's record, whoever owns it.
        return shared_.GetData()->Slots[0].Record;
    }

private:
    // One thread plays all the copies by going round them without blocking on any request.
    // Switches taken from a data request are kept in the copy, so its later status answers report
    // them.
    void Run()
    {
        while (!stop_) {
            bool answered = false;
            for (std::size_t i = 0; i < copies_.size(); ++i) {
                corva_data::TSlotChannel& channel = *channels_[i];
                // The order matters: a silent copy's request is not even looked at, and the slot's
                // lock is asked for only once a request is there. If the lock is not obtained
                // within its wait, the request is tried again on the next round.
                if (!*answers_[i] || !channel.Request.WaitFor(0) || !channel.Lock.Acquire(TMutex::LockWait()))
                    continue;
                bool taken = false;
                {
                    TMutexRelease release(channel.Lock);
                    Copy& copy = copies_[i];
                    _CorvaData& record = shared_.GetData()->Slots[slots_[i]].Record;
                    // A request meant for another process id, or none at all, leaves the event and
                    // the record as they are; the guard gives the lock back.
                    if (copy.pid != record.TargetProcessId || record.Request == 0)
                        continue;
                    channel.Request.Reset();
                    if (record.Request == corva_data::DataRequest) {
                        const corva_data::TSwitches sent = corva_data::ReadSwitches(record);
                        std::string bytes;
                        // One character for each switch in index order: off, on, off adds "010".
                        for (const bool on : sent)
                            bytes += on ? '1' : '0';
                        {
                            std::lock_guard guard(lock_);
                            commands_.push_back(std::to_string(copy.pid) + " " + bytes);
                        }
                        copy.switches = sent;
                        // This switch is logged as sent but not kept, so the next status answer
                        // shows it off.
                        copy.switches[corva_data::MakePermanentIndex] = false;
                        // Zero marks the request as taken, so the check above passes over this
                        // record until a new one is written.
                        record.Request = 0;
                    } else {
                        // Any request other than a data request is answered as a status request.
                        corva_data::TStatusAnswer answer;
                        answer.Switches = copy.switches;
                        answer.InstanceNumber = copy.instance;
                        answer.Status = copy.status;
                        answer.Title = copy.title;
                        answer.LiveImageTime = copy.live;
                        answer.LastMotionTime = "15/12/2026 09:59:58";
                        corva_data::WriteStatusAnswer(record, answer);
                    }
                    taken = true;
                }
                // Signalled only after the block above has released the lock, so a requester woken
                // by it does not find the lock still held here.
                if (taken) {
                    channel.Ready.Set();
                    answered = true;
                }
            }
            // Sleeps only after a round in which no copy answered, so waiting requests are served
            // back to back and an idle thread does not spin.
            if (!answered)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::vector<Copy> copies_;
    std::vector<int> slots_;
    std::vector<std::unique_ptr<corva_data::TSlotChannel>> channels_;
    // Held by pointer because an atomic can be neither copied nor moved, which a growing vector
    // would need.
    std::vector<std::unique_ptr<std::atomic<bool>>> answers_;
    TSharedStruct<TCopySlots> shared_;
    std::atomic<bool> stop_{false};
    // Guards commands_ alone, which the thread appends to while the test reads it.
    std::mutex lock_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

} // namespace qvtest
