// TICSFTPThread: the action thread (kind 2) that carries out one FTP job and ends: upload a set of
// local files into a remote folder after pruning that folder's older uploads by age and by total
// size, or delete every upload of the program's naming scheme from it. The starter fills the
// fields, then resumes it; one control connection serves the whole job.
#pragma once

#include "notify/ftp_client.h"
#include "runtime/threads/action_thread.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TICSFTPThread : public TActionThread
{
public:
    TICSFTPThread(bool createSuspended, AppReceiverId windowHandle);
    ~TICSFTPThread() override;

    // ---- What the starter sets ----
    // Remote path of the job, entered (and created) from the login folder; empty: the login folder.
    std::string RemoteFolder;
    std::unique_ptr<TFtpClient> FtpClient;  // its Settings: server, account, passive mode, proxy
    bool DeleteMode = false;
    unsigned ConnectTimeout = 60000;
    unsigned DeleteTimeout = 60000;
    unsigned PwdTimeout = 60000;
    unsigned ChdirTimeout = 60000;
    unsigned ListTimeout = 180000;
    unsigned SizeTimeout = 60000;
    unsigned TypeTimeout = 60000;
    unsigned SendTimeout = 180000;
    unsigned ReceiveTimeout = 180000;
    std::vector<std::string> UploadFiles;  // full local paths, in upload order
    int MaxImageAge = 0;  // days; 0 no pruning by age
    int MaxTotalMB = 0;  // MB of 10^6 bytes; 0 no pruning by size
    int UploadKind = 0;  // 1 the remote-control upload

    // ---- The job's state ----
    std::string CurrentFolder;  // the last level entered
    bool Error = false;  // the current operation failed
    std::vector<std::string> RemoteFiles;  // the last listing's names, then pruned

    void Execute() override;
    void Finalise() override;

    // The job; true when every step succeeded.
    bool SendDeleteFiles();
    // Archives with an exact stamp first, oldest first, then every other name in ASCII order
    // with case folded. Names are never rewritten.
    bool SortFileList();
    bool RemoveOldFiles();
    bool RemoveExtraFiles();
    bool RemoveAllFiles();

    // ---- Operations: each answers whether the server did it; a lost connection is opened again
    // and the folder entered again first. Once the thread is told to terminate they answer true
    // without a command (FTPUpload false), so the job ends without failure reports.
    bool FTPConnect();
    bool FTPDisconnect();
    bool FTPTypeSet(bool image);
    bool FTPChangeDirPath(const std::string& path, bool create);
    bool FTPChangeDir(const std::string& folder, bool create);
    // Trimmed; separators at both ends and leading dots dropped; "\" as the separator, with one
    // in front when the path started with one. "//" is "\", "../x" is "\x".
    static std::string ExtractDir(const std::string& path);
    bool FTPListDir(bool load);
    // Keeps the names of the program's uploads: prefix, "_", date, "_", time, ".jpg" or ".zip".
    void FilterFileList();
    bool FTPFileExists(const std::string& name);
    bool FTPSize(const std::string& name, std::int64_t& size);
    // The file goes under a temporary name (its own with PartSuffix) and takes its own name only
    // when whole, so the server never holds a cut file under an upload's name. A transfer that
    // fails or runs out of time removes what it left on the server; one stopped by the thread's
    // end leaves it, under the temporary name. UploadFailure says why the last one failed.
    bool FTPUpload(const std::string& path);
    static constexpr const char* PartSuffix = ".part";
    std::string UploadFailure;
    bool FTPDelete(const std::string& name);

    // The names of the program's uploads (for the filter; never a name with a "/"), and of its
    // archives with an exact stamp.
    static bool IsUploadName(const std::string& name);
    // The stamp's text of an archive ("_yyyy-mm-dd_hh-nn-ss-zzz"), empty for any other name.
    static std::string ArchiveStamp(const std::string& name);

private:
    // One report to the main form: "<date time> - TICSFTPThread::<method> - <message>".
    void Report(const std::string& method, const std::string& message);
    // Only logged, through the thread's own hub: the pruning of old uploads is no part of the
    // job's result, so a file the server will not delete fails neither the upload nor an MMS.
    void Note(const std::string& method, const std::string& message);
    // Connects when the client is not connected and enters the folder the job was in.
    bool Reconnect();
    std::string Host() const;
    std::vector<std::string> entered_;  // the levels entered since the login, for a reconnection
};
