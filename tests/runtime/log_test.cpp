#include "runtime/shared/log.h"

#include "hub_fixture.h"
#include "platform/file_modes.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/regex.hpp>
#include <chrono>
#include <condition_variable>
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

    hubtest::Folders folders;
    TUtility hub;
    hubtest::Reports reports;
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
             const bool ok = log.DeleteOldEntries();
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
