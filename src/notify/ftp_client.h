// TFtpClient: blocking FTP commands over one libcurl handle, so that one control connection
// serves a whole job. The remote folder is kept here as the levels entered from the login
// folder; every command runs in it.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

// Where and how to reach an FTP server; what the upload and MMS starters copy from their settings.
struct TFtpSettings
{
    std::string Host;
    int Port = 21;
    std::string UserName;
    std::string Password;
    // Remote folder from the login folder, "/"-separated (UploadFileByFtp only).
    std::string Folder;
    bool Passive = true;
    int Timeout = 60;  // seconds, for each command
    // An HTTP proxy that tunnels (CONNECT) to the server; its account is its own.
    bool UseProxy = false;
    std::string ProxyHost;
    int ProxyPort = 0;
    std::string ProxyUsername;
    std::string ProxyPassword;
};

class TFtpClient
{
public:
    explicit TFtpClient(TFtpSettings settings);
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    TFtpSettings Settings;
    // Polled during every command; true aborts it.
    std::function<bool()> CancelRequested;

    // Each command answers true when the server accepted it within timeoutMs; otherwise
    // ErrorMessage says why (the server's reply when it gave one).
    bool Connect(int timeoutMs);
    // QUIT and forget the connection (and the folder).
    bool Quit(int timeoutMs);
    // CWD into one level below the current folder.
    bool Cwd(const std::string& name, int timeoutMs);
    bool Mkd(const std::string& name, int timeoutMs);
    // Back to the login folder, without a command (the next one enters it).
    void ResetFolder() { folder_.clear(); }
    bool TypeSet(bool image, int timeoutMs);
    // NLST of the current folder. A listing whose lines do not all end, or that holds a name
    // with a line break, is refused: the names in it cannot be trusted to be whole.
    bool List(std::vector<std::string>& names, int timeoutMs);
    // The sizes the last listing gave with its names (MLSD's size fact), by name.
    const std::unordered_map<std::string, std::int64_t>& ListedSizes() const { return listedSizes_; }
    // SIZE, asked in binary mode (servers refuse it in ASCII mode).
    bool Size(const std::string& name, std::int64_t& size, int timeoutMs);
    // STOR of the local file as name.
    bool Put(const std::string& localPath, const std::string& name, int timeoutMs);
    bool Dele(const std::string& name, int timeoutMs);
    // RNFR from, RNTO to: the server's file takes the new name, replacing one there.
    bool Rename(const std::string& from, const std::string& to, int timeoutMs);

    bool Connected() const { return connected_; }
    const std::vector<std::string>& Folder() const { return folder_; }
    const std::string& ErrorMessage() const { return errorMessage_; }
    // The last command ended because CancelRequested said so, or because its time ran out.
    bool Cancelled() const { return cancelled_; }
    bool TimedOut() const { return timedOut_; }

private:
    struct Impl;
    // One transfer on the handle: URL of the current folder (plus name), quote commands after it.
    bool Perform(const std::string& name, const std::vector<std::string>& commands, int timeoutMs,
                 const std::function<void(void*)>& setup);
    std::string FolderUrl() const;

    std::unique_ptr<Impl> impl_;
    std::vector<std::string> folder_;
    std::string errorMessage_;
    std::unordered_map<std::string, std::int64_t> listedSizes_;
    bool connected_ = false;
    bool cancelled_ = false;
    bool timedOut_ = false;
};

using CURL = void;
using CURLM = void;
// libcurl 7.88's easy interface does not wait on a passive data connection still being set up,
// so its one-second wait could stand between the server's EPSV reply and the next command, on
// about every other file. FTP transfers therefore run in a multi handle (which keeps the
// connection for the next transfer) that is looked at every FtpWaitSliceMs while a transfer runs.
constexpr int FtpWaitSliceMs = 5;
// Runs the transfer set up on easy to its end; libcurl's result code.
int PerformFtpTransfer(CURLM* multi, CURL* easy);

// A name goes on the control connection only without line breaks, which would end the command
// early and start another.
bool SafeFtpName(const std::string& name);

// Uploads one local file into settings.Folder (created level by level when missing) over a
// connection of its own; false with the reason in failure. What the MMS sender uses.
bool UploadFileByFtp(const TFtpSettings& settings, const std::string& localPath, std::string& failure,
                     std::function<bool()> cancelRequested = {});
