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
    // What the driver knows of an output: the board acknowledged it on or off, or a command for
    // it went unanswered (or nothing was sent yet) and it may be either.
    enum class TLineState { Off, On, Unknown };

    explicit TIOInterface(TUtility* utility);
    // Switches off every output this driver switched on, then closes the board's port.
    ~TIOInterface();
    TIOInterface(const TIOInterface&) = delete;
    TIOInterface& operator=(const TIOInterface&) = delete;

    // Closes the port, forgets every exchange and sets the port number to 0 (no board); the
    // outputs' states become unknown, since the next board may be another.
    bool Initialise();
    // Opens the port when needed; whether it is open. Port number 0 gives false. The first open
    // of this driver queues "off" for every output: a copy that ended without switching its
    // klaxon off (killed, or its answer lost) must not leave it sounding.
    bool IOConnected();
    // Whether input line 0..3 was active in the last poll answer.
    bool ReadPort(int line);
    // Switches output 0..7 on or off; a pulse count n sends n + 1 commands alternating from value,
    // with no poll between them. Returns when the last command's exchange has ended: true when
    // the board acknowledged it. A wait lasts at most an exchange's time-out and two idle ticks
    // of the driver's clock, so no caller hangs while nobody steps the driver.
    bool WritePort(int output, bool value, int pulseCount);
    // One step of the exchange; true while one is in flight.
    bool Update();
    void ComPortRx(TThreadedSerialPort* sender, int count);
    void ComPortTx(TThreadedSerialPort* sender);

    // The interval IOTimer should run at now.
    int Interval() const { return interval_; }
    int State() const { return state_; }
    int InputValue() const { return inputValue_; }
    int Received() const { return received_; }
    TLineState OutputState(int output) const;
    // The first open's "off" commands are still to go out (the port was never open yet, or some
    // are not acknowledged), between the polls.
    bool SwitchingOff() const { return !opened_ || offPending_ != 0; }
    // Sends "off" for every output switched on since the last acknowledged "off", waiting for
    // each answer here (the event loop may be gone): the end of the program.
    void SwitchOffAtClose();

    // Milliseconds of a clock that wraps at 2^32 (the system tick count); tests step their own.
    std::function<std::uint32_t()> TickCount;

    TUtility* Utility;  // not owned
    std::unique_ptr<TThreadedSerialPort> Port;

private:
    static constexpr int BufSize = 1024;
    static constexpr int CommandLimit = 16;

    void GoIdle(bool purgeIn);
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
    std::array<TLineState, 8> outputs_{};
    unsigned offPending_ = 0;  // outputs the first open still switches off, a bit each
    unsigned switchedOn_ = 0;  // outputs sent "on" and not acknowledged "off" since
    bool opened_ = false;  // the port was open once in this driver's life
    bool pollDue_ = false;  // a start-up "off" went out: the inputs are read before the next
    std::uint32_t commandId_ = 0;  // the queued command's number
    std::uint32_t nextId_ = 0;
    // The results of the last few commands, by number: a nested call's command can end while an
    // outer call still waits for its own.
    std::array<std::pair<std::uint32_t, bool>, 8> results_{};
    std::unique_ptr<char[]> readBuf_;
    std::unique_ptr<char[]> writeBuf_;
};
