// TIOInterface: the serial I/O board: polls its four inputs and switches its eight outputs.
// A small state machine stepped by Update from the main window's IOTimer; the driver keeps no
// thread. Wire format: the host polls with "I0" CR LF and the board answers "I0" CR LF, two value
// characters, CR LF and "#"; a command "N<n>" or "F<n>" CR LF (output n = 1..8 on the wire) is
// echoed and followed by "#".
#pragma once

#include "runtime/lifetime_record.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class TThreadedSerialPort;
class TUtility;

class TIOInterface
{
    TLifetimeNote note_{"TIOInterface"};

public:
    // IOTimer's interval while an exchange is in flight and while the driver is idle.
    static constexpr int BusyInterval = 5;
    static constexpr int IdleInterval = 250;

    enum TState { Idle = 0, PollSent, PollEchoed, PollDecoded, CommandSent, CommandEchoed };
    // What the driver knows of an output: the board acknowledged it on or off, or it may be
    // either: nothing was sent since the port (re)opened, its command went unanswered, or it was
    // on when the board stopped answering (a board that restarts comes back with every output off).
    enum class TLineState { Off, On, Unknown };

    explicit TIOInterface(TUtility* utility);
    // Switches off every output this driver switched on, then closes the board's port.
    ~TIOInterface();
    TIOInterface(const TIOInterface&) = delete;
    TIOInterface& operator=(const TIOInterface&) = delete;

    // Closes the port, forgets every exchange and sets the port number to 0 (no board); the
    // outputs' states become unknown, since the next board may be another.
    bool Initialise();
    // Opens the port when needed; whether it is open. Port number 0 gives false. Every open (the
    // first, or after an unplug) makes every output Unknown, so the idle ticks command each one
    // again: a copy that ended with its klaxon on, or a board swapped meanwhile, is set right.
    bool IOConnected();
    // Whether input line 0..3 was active in the last poll answer.
    bool ReadPort(int line);
    // Switches output 0..7 on or off; a pulse count n sends n + 1 commands alternating from value,
    // with no poll between them. Returns when the last command's exchange has ended: true when
    // the board acknowledged it. A wait lasts at most an exchange's time-out and two idle ticks
    // of the driver's clock, so no caller hangs while nobody steps the driver.
    bool WritePort(int output, bool value, int pulseCount);
    // One step of the exchange; true while one is in flight. An idle step first brings the
    // outputs to what they should be: the first output that is not known to be as wanted gets
    // its command (those wanted on first), taking the place of every other poll.
    bool Update();
    void ComPortRx(TThreadedSerialPort* sender, int count);
    void ComPortTx(TThreadedSerialPort* sender);

    // The interval IOTimer should run at now.
    int Interval() const { return interval_; }
    int State() const { return state_; }
    int InputValue() const { return inputValue_; }
    int Received() const { return received_; }
    TLineState OutputState(int output) const;
    // Some output is not yet known to be as wanted (or the port was never open yet): commands
    // are still to go out between the polls.
    bool Settling() const { return !opened_ || NextDifference() >= 0; }
    // Whether an output is to be on, as last asked for.
    bool Wanted(int output) const { return output >= 0 && output < 8 && ((wanted_ >> output) & 1) != 0; }
    // Sends "off" for every output switched on since the last acknowledged "off", waiting for
    // each answer here (the event loop may be gone): the end of the program.
    void SwitchOffAtClose();

    // Milliseconds of a clock that wraps at 2^32 (the system tick count); tests step their own.
    std::function<std::uint32_t()> TickCount;
    // Asked on every idle step: the outputs that should be on, a bit each. By default the output
    // module's holders decide (through the engine); with no answer an output stays as it was
    // last commanded.
    std::function<std::optional<unsigned>()> WantedOutputs;

    TUtility* Utility;  // not owned
    std::unique_ptr<TThreadedSerialPort> Port;

private:
    static constexpr int BufSize = 1024;
    static constexpr int CommandLimit = 16;

    void GoIdle(bool purgeIn);
    // An exchange ended, answered as it should be or not: the pace of the next idle step.
    void EndExchange(bool answered);
    // The output whose known state differs from the wanted one, those wanted on first; -1 none.
    int NextDifference() const;
    // Puts the command for an output into the command buffer.
    void Queue(int output, bool on);
    // Ends the exchange of the queued command with a result, and drops the command.
    void EndCommand(bool acknowledged);
    void TimeOut(std::uint32_t now);
    // Waits, pumping messages, until pred holds, the application terminates or the driver's
    // clock passed the bound. True when pred held.
    bool WaitFor(const std::function<bool()>& pred);
    bool CommandDone(std::uint32_t id, bool& result) const;

    bool pulseTrain_ = false;
    std::uint32_t activityTime_ = 0;
    int inputValue_ = 0;
    int state_ = Idle;
    int received_ = 0;
    int commandLength_ = 0;
    int interval_ = IdleInterval;
    int writersWaiting_ = 0;  // WritePort calls waiting for the driver to become idle
    int commandOutput_ = 0;  // the queued command's output and switch
    bool commandOn_ = false;
    bool commandSent_ = false;  // the queued command has left (a dropped unsent one changed nothing)
    std::array<TLineState, 8> outputs_{};
    unsigned wanted_ = 0;  // outputs to be on, a bit each
    unsigned switchedOn_ = 0;  // outputs sent "on" and not acknowledged "off" since
    bool opened_ = false;  // the port was open once in this driver's life
    bool pollDue_ = false;  // a command went out: the inputs are read before the next settling one
    bool answered_ = false;  // the last exchange was answered as it should be
    std::uint32_t commandId_ = 0;  // the queued command's number
    std::uint32_t nextId_ = 0;
    // The results of the last few commands, by number: a nested call's command can end while an
    // outer call still waits for its own.
    std::array<std::pair<std::uint32_t, bool>, 8> results_{};
    std::unique_ptr<char[]> readBuf_;
    std::unique_ptr<char[]> writeBuf_;
};
