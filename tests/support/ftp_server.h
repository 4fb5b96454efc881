// A real FTP server on loopback (pyftpdlib under /usr/bin/python3, tests/support/ftp_server.py)
// in a temporary home, with its command log, and tinyproxy as an HTTP tunnel to it.
#pragma once

#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qvtest {

// A child process without a shell, output to a file; killed by its own id at the end.
class TSpawnedChild
{
public:
    TSpawnedChild() = default;
    TSpawnedChild(const TSpawnedChild&) = delete;
    TSpawnedChild& operator=(const TSpawnedChild&) = delete;
    ~TSpawnedChild() { Stop(); }

    bool Start(const std::vector<std::string>& argv, const std::string& outputFile)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }
    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Waits (up to 30 s, for a loaded machine) until the file holds a line starting with word, and
// answers the number after it; 0 when none came.
inline int WaitForNumberLine(const std::string& file, const std::string& word)
{
    for (int i = 0; i < 3000; ++i) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(word, 0) == 0)
                return std::atoi(line.c_str() + word.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// A free loopback port (the kernel's choice, released again).
inline int FreeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

class FtpServer
{
public:
    FtpServer()
    {
        std::filesystem::create_directories(Home());
        server_.Start({"/usr/bin/python3", SourceDir() + "/tests/support/ftp_server.py", Home(), LogFile()},
                      dir_.File("server.out"));
        port_ = WaitForNumberLine(dir_.File("server.out"), "PORT ");
    }
    int Port() const { return port_; }
    // The users' common login folder, ending in "/".
    std::string Home() const { return dir_.File("home/"); }
    std::string LogFile() const { return dir_.File("commands.log"); }
    // The command log's lines ("user> CMD arg", "user< 250 ...").
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        std::ifstream in(LogFile());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The commands the client sent, in order, without the user ("CWD a").
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> commands;
        for (const std::string& line : Log()) {
            const std::size_t mark = line.find("> ");
            if (mark != std::string::npos)
                commands.push_back(line.substr(mark + 2));
        }
        return commands;
    }
    void ClearLog() const { std::ofstream(LogFile(), std::ios::trunc); }
    // The server goes away at once, as a killed one does; its files stay.
    void Stop() { server_.Stop(); }
    // A STOR into a folder named "stall" is answered (and its data read) only once this is
    // called.
    void OpenStorGate() const { std::ofstream(dir_.File("stor-gate")); }
    // The names in a folder of the home (recursively not).
    std::vector<std::string> Files(const std::string& folder = "") const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Home() + folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void Put(const std::string& name, std::size_t bytes) const
    {
        std::ofstream(Home() + name, std::ios::binary) << std::string(bytes, 'x');
    }

private:
    TempDir dir_;
    TSpawnedChild server_;
    int port_ = 0;
};

// tinyproxy in the foreground on a port of its own, tunnelling to any loopback port.
class TinyProxy
{
public:
    TinyProxy()
    {
        port_ = FreeLoopbackPort();
        std::ofstream conf(dir_.File("tinyproxy.conf"));
        conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
             << "Allow 127.0.0.1\nLogLevel Info\n";
        conf.close();
        proxy_.Start({"/usr/bin/tinyproxy", "-d", "-c", dir_.File("tinyproxy.conf")}, dir_.File("proxy.out"));
        // Ready once it accepts a connection.
        for (int i = 0; i < 3000 && !Accepts(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int Port() const { return port_; }
    std::string Output() const { return ReadFile(dir_.File("proxy.out")); }

private:
    bool Accepts() const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }
    TempDir dir_;
    TSpawnedChild proxy_;
    int port_ = 0;
};

} // namespace qvtest
