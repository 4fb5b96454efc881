#include "alarmio/io_interface.h"

#include "platform/application_state.h"
#include "runtime/system/threaded_serial_port.h"
#include "runtime/utility.h"
#include "toolkit/message_pump.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

std::uint32_t SystemTickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Whether the text of the given length occurs among the bytes, letter case aside. The bytes may
// hold NULs (a noisy line), so neither side is taken as a zero-terminated string.
bool ContainsNoCase(const char* bytes, int count, const char* text, int length)
{
    for (int at = 0; at + length <= count; ++at) {
        int i = 0;
        while (i < length && std::toupper(static_cast<unsigned char>(bytes[at + i])) ==
                                 std::toupper(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

} // namespace

TIOInterface::TIOInterface(TUtility* utility)
    : TickCount(SystemTickCount)
    , Utility(utility)
{
    Utility->Guard("TIOInterface::TIOInterface", [&] {
        Port = std::make_unique<TThreadedSerialPort>(Utility);
        Initialise();
        readBuf_ = std::make_unique<char[]>(static_cast<std::size_t>(Port->ReadBufSize));
        writeBuf_ = std::make_unique<char[]>(static_cast<std::size_t>(Port->WriteBufSize));
    });
}

TIOInterface::~TIOInterface()
{
    Utility->Guard("TIOInterface::~TIOInterface", [&] { Port.reset(); });
}

bool TIOInterface::Initialise()
{
    return GuardedBy(Utility, "TIOInterface::Initialise", [&] {
        Port->Close();
        Port->OnRx = [this](TThreadedSerialPort* sender, int count) { ComPortRx(sender, count); };
        Port->OnTxEmpty = [this](TThreadedSerialPort* sender) { ComPortTx(sender); };
        Port->PortNumber = 0;
        state_ = Idle;
        received_ = 0;
        commandLength_ = 0;
        commandId_ = 0;
        inputValue_ = 0;
        activityTime_ = 0;
        pulseTrain_ = false;
        interval_ = IdleInterval;
    });
}

bool TIOInterface::IOConnected()
{
    bool open = false;
    Utility->Guard("TIOInterface::IOConnected", [&] { open = Port->Open(); });
    return open;
}

bool TIOInterface::ReadPort(int line)
{
    bool active = false;
    Utility->Guard("TIOInterface::ReadPort", [&] {
        // Input line k is bit k of the board's value, set while the line is active (open).
        active = line >= 0 && line < 4 && ((inputValue_ >> line) & 1) != 0;
    });
    return active;
}

void TIOInterface::GoIdle(bool purgeIn)
{
    if (purgeIn)
        Port->PurgeIn();
    state_ = Idle;
    interval_ = IdleInterval;
}

void TIOInterface::EndCommand(bool acknowledged)
{
    if (commandId_ != 0) {
        results_[commandId_ % results_.size()] = {commandId_, acknowledged};
    }
    commandLength_ = 0;
    commandId_ = 0;
}

bool TIOInterface::CommandDone(std::uint32_t id, bool& result) const
{
    const auto& slot = results_[id % results_.size()];
    if (slot.first != id)
        return false;
    result = slot.second;
    return true;
}

void TIOInterface::TimeOut(std::uint32_t now)
{
    activityTime_ = now;
    EndCommand(false);
    GoIdle(true);
    Port->PurgeOut();
}

bool TIOInterface::Update()
{
    bool busy = false;
    Utility->Guard("TIOInterface::Update", [&] {
        if (!IOConnected())
            return;
        const std::uint32_t now = TickCount();
        if (state_ == Idle) {
            if (activityTime_ == 0)
                activityTime_ = now;
            if (commandLength_ > 0) {
                received_ = 0;
                if (Port->Write(writeBuf_.get(), commandLength_) < commandLength_) {
                    Port->PurgeOut();
                    EndCommand(false);
                } else {
                    state_ = CommandSent;
                    interval_ = BusyInterval;
                }
            } else if (!pulseTrain_ && writersWaiting_ == 0) {
                received_ = 0;
                if (Port->Write("I0\r\n", 4) == 4) {
                    state_ = PollSent;
                    interval_ = BusyInterval;
                }
            }
            busy = state_ != Idle;
            return;
        }
        // Unsigned difference: right across the wrap of the tick count.
        const std::uint32_t elapsed = now - activityTime_;
        if (elapsed > static_cast<std::uint32_t>(std::min(Port->ReadTimeout, Port->WriteTimeout))) {
            TimeOut(now);
            return;
        }
        const char* buf = readBuf_.get();
        switch (state_) {
        case PollSent:
            if (received_ >= 4) {
                if (buf[0] != 'I' || buf[1] != '0') {
                    received_ = 0;
                    GoIdle(true);
                } else {
                    state_ = PollEchoed;
                }
            }
            break;
        case PollEchoed:
            if (received_ >= 6) {
                inputValue_ = (buf[4] - '0') * 16 + (buf[5] - '0');
                state_ = PollDecoded;
            }
            break;
        case PollDecoded:
            // The value stands even when the terminator is wrong or late.
            GoIdle(!(received_ == 9 && buf[8] == '#'));
            break;
        case CommandSent:
            if (received_ >= commandLength_) {
                if (!ContainsNoCase(buf, received_, writeBuf_.get(), commandLength_)) {
                    EndCommand(false);
                    GoIdle(true);
                } else {
                    state_ = CommandEchoed;
                }
            }
            break;
        case CommandEchoed: {
            // The terminator may come in a later chunk: wait for it, within the time-out.
            if (received_ < commandLength_ + 1)
                break;
            const bool acknowledged = received_ == commandLength_ + 1 && buf[received_ - 1] == '#';
            if (!acknowledged)
                Port->PurgeIn();
            EndCommand(acknowledged);
            state_ = Idle;
            // A train keeps the fast pace between its commands.
            interval_ = pulseTrain_ ? BusyInterval : IdleInterval;
            break;
        }
        default:
            GoIdle(true);
        }
        busy = state_ != Idle;
    });
    return busy;
}

bool TIOInterface::WaitFor(const std::function<bool()>& pred)
{
    // An exchange's time-out and two idle ticks: any stepped exchange ends within that.
    const std::uint32_t bound =
        static_cast<std::uint32_t>(std::min(Port->ReadTimeout, Port->WriteTimeout) + 2 * IdleInterval);
    const std::uint32_t start = TickCount();
    while (!pred()) {
        if (ApplicationTerminated() || TickCount() - start > bound)
            return false;
        PumpMessages(BusyInterval);
    }
    return true;
}

bool TIOInterface::WritePort(int output, bool value, int pulseCount)
{
    bool result = false;
    Utility->Guard("TIOInterface::WritePort", [&] {
        if (output < 0 || output > 7 || pulseCount < 0 || !IOConnected())
            return;
        const auto idle = [this] { return state_ == Idle && commandLength_ == 0; };
        pulseTrain_ = pulseCount > 0;
        for (int i = 0; i <= pulseCount; ++i) {
            // No new poll starts while a command waits for its turn.
            ++writersWaiting_;
            const bool ready = WaitFor(idle);
            --writersWaiting_;
            if (!ready) {
                pulseTrain_ = false;
                return;
            }
            const bool on = (i % 2 == 0) ? value : !value;
            commandLength_ = std::snprintf(writeBuf_.get(), CommandLimit, "%c%d\r\n", on ? 'N' : 'F', output + 1);
            if (++nextId_ == 0)
                ++nextId_;
            commandId_ = nextId_;
            const std::uint32_t id = commandId_;
            if (i == pulseCount)
                pulseTrain_ = false;
            bool acknowledged = false;
            if (!WaitFor([&] { return CommandDone(id, acknowledged); })) {
                if (commandId_ == id) {
                    // Nobody stepped the exchange in time: drop the command, sent or not.
                    if (state_ != Idle)
                        TimeOut(TickCount());
                    EndCommand(false);
                }
                pulseTrain_ = false;
                return;
            }
            if (i == pulseCount)
                result = acknowledged;
        }
    });
    return result;
}

void TIOInterface::ComPortRx(TThreadedSerialPort*, int count)
{
    Utility->Guard("TIOInterface::ComPortRx", [&] {
        activityTime_ = TickCount();
        const int room = Port->ReadBufSize - received_;
        const int wanted = std::min(count, room);
        const int got = wanted > 0 ? Port->Read(readBuf_.get() + received_, wanted) : 0;
        if (got <= 0) {
            // Nothing read, or no room left: what the board sent is dropped.
            GoIdle(true);
            return;
        }
        received_ += got;
        if (count > wanted)
            Port->PurgeIn();
    });
}

void TIOInterface::ComPortTx(TThreadedSerialPort*)
{
    Utility->Guard("TIOInterface::ComPortTx", [&] { activityTime_ = TickCount(); });
}
