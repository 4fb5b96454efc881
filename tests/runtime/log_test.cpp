#include "runtime/shared/log.h"

#include "hub_fixture.h"
#include "loopback_http_server.h"  // EnsureQtApp
#include "platform/application_state.h"
#include "platform/file_modes.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/regex.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start) + "<unterminated>");
    return lines;
}

// The log's lines once its last line ends with last (or what it holds after a generous wait).
std::vector<std::string> LinesOnceLast(const std::string& file, const std::string& last)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto done = [&](const std::vector<std::string>& lines) {
        return !lines.empty() && lines.back().size() >= last.size() &&
               lines.back().compare(lines.back().size() - last.size(), last.size(), last) == 0;
    };
    std::vector<std::string> lines;
    while (!done(lines = LinesOf(qvtest::ReadFile(file))) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lines;
}

// Opens the FIFO's other end when the test is still waiting on it after a generous time, so that
// a call that waits for it fails the test instead of hanging it.
class TFifoRelease
{
public:
    explicit TFifoRelease(std::string fifo)
        : fifo_(std::move(fifo)), thread_([this] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::seconds(20), [this] { return finished_; })) {
                  released_ = true;
                  const int end = open(fifo_.c_str(), O_RDWR | O_NONBLOCK);
                  if (end >= 0) {
                      done_.wait(lock, [this] { return finished_; });
                      close(end);
                  }
              }
          })
    {
    }
    ~TFifoRelease()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    bool Released()
    {
        std::lock_guard lock(mutex_);
        return released_;
    }

private:
    std::string fifo_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool released_ = false;
    std::thread thread_;
};

class LogTest : public ::testing::Test
{
protected:
    LogTest()
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
    }
    ~LogTest() override
    {
        SetFileModeFaultHook({});
        TMutex::SetTimingForTesting(0, 0);
        TLog::SetConfigurationFile("Quorvane.ini");
    }

    std::string LogText() { return qvtest::ReadFile(hub.Log->FileName()); }

    // Lets the holder go with every change of a file's mode failing until the writer has met one:
    // the batch waiting for the lock is lost and the writer keeps its failure.
    void KillFailingTheWritersNextBatch(hubtest::Holder& holder)
    {
        faultTries_ = 0;
        SetFileModeFaultHook([this](const std::string&) { return ++faultTries_ > 0; });
        holder.Kill();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (faultTries_ == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SetFileModeFaultHook({});
        ASSERT_GT(faultTries_.load(), 0);
    }

    hubtest::Folders folders;
    TUtility hub;
    hubtest::Reports reports;
    std::atomic<int> faultTries_{0};
};

TEST_F(LogTest, RecordLinesFollowTheLogFormat)
{
    const TDateTime afternoon = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
    const TDateTime morning = EncodeDate(2024, 12, 31) + EncodeTime(0, 30, 0, 0);
    struct Case
    {
        int instance;
        std::string prefix;
        std::string configuration;
        std::string text;
        TDateTime time;
        std::string line;
    };
    const Case cases[] = {
        {0, "", "Quorvane.ini", "Started", afternoon,
         "[2024-03-05 02:07:09 PM] [3.0.0.0]  0: Quorvane - Started\r\n"},
        {3, "", "/home/u/cams/Front Door.ini", "  Trigger  ", morning,
         "[2024-12-31 12:30:00 AM] [3.0.0.0]  3: Front Door - Trigger\r\n"},
        {3, "Quorvane Security System", "Quorvane.ini", "Alert", afternoon,
         "[2024-03-05 02:07:09 PM] [3.0.0.0]  3: Quorvane Security System - Alert\r\n"},
        {1, "", "Quorvane.ini", "first\r\nsecond\nthird\rfourth", afternoon,
         "[2024-03-05 02:07:09 PM] [3.0.0.0]  1: Quorvane - first second third fourth\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(hub.Log->Clear());
        hub.InstanceId = c.instance;
        hub.Log->LineName = c.prefix;
        TLog::SetConfigurationFile(c.configuration);
        EXPECT_TRUE(hub.Log->WriteRecord(c.text, c.time));
        EXPECT_EQ(LogText(), c.line);
        EXPECT_EQ(ModeOf(hub.Log->FileName()), 0400u);
    }
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(LogTest, DeletedFileIsRecreatedByTheNextRecord)
{
    ASSERT_TRUE(hub.Log->WriteRecord("one"));
    ASSERT_EQ(unlink(hub.Log->FileName().c_str()), 0);
    EXPECT_TRUE(hub.Log->WriteRecord("two"));
    const auto lines = LinesOf(LogText());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" - two"), std::string::npos);
    EXPECT_EQ(ModeOf(hub.Log->FileName()), 0400u);
}

TEST_F(LogTest, FailuresAreReportedWithTheirTexts)
{
    struct Case
    {
        const char* what;
        std::function<bool(TLog&)> run;
        std::string message;
    };
    std::unique_ptr<hubtest::Holder> holder;
    const Case cases[] = {
        {"empty text", [](TLog& log) { return log.WriteRecord(""); }, "Log File Record not specified."},
        {"mode cannot change",
         [](TLog& log) {
             SetFileModeFaultHook([](const std::string&) { return true; });
             const bool ok = log.WriteRecord("x");
             SetFileModeFaultHook({});
             return ok;
         },
         "Unable to access Log File."},
        {"file cannot be opened",
         [](TLog& log) {
             unlink(log.FileName().c_str());
             mkdir(log.FileName().c_str(), 0700);  // a folder where the file should be
             const bool ok = log.WriteRecord("x");
             rmdir(log.FileName().c_str());
             return ok;
         },
         "Unable to open Log File."},
        {"a FIFO in the file's place",
         [](TLog& log) {
             unlink(log.FileName().c_str());
             mkfifo(log.FileName().c_str(), 0600);  // nobody reads it: opening it to write would wait
             TFifoRelease release(log.FileName());
             const bool ok = log.WriteRecord("x");
             EXPECT_FALSE(release.Released()) << "the record waited for a reader of the FIFO";
             unlink(log.FileName().c_str());
             return ok;
         },
         "Unable to open Log File."},
        {"lock held elsewhere",
         [&](TLog& log) {
             TMutex::SetTimingForTesting(60, 20);
             holder = std::make_unique<hubtest::Holder>(TUtility::MutexName("Log"));
             // Off the window's thread a clean-up still waits for the lock (there it never does).
             const bool ok = std::async(std::launch::async, [&] { return log.DeleteOldEntries(); }).get();
             holder.reset();
             return ok;
         },
         "Unable to Acquire Log Mutex - Timer expired"},
    };
    const std::string where[] = {"TLog::WriteRecord", "TLog::WriteRecord", "TLog::WriteRecord",
                                 "TLog::WriteRecord", "TLog::DeleteOldEntries"};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.Clear();
        EXPECT_FALSE(c.run(*hub.Log));
        const auto items = reports.Items();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back(), std::make_pair(where[i], c.message));
        ++i;
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(LogTest, AnUnwritableLogUnderTheDefaultCallbackReportsOnceAndReturns)
{
    hub.ErrorCallback = &TUtility::DefaultErrorHandler;
    hub.ErrorData = &hub;
    SetFileModeFaultHook([](const std::string&) { return true; });
    EXPECT_FALSE(hub.Log->WriteRecord("x"));
    EXPECT_EQ(hub.LastError, "Unable to access Log File.");
}

TEST_F(LogTest, DeleteOldEntriesKeepsTheNewestLinesInOrder)
{
    for (int total : {10500, 10000}) {
        SCOPED_TRACE(total);
        std::ostringstream text;
        for (int i = 0; i < total; ++i)
            text << "line " << i << "\r\n";
        chmod(hub.Log->FileName().c_str(), 0600);
        qvtest::WriteFile(hub.Log->FileName(), text.str());

        ASSERT_TRUE(hub.Log->DeleteOldEntries());
        const auto lines = LinesOf(LogText());
        ASSERT_EQ(lines.size(), 10000u);
        EXPECT_EQ(lines.front(), "line " + std::to_string(total - 10000));
        EXPECT_EQ(lines.back(), "line " + std::to_string(total - 1));
        for (std::size_t k = 1; k < lines.size(); ++k)
            ASSERT_EQ(lines[k], "line " + std::to_string(total - 10000 + static_cast<int>(k)));
        EXPECT_EQ(ModeOf(hub.Log->FileName()), 0400u);
    }
}

// Another copy holds the log's lock (stopped in a debugger, say). The window's thread logs on
// without waiting for it, and once it is free every record is in the file in the order of the
// calls, each with the time of its call.
TEST_F(LogTest, TheWindowsThreadLogsWhileAnotherProcessHoldsTheLogAndItsRecordsFollowInOrder)
{
    qvtest::EnsureQtApp();
    ASSERT_TRUE(IsGuiThread());
    // A wait the old log made on this thread would fail its record rather than hold the test.
    TMutex::SetTimingForTesting(200, 20);
    hub.InstanceId = 2;
    ASSERT_TRUE(hub.Log->WriteRecord("before", EncodeDate(2024, 6, 1)));
    hubtest::Holder other(TUtility::MutexName("Log"));
    ASSERT_TRUE(other.Held());

    const TDateTime nine = EncodeDate(2024, 6, 1) + EncodeTime(9, 0, 0, 0);
    std::vector<std::string> expected{"[2024-06-01 12:00:00 AM] [3.0.0.0]  2: Quorvane - before"};
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(hub.Log->WriteRecord("record " + std::to_string(i), nine + EncodeTime(0, 0, i, 0)));
        expected.push_back("[2024-06-01 09:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                           " AM] [3.0.0.0]  2: Quorvane - record " + std::to_string(i));
    }
    // Every call has returned, and the other process still holds the lock: nothing was written.
    EXPECT_EQ(LinesOf(LogText()), std::vector<std::string>{expected.front()});
    EXPECT_EQ(kill(other.Pid(), 0), 0);

    other.Kill();
    std::vector<std::string> lines = LinesOnceLast(hub.Log->FileName(), " - record 49");
    // The writer names the holder once when the lock stays held past the usual wait.
    const auto notes = std::erase_if(lines, [](const std::string& line) {
        return line.find("The lock " + TUtility::MutexName("Log") + " is held by") != std::string::npos;
    });
    EXPECT_LE(notes, 1u);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ModeOf(hub.Log->FileName()), 0400u);
    EXPECT_TRUE(reports.Items().empty());
}

// A copy stopped for hours costs no memory without end: the newest records wait, and one line
// stands for the oldest that were let go.
TEST_F(LogTest, RecordsPastTheBoundDropTheOldestAndSaySoOnce)
{
    qvtest::EnsureQtApp();
    hubtest::Holder other(TUtility::MutexName("Log"));
    ASSERT_TRUE(other.Held());
    const TDateTime day = EncodeDate(2024, 6, 1);
    const std::size_t total = TLog::MaxQueuedLines + 3;
    for (std::size_t i = 0; i < total; ++i)
        ASSERT_TRUE(hub.Log->WriteRecord("record " + std::to_string(i), day + EncodeTime(0, 0, 1, 0)));
    other.Kill();

    const auto lines = LinesOnceLast(hub.Log->FileName(), " - record " + std::to_string(total - 1));
    ASSERT_EQ(lines.size(), TLog::MaxQueuedLines + 1);
    EXPECT_EQ(lines[0], "[2024-06-01 12:00:01 AM] [3.0.0.0]  0: Quorvane - 3 log records were dropped while "
                        "another process held the log");
    for (std::size_t k = 1; k < lines.size(); ++k)
        ASSERT_EQ(lines[k].substr(lines[k].rfind(" - ") + 3), "record " + std::to_string(k + 2));
}

// Clear and the cut to MaxLines on the window's thread wait for no other process either: they
// take their turn among the records, after those before them and before those after them.
TEST_F(LogTest, ClearAndTrimOnTheWindowsThreadTakeTheirTurnOnceTheLockIsFree)
{
    qvtest::EnsureQtApp();
    ASSERT_TRUE(hub.Log->WriteRecord("old"));
    hubtest::Holder other(TUtility::MutexName("Log"));
    ASSERT_TRUE(other.Held());
    hub.Log->MaxLines = 2;
    EXPECT_TRUE(hub.Log->WriteRecord("cleared"));
    EXPECT_TRUE(hub.Log->Clear());
    for (const char* text : {"one", "two", "three"})
        EXPECT_TRUE(hub.Log->WriteRecord(text));
    EXPECT_TRUE(hub.Log->DeleteOldEntries());
    EXPECT_TRUE(hub.Log->WriteRecord("four"));
    EXPECT_EQ(LinesOf(LogText()).size(), 1u);

    other.Kill();
    std::vector<std::string> texts;
    for (const std::string& line : LinesOnceLast(hub.Log->FileName(), " - four"))
        texts.push_back(line.substr(line.rfind(" - ") + 3));
    EXPECT_EQ(texts, (std::vector<std::string>{"two", "three", "four"}));
    EXPECT_TRUE(reports.Items().empty());
}

// The writer cannot write what was handed to it: the next record says so, once, and so does the
// log's status; the records after it are written again.
TEST_F(LogTest, AWriterThatCannotWriteIsReportedOnceByTheNextRecord)
{
    qvtest::EnsureQtApp();
    hubtest::Holder other(TUtility::MutexName("Log"));
    ASSERT_TRUE(other.Held());
    for (const char* text : {"lost 1", "lost 2", "lost 3"})
        ASSERT_TRUE(hub.Log->WriteRecord(text));
    ASSERT_NO_FATAL_FAILURE(KillFailingTheWritersNextBatch(other));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    // Records from here on are written; the one that finds the writer's failure reports it.
    int records = 0;
    while (reports.Items().empty() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(hub.Log->WriteRecord("after " + std::to_string(records++)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(hub.Log->Status(), "Unable to access Log File.");
    EXPECT_TRUE(hub.Log->WriteRecord("after " + std::to_string(records++)));
    EXPECT_EQ(hub.Log->Status(), "");
    EXPECT_EQ(reports.Items(), (std::vector<std::pair<std::string, std::string>>{
                                   {"TLog::WriteRecord", "Unable to access Log File."}}));

    const auto lines = LinesOnceLast(hub.Log->FileName(), " - after " + std::to_string(records - 1));
    EXPECT_EQ(LogText().find("lost"), std::string::npos);
    EXPECT_FALSE(lines.empty());
}

// A batch the writer does write after a failed one (here the cut to MaxLines) must not wipe the
// failure before a record has reported it.
TEST_F(LogTest, AWritersFailureStaysUntilARecordReportsItThoughALaterBatchIsWritten)
{
    qvtest::EnsureQtApp();
    hub.Log->MaxLines = 2;
    for (const char* text : {"old 1", "old 2", "old 3", "old 4"})
        ASSERT_TRUE(hub.Log->WriteRecord(text));
    hubtest::Holder first(TUtility::MutexName("Log"));
    ASSERT_TRUE(first.Held());
    ASSERT_TRUE(hub.Log->WriteRecord("lost"));
    ASSERT_NO_FATAL_FAILURE(KillFailingTheWritersNextBatch(first));

    // Once another process has the lock the writer is past its failed batch; the cut waits for it.
    hubtest::Holder second(TUtility::MutexName("Log"));
    ASSERT_TRUE(second.Held());
    ASSERT_TRUE(hub.Log->DeleteOldEntries());
    second.Kill();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LinesOf(LogText()).size() != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(LinesOf(LogText()).size(), 2u);
    EXPECT_TRUE(reports.Items().empty());

    ASSERT_TRUE(hub.Log->WriteRecord("after"));
    EXPECT_EQ(hub.Log->Status(), "Unable to access Log File.");
    EXPECT_EQ(reports.Items(), (std::vector<std::pair<std::string, std::string>>{
                                   {"TLog::WriteRecord", "Unable to access Log File."}}));
    EXPECT_TRUE(hub.Log->WriteRecord("after again"));
    EXPECT_EQ(hub.Log->Status(), "");
    EXPECT_EQ(reports.Items().size(), 1u);
}

TEST_F(LogTest, TwoProcessesWritingTogetherLeaveWholeLines)
{
    const std::string file = hub.Log->FileName();
    auto writer = [&](const char* tag) {
        return hubtest::Spawn([tag] {
            TUtility own;
            for (int i = 0; i < 500; ++i) {
                if (!own.Log->WriteRecord(std::string(tag) + " record " + std::to_string(i)))
                    return 1;
            }
            return 0;
        });
    };
    const pid_t a = writer("alpha");
    const pid_t b = writer("beta");
    EXPECT_EQ(hubtest::Reap(a), 0);
    EXPECT_EQ(hubtest::Reap(b), 0);

    const auto lines = LinesOf(qvtest::ReadFile(file));
    ASSERT_EQ(lines.size(), 1000u);
    const boost::regex whole(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [AP]M\] \[3\.0\.0\.0\]  0: Quorvane - (alpha|beta) record (\d+))");
    int next[2] = {0, 0};
    for (const std::string& line : lines) {
        boost::smatch m;
        ASSERT_TRUE(boost::regex_match(line, m, whole)) << line;
        int& expected = next[m[1] == "alpha" ? 0 : 1];
        EXPECT_EQ(std::stoi(m[2]), expected);  // each writer's records stay in order
        ++expected;
    }
}

} // namespace
