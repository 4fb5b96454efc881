// A real SMTP server on loopback for the e-mail tests: tests/support/smtp_server.py run by Debian's
// Python (aiosmtpd), in a folder of its own, with the messages it accepted read back as its email
// module parsed them.
#pragma once

#include "test_support.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qvtest {

class TSmtpServer
{
public:
    // Starts the server with the script's options; Port() is 0 when it did not come up.
    explicit TSmtpServer(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> argv{"/usr/bin/python3", SourceDir() + "/tests/support/smtp_server.py",
                                      folder_.Path()};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
            pid_ = 0;
        // Python and aiosmtpd take a moment to start; the port file appears when it listens.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(folder_.File("port"))) {
                port_ = std::stoi(ReadText("port"));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~TSmtpServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    TSmtpServer(const TSmtpServer&) = delete;
    TSmtpServer& operator=(const TSmtpServer&) = delete;

    int Port() const { return port_; }

    // The messages accepted so far, in order.
    std::vector<QJsonObject> Messages() const
    {
        std::vector<QJsonObject> messages;
        std::istringstream lines(ReadText("messages.jsonl"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                messages.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return messages;
    }
    // Connections accepted so far.
    int Connections() const { return static_cast<int>(Lines("connections").size()); }
    // The authentication mechanisms clients used.
    std::vector<std::string> AuthMechanisms() const { return Lines("auth"); }

private:
    std::string ReadText(const std::string& name) const
    {
        return std::filesystem::exists(folder_.File(name)) ? ReadFile(folder_.File(name)) : std::string();
    }
    std::vector<std::string> Lines(const std::string& name) const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(name));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    TempDir folder_;
    pid_t pid_ = 0;
    int port_ = 0;
};

// Text fields of a message record.
inline std::string Field(const QJsonObject& message, const char* name)
{
    return message.value(name).toString().toStdString();
}

}  // namespace qvtest
