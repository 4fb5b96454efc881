/*
 * Runs the board driver against a simulated serial board and compares both ends of each exchange:
 * the lines the board heard, and the state, value and result the driver gives. The fixture maps
 * the board to port 3, puts the driver on a clock that the tests move, and lets the first
 * switching-off pass, so a test begins idle with an empty record. A test then calls Update itself
 * to follow a poll step by step, or runs a Stepper, because WritePort waits for an exchange that
 * something else must advance. The Stepper must be gone before Drain, or it would keep starting
 * polls.
 */
#include "alarmio/io_interface.h"

#include "platform/application_state.h"
#include "platform/registry_store.h"
#include "runtime/hub_fixture.h"
#include "runtime/shared/registry.h"
#include "runtime/system/serial_port_map.h"
#include "runtime/system/threaded_serial_port.h"
#include "runtime/utility.h"
#include "serial_board.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using qvtest::TBoardManner;

// The order of the members matters: io is declared last, so it is destroyed first, while the hub,
// the board and the clock that its TickCount reads still exist.
struct IOBoard : ::testing::Test
{
    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    qvtest::TSerialBoard board;
    std::uint32_t clock = 1000;
    std::unique_ptr<TIOInterface> io;

    void SetUp() override
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        ASSERT_FALSE(board.Name.empty());
        // The driver knows only the number 3; this entry leads from it to the board's device, so
        // it must exist before the first open.
        ASSERT_TRUE(TSerialPortMap(hub.Registry->Store).Map(board.Name, 3));
        io = MakeDriver();
        // A failed ASSERT leaves only the function it stands in; the wrapper makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(SettleFirstOpen());
    }
    void TearDown() override { EXPECT_TRUE(reports.Items().empty()); }

    // The driver's time comes from the fixture's clock, so a time-out happens only when a test
    // moves it. The lambda holds the fixture's address, so the driver must not outlive the
    // fixture.
    std::unique_ptr<TIOInterface> MakeDriver()
    {
        auto driver = std::make_unique<TIOInterface>(&hub);
        driver->TickCount = [this] { return clock; };
        driver->Port->PortNumber = 3;
        return driver;
    }

    // Steps the driver as IOTimer does, advancing the test clock by advanceMs on each step.
    std::unique_ptr<QTimer> Stepper(std::uint32_t advanceMs)
    {
        auto timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(1);
        // The slot looks up io at each tick, so no stepper may run while io is empty or being
        // replaced. The connection ends with the timer, which is why resetting the pointer is
        // enough to stop the stepping.
        QObject::connect(timer.get(), &QTimer::timeout, [this, advanceMs] {
            clock += advanceMs;
            io->Update();
        });
        timer->start();
        return timer;
    }

    // The driver's first open switches every output off: let that pass, and forget it.
    void SettleFirstOpen()
    {
        auto stepper = Stepper(0);
        // The board must be quiet too: a line still on its way would otherwise be recorded after
        // Forget and count towards the test.
        ASSERT_TRUE(qvtest::PumpUntil(
            [&] { return !io->Settling() && io->State() == TIOInterface::Idle && board.Quiet(); }));
        stepper.reset();
        board.Forget();
    }

    // Ends a poll the stepper may have started after the call returned.
    void Drain()
    {
        // Idle is tested before Update is called, since an Update on an idle driver would send the
        // next poll and the exchange would never come to rest.
        EXPECT_TRUE(qvtest::PumpUntil([&] {
            if (io->State() == TIOInterface::Idle)
                return true;
            // No answer will end this poll, so the clock has to: at 1000 ms the driver still
            // waits, at 1001 ms it gives up.
            if (board.Manner == TBoardManner::Silent)
                clock += 1001;
            io->Update();
            return false;
        }));
        ASSERT_TRUE(qvtest::PumpUntil([&] { return board.Quiet(); }));
    }

    // The host's lines without the polls before the first command and after the last one.
    std::vector<std::string> Commands()
    {
        // Only the ends are trimmed. I0, N6, F6, I0 becomes N6, F6, but an I0 between N6 and F6
        // stays and fails the comparison, which is how a train of pulses is shown to run without a
        // poll inside it.
        std::vector<std::string> heard = board.Heard();
        while (!heard.empty() && heard.front() == "I0")
            heard.erase(heard.begin());
        while (!heard.empty() && heard.back() == "I0")
            heard.pop_back();
        return heard;
    }
};

// The rows build on each other: the fourth sets the value to 7, and the last three expect that
// same 7 because their answers are refused. Moving a row changes what the later ones must expect.
TEST_F(IOBoard, PollAnswersSetTheInputValueOrKeepTheOldOne)
{
    struct Row
    {
        const char* Why;
        TBoardManner Manner;
        int Sent;  // what the board reports
        // Each value character carries four bits, counted from '0' up to '?'. Characters 1 and 0
        // therefore give 1 * 16 + 0 = 16.
        int Expected;  // the driver's value afterwards
        int Bytes;  // what reaches the driver before it is stepped on
    };
    const Row rows[] = {
        {"value characters 0 and 5", TBoardManner::Normal, 0x05, 5, 9},
        {"value characters 1 and 0", TBoardManner::Normal, 0x10, 16, 9},
        {"an answer in chunks", TBoardManner::Chunks, 0x03, 3, 9},
        {"the ninth byte is no '#': the value still counts", TBoardManner::BadTerminator, 0x07, 7, 9},
        {"a wrong echo keeps the previous value", TBoardManner::WrongEcho, 0x0F, 7, 9},
        {"value characters outside 0..? keep the previous value", TBoardManner::Garbled, 0x0F, 7, 9},
        {"5000 bytes of noise stay inside the buffer", TBoardManner::Noise, 0x01, 7, 1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        board.Manner = row.Manner;
        board.Value = row.Sent;
        ASSERT_TRUE(io->Update()) << "the poll is in flight";
        EXPECT_EQ(io->State(), TIOInterface::PollSent);
        EXPECT_EQ(io->Interval(), TIOInterface::BusyInterval);
        // No stepper runs here, so the answer collects in the buffer while the state stays
        // PollSent, and the steps below judge it as a whole.
        ASSERT_TRUE(qvtest::PumpUntil([&] { return io->Received() >= row.Bytes; }));
        // The bound turns a driver that never gets back to Idle into a failed expectation instead
        // of an endless loop.
        for (int step = 0; step < 4 && io->State() != TIOInterface::Idle; ++step)
            io->Update();
        EXPECT_EQ(io->State(), TIOInterface::Idle);
        EXPECT_EQ(io->Interval(), TIOInterface::IdleInterval);
        EXPECT_EQ(io->InputValue(), row.Expected);
        // The rest of the noise must have arrived before the buffer's size is checked, and must
        // not run into the next row's answer.
        ASSERT_TRUE(qvtest::PumpUntil([&] { return board.Quiet(); }));
        EXPECT_LE(io->Received(), io->Port->ReadBufSize);
    }
    // 7 is binary 0111: input line k is bit k.
    EXPECT_TRUE(io->ReadPort(0));
    EXPECT_TRUE(io->ReadPort(2));
    EXPECT_FALSE(io->ReadPort(3));
    EXPECT_FALSE(io->ReadPort(4)) << "no such line";
    EXPECT_EQ(board.Heard(), std::vector<std::string>(std::size(rows), "I0"));
}

TEST_F(IOBoard, CommandsGoOutOneByOneAndSucceedOnlyWhenAcknowledged)
{
    struct Row
    {
        const char* Why;
        TBoardManner Manner;
        int Output;
        bool Value;
        int Pulses;
        // Outputs count from 0, the wire from 1. The first command carries Value and each pulse
        // adds one with the opposite state: output 5, on, 3 pulses gives N6, F6, N6, F6.
        std::vector<std::string> Wire;
        bool Result;
    };
    const Row rows[] = {
        {"output 0 on", TBoardManner::Normal, 0, true, 0, {"N1"}, true},
        {"output 7 off", TBoardManner::Normal, 7, false, 0, {"F8"}, true},
        {"one pulse from off", TBoardManner::Normal, 2, false, 1, {"F3", "N3"}, true},
        {"a train of four, no poll between", TBoardManner::Normal, 5, true, 3, {"N6", "F6", "N6", "F6"}, true},
        {"an echo in lower case", TBoardManner::LowerCaseEcho, 1, true, 0, {"N2"}, true},
        {"an answer in chunks", TBoardManner::Chunks, 3, true, 0, {"N4"}, true},
        {"a wrong echo", TBoardManner::WrongEcho, 1, true, 0, {"N2"}, false},
        {"a bad terminator", TBoardManner::BadTerminator, 1, false, 0, {"F2"}, false},
        {"a silent board", TBoardManner::Silent, 4, true, 0, {"N5"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        board.Manner = row.Manner;
        board.Forget();
        // Only a silent board needs the clock to move: its exchange ends by the time-out.
        auto stepper = Stepper(row.Manner == TBoardManner::Silent ? 5 : 0);
        EXPECT_EQ(io->WritePort(row.Output, row.Value, row.Pulses), row.Result);
        stepper.reset();
        Drain();
        EXPECT_EQ(Commands(), row.Wire);
    }
}

// Doubt replaces what was known before: the third row follows an acknowledged off and must read
// Unknown, not Off.
TEST_F(IOBoard, AnOutputIsKnownOnOrOffOnlyFromAnAcknowledgedCommand)
{
    using L = TIOInterface::TLineState;
    struct Row
    {
        const char* Why;
        TBoardManner Manner;
        bool Value;
        L State;
    };
    const Row rows[] = {
        {"acknowledged on", TBoardManner::Normal, true, L::On},
        {"acknowledged off", TBoardManner::Normal, false, L::Off},
        {"on, but the answer does not end in '#'", TBoardManner::BadTerminator, true, L::Unknown},
        {"off, and the echo is wrong", TBoardManner::WrongEcho, false, L::Unknown},
        {"on, and no answer", TBoardManner::Silent, true, L::Unknown},
    };
    EXPECT_EQ(io->OutputState(3), L::Off) << "switched off at the first open";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        board.Manner = row.Manner;
        auto stepper = Stepper(row.Manner == TBoardManner::Silent ? 5 : 0);
        io->WritePort(3, row.Value, 0);
        stepper.reset();
        Drain();
        EXPECT_EQ(io->OutputState(3), row.State);
    }
}

TEST_F(IOBoard, TheFirstOpenSwitchesEveryOutputOffAndTheEndWhatTheDriverSwitchedOn)
{
    // A copy that ended with its klaxon on (killed, say): the next start finds the board so.
    io.reset();
    // What the old driver sent while it was being destroyed must not count as the new one's
    // start-up.
    board.Forget();
    io = MakeDriver();
    // Asking for the connection opens the port, and with it the switching-off begins.
    ASSERT_TRUE(io->IOConnected());
    EXPECT_TRUE(io->Settling());
    {
        auto stepper = Stepper(0);
        // Output 5 is wanted on before the start-up reached it: it stays on.
        EXPECT_TRUE(io->WritePort(4, true, 0));
        ASSERT_TRUE(qvtest::PumpUntil([&] { return !io->Settling() && board.Quiet(); }));
    }
    Drain();
    // Copied before TakeCommands, which empties the record; the copy still has the polls that the
    // check on neighbouring lines needs.
    const std::vector<std::string> heard = board.Heard();
    EXPECT_EQ(board.TakeCommands(), (std::vector<std::string>{"N5", "F1", "F2", "F3", "F4", "F6", "F7", "F8"}));
    for (std::size_t i = 1; i < heard.size(); ++i)
        EXPECT_FALSE(heard[i][0] == 'F' && heard[i - 1][0] == 'F') << "the inputs are read between the switches";
    for (int output = 0; output < 8; ++output)
        EXPECT_EQ(io->OutputState(output), output == 4 ? TIOInterface::TLineState::On : TIOInterface::TLineState::Off);

    // Output 2 on and off again, output 7 on with its answer lost: at the end the driver switches
    // off what it left on or in doubt, and only that.
    {
        auto stepper = Stepper(0);
        EXPECT_TRUE(io->WritePort(1, true, 0));
        EXPECT_TRUE(io->WritePort(1, false, 0));
        board.Manner = TBoardManner::BadTerminator;
        EXPECT_FALSE(io->WritePort(6, true, 0));
    }
    Drain();
    board.Manner = TBoardManner::Normal;
    board.Forget();
    SetApplicationTerminated(true);  // as at the end of the program: no event loop runs
    // No stepper runs, so the destructor has to get its commands out by itself. On the wire,
    // output 4 is F5 and the doubtful output 6 is F7; output 1 was acknowledged off and gets
    // nothing.
    io.reset();
    SetApplicationTerminated(false);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return board.Quiet(); })) << ::testing::PrintToString(board.Heard());
    EXPECT_EQ(board.TakeCommands(), (std::vector<std::string>{"F5", "F7"}));
}

TEST_F(IOBoard, ASilentBoardTimesOutJustAfterOneSecondAcrossTheWrapOfTheClock)
{
    board.Manner = TBoardManner::Silent;
    // The second start lies 512 ms before the 32-bit clock wraps: 1000 ms later it reads 488, a
    // smaller number than at the start, and the wait must still count as 1000.
    for (std::uint32_t start : {1000u, 0xFFFFFE00u}) {
        SCOPED_TRACE(start);
        clock = start;
        ASSERT_TRUE(io->Update());
        clock = start + 1000;
        EXPECT_TRUE(io->Update()) << "no time-out at 1000 ms";
        EXPECT_EQ(io->State(), TIOInterface::PollSent);
        clock = start + 1001;
        EXPECT_FALSE(io->Update()) << "the time-out at 1001 ms";
        EXPECT_EQ(io->State(), TIOInterface::Idle);
        EXPECT_EQ(io->Interval(), TIOInterface::IdleInterval);
        clock += TIOInterface::IdleInterval;
        EXPECT_TRUE(io->Update()) << "the next tick polls again";
        // Ends the poll just started, so that the next start finds the driver idle.
        clock += 2000;
        io->Update();
        ASSERT_EQ(io->State(), TIOInterface::Idle);
    }
}

TEST_F(IOBoard, AWaitEndsWhenNobodyStepsTheDriverOrTheProgramEnds)
{
    // No timer steps the driver (grid mode): the command is dropped once the driver's clock has
    // passed an exchange's time-out and two idle ticks.
    io->TickCount = [this] { return clock += 10; };
    EXPECT_FALSE(io->WritePort(0, true, 0));
    // This step sends whatever the driver has pending. A command still queued would go out here,
    // but only the poll does.
    io->Update();
    ASSERT_TRUE(qvtest::PumpUntil([&] { return board.Quiet() && !board.Heard().empty(); }));
    EXPECT_EQ(board.Heard(), std::vector<std::string>{"I0"}) << "the dropped command never leaves";

    SetApplicationTerminated(true);
    EXPECT_FALSE(io->WritePort(0, true, 0));
    SetApplicationTerminated(false);
}

TEST_F(IOBoard, PortZeroOpensNothingAndWritesNothing)
{
    io->Initialise();  // closes the port and sets its number to 0
    EXPECT_FALSE(io->IOConnected());
    EXPECT_FALSE(io->Update());
    EXPECT_FALSE(io->WritePort(0, true, 0));
    EXPECT_FALSE(io->Port->Enabled());
    ASSERT_TRUE(qvtest::PumpUntil([&] { return board.Quiet(); }));
    EXPECT_TRUE(board.Heard().empty());
}

TEST_F(IOBoard, AnUnpluggedBoardClosesThePortAndANewOneIsPickedUpAtTheNextTick)
{
    ASSERT_TRUE(io->IOConnected());
    int received = 0;
    // Takes the place of the driver's own handler, so it must pass the bytes on to ComPortRx, or
    // the driver would never see an answer.
    io->Port->OnRx = [&](TThreadedSerialPort* port, int count) {
        ++received;
        io->ComPortRx(port, count);
    };
    board.Unplug();
    ASSERT_TRUE(qvtest::PumpUntil([&] { return !io->Port->Enabled(); })) << "the hang-up closes the port";
    // A hang-up must not be passed on as received data.
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(io->Update()) << "the old device does not open again";

    qvtest::TSerialBoard second;
    // Entries are kept by device name, so mapping the second board does not replace the first
    // one's entry; left in place, two devices would claim port 3.
    ASSERT_TRUE(hub.Registry->Store.DeleteValue(TRootKey::LocalMachine, TSerialPortMap::Key, board.Name));
    ASSERT_TRUE(TSerialPortMap(hub.Registry->Store).Map(second.Name, 3));
    EXPECT_TRUE(io->Update());
    EXPECT_EQ(io->Port->Device(), second.Name);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return io->Received() >= 9; }));
}

TEST_F(IOBoard, TwoDriversNeverShareABoard)
{
    auto other = MakeDriver();
    ASSERT_TRUE(io->IOConnected());
    EXPECT_FALSE(other->IOConnected());
    // Initialise closes the first driver's port, and only that lets the second one open the
    // device.
    io->Initialise();
    EXPECT_TRUE(other->IOConnected());
}

} // namespace
