// TLog: the program's log file, "Quorvane.log" in the data folder. Every running copy and every
// thread appends to the same file, one record per line, serialised by the named "Log" lock:
//   [yyyy-mm-dd hh:nn:ss AM] [file version]  <instance>: <configuration> - <text>CR LF
// The file is owner read-only between writes and is cut to its last MaxLines lines on request.
//
// No call waits for the lock. A record that cannot take it at once (another copy holds it, maybe
// stopped in a debugger) is handed, its line already made with its own time, to the log's writer
// thread, which waits for the lock and appends what was handed to it in order; while anything is
// handed over, later records follow it there, so the file keeps the order of the calls. A handed
// record counts as written. Clear and DeleteOldEntries do the same on the window's thread (and
// wherever NamedLockWaits forbids waiting); elsewhere they wait for the lock as before.
#pragma once

#include "platform/date_time.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class TMutex;
class TUtility;

class TLog
{
public:
    // Opens (creating when missing) the file; an empty name means the hub's data folder +
    // "Quorvane.log". The hub may be null: records then carry instance 0 and no version, and
    // failures are not reported.
    TLog(TUtility* hub, const std::string& fileName);
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // Creates the file when it is missing; its mode is put right under the lock when the lock is
    // free at once, else by the next record.
    bool Open(const std::string& fileName);
    // Empties the file.
    bool Clear();
    // Appends one record; time 0 means now. Line breaks inside the text become blanks. A failure
    // of the writer thread is reported once, by the next record after it, not once per record.
    bool WriteRecord(const std::string& text, TDateTime time = 0.0);
    // WriteRecord for the error callbacks: the record of an error being reported. Its own failure
    // goes to Status() only, never back to the callback, so one error gives one report and one
    // box.
    bool WriteErrorRecord(const std::string& text);
    // Cuts the file to its last MaxLines lines (nothing when MaxLines is 0).
    bool DeleteOldEntries();

    // The text of the last record write's failure (or of the writer thread's, once it is
    // reported); "" after a write that succeeded.
    const std::string& Status() const { return status_; }

    const std::string& FileName() const { return fileName_; }

    // The configuration name of every record without a line prefix: the base name of the current
    // instance's configuration file. One value for the whole process, set by whoever chooses the
    // instance's configuration file and read by every thread's log.
    static void SetConfigurationFile(const std::string& iniFileName);
    static std::string ConfigurationName();

    int MaxLines = 0;
    // While not empty, stands in place of the configuration name (the window's title). The
    // instance number is always the hub's at the time of the record: a swap of tiled windows
    // changes it while the program runs.
    std::string LineName;

    // The most records that wait for the writer: the file keeps no more than the log's 10000
    // lines anyway. Past it the oldest go, and one line in their place says how many.
    static constexpr std::size_t MaxQueuedLines = 10000;
    // How long the writer goes on trying to write what waits when the log closes.
    static constexpr int CloseDrainMs = 2000;

private:
    struct THead;
    struct TQueue;
    enum class TStep { Line, Clear, Trim };

    THead Head() const;
    std::string BuildLine(const std::string& text, TDateTime time) const;
    void AcquireOrThrow();
    bool TryLock();
    void AppendLine(const std::string& text, TDateTime time, bool& written);
    void RunOrHand(TStep step, const std::function<void()>& now);
    void Hand(TStep step, std::string line, TDateTime time);
    void HandHeldNote();
    std::string TakeWriterFailure();
    void RunWriter();

    std::unique_ptr<TMutex> mutex_;
    std::unique_ptr<TQueue> queue_;
    std::string fileName_;
    TUtility* hub_ = nullptr;
    std::string status_;
};
