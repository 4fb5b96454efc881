#include "alarmio/io_interface.h"

#include "alarmio/output_ports.h"
#include "platform/application_state.h"
#include "runtime/engine_link.h"
#include "runtime/system/threaded_serial_port.h"
#include "runtime/utility.h"
#include "toolkit/message_pump.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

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

// A value character of a poll answer carries four bits, from "0" to "?".
bool ValueCharacter(char c)
{
    return c >= '0' && c <= '?';
}

// What the engine's output module wants of the outputs; nothing while there is none.
std::optional<unsigned> WantedByOutputModule(const TUtility* hub)
{
    TOutputPorts* outputs = hub && hub->Engine ? hub->Engine->OutputPorts() : nullptr;
    if (!outputs || !outputs->Configuration)
        return std::nullopt;
    return outputs->Configuration->WantedLines();
}

} // namespace

TIOInterface::TIOInterface(TUtility* utility)
    : TickCount(SystemTickCount)
    , WantedOutputs([utility] { return WantedByOutputModule(utility); })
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
    Utility->Guard("TIOInterface::~TIOInterface", [&] {
        SwitchOffAtClose();
        Port.reset();
    });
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
        commandSent_ = false;
        inputValue_ = 0;
        activityTime_ = 0;
        pulseTrain_ = false;
        interval_ = IdleInterval;
        answered_ = false;
        outputs_.fill(TLineState::Unknown);
    });
}

bool TIOInterface::IOConnected()
{
    bool open = false;
    Utility->Guard("TIOInterface::IOConnected", [&] {
        const bool wasOpen = Port->Enabled();
        open = Port->Open();
        if (open && !wasOpen) {
            opened_ = true;
            // Another board, or the same one after a power cut: nothing is known of its outputs.
            // An exchange the hang-up cut short is over, unanswered.
            if (state_ != Idle) {
                EndCommand(false);
                received_ = 0;
                GoIdle(false);
            }
            outputs_.fill(TLineState::Unknown);
            answered_ = false;
        }
    });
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
    EndExchange(false);
}

void TIOInterface::EndExchange(bool answered)
{
    answered_ = answered;
    state_ = Idle;
    // A board that answers is brought to what is wanted at the fast pace; one that does not is
    // tried again at the idle pace. A train keeps the fast pace between its commands.
    interval_ = pulseTrain_ || (answered && NextDifference() >= 0) ? BusyInterval : IdleInterval;
}

int TIOInterface::NextDifference() const
{
    // What is wanted on goes first, then what may still be sounding, then the rest.
    const auto differs = [this](int output) {
        return outputs_[static_cast<std::size_t>(output)] != (Wanted(output) ? TLineState::On : TLineState::Off);
    };
    const unsigned tiers[] = {wanted_, switchedOn_, 0xFFu};
    for (const unsigned tier : tiers)
        for (int output = 0; output < static_cast<int>(outputs_.size()); ++output)
            if ((tier >> output) & 1 && differs(output))
                return output;
    return -1;
}

TIOInterface::TLineState TIOInterface::OutputState(int output) const
{
    return output >= 0 && output < static_cast<int>(outputs_.size()) ? outputs_[static_cast<std::size_t>(output)]
                                                                      : TLineState::Unknown;
}

void TIOInterface::Queue(int output, bool on)
{
    commandLength_ = std::snprintf(writeBuf_.get(), CommandLimit, "%c%d\r\n", on ? 'N' : 'F', output + 1);
    commandOutput_ = output;
    commandOn_ = on;
    commandSent_ = false;
    if (on)
        switchedOn_ |= 1u << output;
}

void TIOInterface::EndCommand(bool acknowledged)
{
    if (commandLength_ > 0 && commandSent_) {
        // Unanswered, the board may or may not have switched: neither state is taken for sure.
        outputs_[static_cast<std::size_t>(commandOutput_)] =
            !acknowledged ? TLineState::Unknown : commandOn_ ? TLineState::On : TLineState::Off;
        if (acknowledged && !commandOn_)
            switchedOn_ &= ~(1u << commandOutput_);
    }
    if (commandId_ != 0) {
        results_[commandId_ % results_.size()] = {commandId_, acknowledged};
    }
    commandLength_ = 0;
    commandId_ = 0;
    commandSent_ = false;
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
    // A board that stops answering may be restarting, and a restarted board has every output
    // off: what was on is in doubt. What was off stays off.
    for (TLineState& output : outputs_)
        if (output == TLineState::On)
            output = TLineState::Unknown;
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
            // The outputs are brought to what is wanted between the polls, so that the inputs are
            // still read; after an exchange the board did not answer, not before the idle pace.
            const bool free = commandLength_ == 0 && !pulseTrain_ && writersWaiting_ == 0;
            if (free && !pollDue_ && (answered_ || now - activityTime_ >= static_cast<std::uint32_t>(IdleInterval))) {
                if (WantedOutputs)
                    if (const std::optional<unsigned> wanted = WantedOutputs())
                        wanted_ = *wanted & 0xFFu;
                if (const int output = NextDifference(); output >= 0)
                    Queue(output, Wanted(output));
            }
            if (commandLength_ > 0) {
                received_ = 0;
                commandSent_ = true;
                pollDue_ = true;
                // From now on the output is to be as this command leaves it.
                wanted_ = commandOn_ ? wanted_ | (1u << commandOutput_) : wanted_ & ~(1u << commandOutput_);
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
                    pollDue_ = false;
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
                // Characters no board sends (line noise) are no value: the last one stands.
                if (ValueCharacter(buf[4]) && ValueCharacter(buf[5]))
                    inputValue_ = (buf[4] - '0') * 16 + (buf[5] - '0');
                state_ = PollDecoded;
            }
            break;
        case PollDecoded: {
            // The value stands even when the terminator is wrong or late.
            const bool whole = received_ == 9 && buf[8] == '#';
            if (!whole)
                Port->PurgeIn();
            EndExchange(whole);
            break;
        }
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
            EndExchange(acknowledged);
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
            Queue(output, (i % 2 == 0) ? value : !value);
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

void TIOInterface::SwitchOffAtClose()
{
    if (switchedOn_ == 0 || !IOConnected())
        return;
    using Clock = std::chrono::steady_clock;
    // Whatever exchange was under way is abandoned.
    Port->PurgeOut();
    Port->PurgeIn();
    EndCommand(false);
    state_ = Idle;
    for (int output = 0; output < static_cast<int>(outputs_.size()); ++output) {
        if ((switchedOn_ & (1u << output)) == 0)
            continue;
        Queue(output, false);
        commandSent_ = true;
        bool acknowledged = false;
        if (Port->Write(writeBuf_.get(), commandLength_) == commandLength_) {
            char answer[64];
            int got = 0;
            const auto until = Clock::now() + std::chrono::milliseconds(Port->ReadTimeout);
            while (got < static_cast<int>(sizeof answer) && Clock::now() < until && Port->Enabled()) {
                const int read = Port->Read(answer + got, static_cast<int>(sizeof answer) - got);
                if (read > 0)
                    got += read;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(BusyInterval));
                if (got > commandLength_ && answer[got - 1] == '#')
                    break;
            }
            acknowledged = got == commandLength_ + 1 && answer[got - 1] == '#' &&
                           ContainsNoCase(answer, got, writeBuf_.get(), commandLength_);
        }
        EndCommand(acknowledged);
    }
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
