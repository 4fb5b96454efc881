// A pseudo-terminal playing the I/O board: a thread on the master side reads the host's lines
// and answers each the way the chosen manner says. The slave stays open for the board's whole
// life (a closed slave hangs the master up early); the driver opens it again by its name, which
// the test maps to a COM number.
#pragma once

#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qvtest {

// Garbled: a poll's value characters are "ZZ", outside the board's "0".."?".
enum class TBoardManner { Normal, Silent, WrongEcho, LowerCaseEcho, Chunks, BadTerminator, Noise, Garbled };

class TSerialBoard
{
public:
    TSerialBoard()
    {
        char path[256] = {};
        if (::openpty(&master_, &slave_, path, nullptr, nullptr) == 0)
            Name = path;
        thread_ = std::thread([this] { Run(); });
    }
    ~TSerialBoard()
    {
        Unplug();
        if (slave_ >= 0)
            ::close(slave_);
    }
    TSerialBoard(const TSerialBoard&) = delete;
    TSerialBoard& operator=(const TSerialBoard&) = delete;

    std::string Name;  // the slave's device node
    std::atomic<TBoardManner> Manner{TBoardManner::Normal};
    std::atomic<int> Value{0x05};  // what a poll answer reports, two hex-like characters
    // The outputs the board has on, a bit each (output n on the wire is bit n - 1). A board that
    // answers switches as told; a silent one is off, its outputs with it.
    std::atomic<unsigned> Outputs{0};
    // The next so many commands are lost on the way: neither switched nor answered.
    std::atomic<int> LoseCommands{0};

    // The board loses its power (every output off, nothing answered) and gets it back.
    void PowerOff()
    {
        Manner = TBoardManner::Silent;
        Outputs = 0;
    }
    void PowerOn() { Manner = TBoardManner::Normal; }

    // The lines the host sent, without CR LF, in order.
    std::vector<std::string> Heard()
    {
        std::lock_guard guard(lock_);
        return heard_;
    }
    void Forget()
    {
        std::lock_guard guard(lock_);
        heard_.clear();
    }
    // The commands heard since the last call, the polls ("I0") left out; forgets them.
    std::vector<std::string> TakeCommands()
    {
        std::lock_guard guard(lock_);
        std::vector<std::string> commands;
        for (const std::string& line : heard_)
            if (line != "I0")
                commands.push_back(line);
        heard_.clear();
        return commands;
    }
    // Ends the board and closes the master: the port hangs up, as an unplugged adapter does.
    void Unplug()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    // Nothing waits on either side: every line heard is answered and the answer has been read.
    bool Quiet() const
    {
        int toBoard = 0;
        int toHost = 0;
        ::ioctl(master_, FIONREAD, &toBoard);
        if (toBoard != 0 || busy_)
            return false;
        ::ioctl(slave_, FIONREAD, &toHost);
        return toHost == 0;
    }

private:
    void Run()
    {
        std::string pending;
        char chunk[256];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            busy_ = true;
            const ssize_t got = ::read(master_, chunk, sizeof chunk);
            if (got > 0)
                pending.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                {
                    std::lock_guard guard(lock_);
                    heard_.push_back(line);
                }
                Answer(line);
            }
            busy_ = false;
        }
    }
    void Send(const std::string& bytes, bool inChunks)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t size = inChunks ? 2 : bytes.size() - at;
            const ssize_t put = ::write(master_, bytes.data() + at, std::min(size, bytes.size() - at));
            if (put <= 0)
                return;
            at += static_cast<std::size_t>(put);
            if (inChunks)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Answer(const std::string& line)
    {
        const bool poll = line == "I0";
        if (!poll && Manner != TBoardManner::Silent) {
            if (LoseCommands > 0) {
                --LoseCommands;
                return;
            }
            const int output = line.size() == 2 ? line[1] - '1' : -1;
            if (output >= 0 && output < 8 && (line[0] == 'N' || line[0] == 'F'))
                Outputs = line[0] == 'N' ? Outputs | (1u << output) : Outputs & ~(1u << output);
        }
        const int value = Value;
        const std::string digits{char('0' + (value >> 4)), char('0' + (value & 15))};
        const std::string normal = poll ? "I0\r\n" + digits + "\r\n#" : line + "\r\n#";
        switch (Manner.load()) {
        case TBoardManner::Normal:
            return Send(normal, false);
        case TBoardManner::Silent:
            return;
        case TBoardManner::WrongEcho:
            return Send("X" + normal.substr(1), false);
        case TBoardManner::LowerCaseEcho: {
            std::string lower = normal;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return Send(lower, false);
        }
        case TBoardManner::Chunks:
            return Send(normal, true);
        case TBoardManner::Garbled:
            return Send(poll ? std::string("I0\r\nZZ\r\n#") : normal, false);
        case TBoardManner::BadTerminator:
            return Send(normal.substr(0, normal.size() - 1) + "!", false);
        case TBoardManner::Noise: {
            std::string noise(5000, '\0');
            for (std::size_t i = 0; i < noise.size(); ++i)
                noise[i] = static_cast<char>(i % 7 == 0 ? 0 : (i * 37) % 256);
            return Send(noise, false);
        }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};
    std::mutex lock_;
    std::vector<std::string> heard_;
};

// Handles events until the condition holds; false after a generous while (a hung test, not a
// slow machine).
template <class Pred>
bool PumpUntil(Pred&& pred, int withinMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > withinMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace qvtest
