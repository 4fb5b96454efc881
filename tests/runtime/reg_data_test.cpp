#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/live_copies.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/shared/reg_data_access.h"

#include "hub_fixture.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/process_list.h"
#include "renamed_process.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <chrono>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string Self = std::to_string(::getpid());

struct Records : ::testing::Test
{
    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    std::string stateFile = hub.DataFolder + "QuorvaneData.ini";

    void SetUp() override
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        SetClockForTesting([] { return EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 250); });
    }
    void TearDown() override
    {
        SetClockForTesting({});
        SetFileModeFaultHook({});
    }
    // Adds sections to the state file as a running copy would.
    void AddSections(const std::string& text)
    {
        SetFileNormal(stateFile);
        qvtest::WriteFile(stateFile, qvtest::ReadFile(stateFile) + text);
        SetFileHiddenReadOnly(stateFile);
    }
    std::vector<std::string> Sections()
    {
        std::vector<std::string> names;
        IniFile(stateFile).ReadSections(names);
        return names;
    }
};

TEST_F(Records, AnEmptyStateFileGetsTheOwnProcessRecordOnly)
{
    TProcRegDataList processes(&hub);
    TInstRegDataList instances(&hub);

    ASSERT_EQ(processes.GetCount(), 1);
    ASSERT_EQ(processes.OwnRecord, processes[0]);
    const std::string section = qvtest::ReadFile(stateFile).substr(qvtest::ReadFile(stateFile).find("[" + Self));
    EXPECT_EQ(section, "[" + Self + "]\r\nProcessId=" + Self +
                           "\r\nHandle=0\r\nRunning=1\r\nMinimised=0\r\nBringToFront=0\r\nCloseWindow=0\r\n"
                           "WebServerStarted=0\r\nInstanceId=0\r\nStartStop=-1\r\nTop=-1\r\nLeft=-1\r\n"
                           "Height=-1\r\nWidth=-1\r\nTimeStamp=2026-03-04 05:06:07\r\nStartTime=" +
                           std::to_string(ProcessStartTime(::getpid())) + "\r\n");
    EXPECT_EQ(plattest::ModeOf(stateFile), 0400u);

    // The instance record waits for a slot before it is written.
    ASSERT_EQ(instances.GetCount(), 1);
    ASSERT_EQ(instances.OwnRecord, instances[0]);
    EXPECT_EQ(instances.OwnRecord->RegData->InstanceId, 0);
    EXPECT_EQ(instances.OwnRecord->RegData->ProcessId, 0);
    EXPECT_EQ(instances.OwnRecord->RegData->IniFileName, hub.DataFolder + "Quorvane.ini");
    EXPECT_EQ(Sections(), (std::vector<std::string>{"Application", Self}));
    EXPECT_TRUE(reports.Items().empty());

    // Hubs made from now on find both lists, and none after they have gone; their own records
    // are the lists' own entries.
    EXPECT_EQ(hub.GetProcRegData(), processes.OwnRecord);
    EXPECT_EQ(hub.GetInstRegData(), instances.OwnRecord);
    {
        TUtility later;
        EXPECT_EQ(later.ProcRegData, &processes);
        EXPECT_EQ(later.InstRegData, &instances);
        EXPECT_EQ(later.GetProcRegData(), processes.OwnRecord);
        EXPECT_EQ(later.GetInstRegData(), instances.OwnRecord);
    }
}

TEST_F(Records, HubsMadeAfterTheListsHaveGoneFindNone)
{
    { TProcRegDataList processes(&hub); TInstRegDataList instances(&hub); }
    TUtility later;
    EXPECT_EQ(later.ProcRegData, nullptr);
    EXPECT_EQ(later.InstRegData, nullptr);
    EXPECT_EQ(later.GetProcRegData(), nullptr);
    EXPECT_EQ(later.GetInstRegData(), nullptr);
}

// A copy is a section whose process still runs since the start time it records, whatever the
// program's file is called; a process of this program's own name is none without its record, and
// a section whose id the kernel has given to another process names nobody.
TEST_F(Records, CopiesAreTheSectionsOfProcessesRunningSinceTheirRecordedStartWhateverTheirName)
{
    const pid_t ended = hubtest::Spawn([] { return 0; });
    ASSERT_EQ(hubtest::Reap(ended), 0);
    qvtest::TempDir bin;
    auto copy = std::make_unique<qvtest::RenamedProcess>(bin.File("quorvane-3.0"));
    qvtest::RenamedProcess sameName(bin.File(OwnExecutableName()));
    qvtest::RenamedProcess reusedId(bin.File("worker"));
    const std::string running = std::to_string(copy->Pid());
    const std::string reused = std::to_string(reusedId.Pid());
    AddSections("[0]\r\nProcessId=0\r\n[" + std::to_string(ended) + "]\r\nProcessId=" + std::to_string(ended) +
                "\r\n[Quorvane3]\r\nInstanceId=3\r\n[" + running + "]\r\nProcessId=" + running +
                "\r\nRunning=abc\r\nHandle=0x10\r\nInstanceId=3\r\nStartTime=" +
                std::to_string(ProcessStartTime(copy->Pid())) + "\r\n[" + reused + "]\r\nProcessId=" + reused +
                "\r\nStartTime=" + std::to_string(ProcessStartTime(reusedId.Pid()) + 1) + "\r\n");

    TProcRegDataList processes(&hub);
    EXPECT_EQ(Sections(), (std::vector<std::string>{"Application", "0", "Quorvane3", running, Self}));
    ASSERT_EQ(processes.GetCount(), 2);
    TProcRegData* other = processes.Find(copy->Pid());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other, processes[0]);
    EXPECT_EQ(processes.OwnRecord, processes[1]);
    EXPECT_EQ(processes.Find(sameName.Pid()), nullptr);
    // This process's own section says when it started.
    EXPECT_EQ(IniFile(stateFile).ReadString(Self, "StartTime", ""), std::to_string(ProcessStartTime(::getpid())));
    // A key that is not a number keeps the default; hexadecimal is read.
    EXPECT_TRUE(other->RegData->Running);
    EXPECT_EQ(other->RegData->Handle, 16);
    EXPECT_EQ(processes[-1], nullptr);
    EXPECT_EQ(processes[2], nullptr);

    // Every thread asks the copies the list found, each still checked.
    const std::vector<TLiveCopy> copies = LiveCopies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].Pid, copy->Pid());
    EXPECT_EQ(copies[0].InstanceId, 3);
    EXPECT_EQ(ListCopies(), (std::vector<int>{copy->Pid(), ::getpid()}));
    copy.reset();
    EXPECT_EQ(ListCopies(), std::vector<int>{::getpid()});
    EXPECT_EQ(CountCopies(), 1);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(Records, InstanceSectionsAreTheProductWordAndANumber)
{
    hub.InstanceId = 12;
    struct Case
    {
        std::string section;
        int instance;  // of the one record the list then holds
        bool own;
    } cases[] = {
        {"Quorvane12", 12, true},
        {"Quorvane7", 7, false},
        {"quorvane12", 12, true},  // not a slot: the fresh own record stands alone
        {"QuorvaneX", 12, true},
        {"Quorvane0", 12, true},
    };
    for (const Case& c : cases) {
        SetFileNormal(stateFile);
        qvtest::WriteFile(stateFile, "[" + c.section + "]\r\nWindowSize=3\r\n");
        TInstRegDataList instances(&hub);
        ASSERT_EQ(instances.GetCount(), 1) << c.section;
        EXPECT_EQ(instances[0]->RegData->InstanceId, c.instance) << c.section;
        EXPECT_EQ(instances.OwnRecord == instances[0], c.own) << c.section;
        // Only a record read from its own section carries its values.
        EXPECT_EQ(instances[0]->RegData->WindowSize, c.section == "Quorvane12" || c.section == "Quorvane7" ? 3 : 1)
            << c.section;
    }
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(Records, DuplicateInstanceSectionsGiveTwoRecordsAndFindTakesTheFirst)
{
    AddSections("[Quorvane3]\r\nIniFileName=/a.ini\r\n[Quorvane03]\r\nIniFileName=/b.ini\r\n");
    TInstRegDataList instances(&hub);
    ASSERT_EQ(instances.GetCount(), 2);
    EXPECT_EQ(instances.Find(3), instances[0]);
    EXPECT_EQ(instances[0]->RegData->IniFileName, "/a.ini");
    EXPECT_EQ(instances.OwnRecord, nullptr) << "no record of the hub's slot 0";
}

TEST_F(Records, RecordsWriteOnlyOnChangeAndKeepTheTimeToTheSecond)
{
    TProcRegData record(&hub, 4);
    ASSERT_TRUE(record.WriteToRegistry());
    std::atomic<int> writes{0};
    SetFileModeFaultHook([&](const std::string&) {
        ++writes;
        return false;
    });
    record.SetTimestamp(record.RegData->TimeStamp);
    record.SetRunning(true);
    record.SetStartStop(-1);
    EXPECT_EQ(writes, 0);

    record.SetTimestamp(record.RegData->TimeStamp + 0.1 / 86400);  // 100 ms later
    EXPECT_GT(writes, 0);
    EXPECT_EQ(IniFile(stateFile).ReadString(Self, "TimeStamp", ""), "2026-03-04 05:06:07");

    record.SetTimestamp(0);
    EXPECT_EQ(IniFile(stateFile).ReadString(Self, "TimeStamp", ""), "1899-12-30");
    record.RegData->TimeStamp = 5;
    ASSERT_TRUE(record.ReadFromRegistry());
    EXPECT_EQ(record.RegData->TimeStamp, 0.0);
    EXPECT_EQ(record.RegData->InstanceId, 4);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(Records, ASetterOnARecordWithoutAnIdReportsAndKeepsTheValue)
{
    TProcRegData record(&hub, 0);
    record.RegData->ProcessId = 0;
    record.SetCloseWindow(true);
    EXPECT_TRUE(record.RegData->CloseWindow);
    EXPECT_EQ(reports.Items(), (std::vector<std::pair<std::string, std::string>>{
                                   {"TProcRegData::SetCloseWindow", "Unable to Write Application Registry Data"}}));
}

TEST_F(Records, AReadOnlyStateFileGetsFiveAttemptsThenTheError)
{
    TProcRegData record(&hub, 0);
    std::atomic<int> attempts{0};
    SetFileModeFaultHook([&](const std::string& path) {
        attempts += path == stateFile;
        return true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(record.WriteToRegistry());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(attempts, 5);
    // Four pauses between five attempts; a busy machine may take longer, never shorter.
    EXPECT_GE(took, std::chrono::milliseconds(400));
    const auto items = reports.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, "TProcRegData::WriteToRegistry");
    EXPECT_EQ(items[0].second.rfind("Unable to access Data File - ", 0), 0u) << items[0].second;
    EXPECT_GT(items[0].second.size(), std::string("Unable to access Data File - ").size());
}

TEST_F(Records, AnInstanceRecordNeedsItsSectionToBeRead)
{
    TInstRegData record(&hub, 77);
    record.RegData->InstanceId = 5;
    // A missing section is no record at once: retrying cannot make one appear.
    EXPECT_FALSE(record.ReadFromRegistry());
    EXPECT_EQ(reports.Items(), (std::vector<std::pair<std::string, std::string>>{
                                   {"TInstRegData::ReadFromRegistry", "Unable to read Instance Data"}}));
    reports.Clear();

    record.RegData->WindowSize = 2;
    ASSERT_TRUE(record.WriteToRegistry());
    record.SetIniFileName(hub.DataFolder + "QUORVANE.ini");  // differs in case only: written
    TInstRegData copy(&record);
    EXPECT_EQ(copy.RegData->ProcessId, ::getpid());
    copy.RegData->WindowSize = 1;
    copy.RegData->IniFileName.clear();
    ASSERT_TRUE(copy.ReadFromRegistry());
    EXPECT_EQ(copy.RegData->ProcessId, 77);
    EXPECT_EQ(copy.RegData->WindowSize, 2);
    EXPECT_EQ(copy.RegData->IniFileName, hub.DataFolder + "QUORVANE.ini");

    EXPECT_FALSE(copy.CloneData(nullptr));
    EXPECT_EQ(reports.Items(), (std::vector<std::pair<std::string, std::string>>{
                                   {"TInstRegData::CloneData", "Application Registry Data is Null"}}));
}

TEST_F(Records, TwoProcessesWritingAtOnceLeaveBothSectionsWhole)
{
    auto writer = [] {
        // No hub: the record finds the data folder itself.
        TProcRegData record(nullptr, 1);
        for (int i = 0; i < 25; ++i) {
            record.SetStartStop(i % 2);
            record.SetHandle(i);
        }
        return record.RegData->Handle == 24 ? 0 : 1;
    };
    const pid_t a = hubtest::Spawn(writer);
    const pid_t b = hubtest::Spawn(writer);
    EXPECT_EQ(hubtest::Reap(a), 0);
    EXPECT_EQ(hubtest::Reap(b), 0);
    const IniFile::Snapshot ini = IniFile(stateFile).Read();
    for (pid_t pid : {a, b}) {
        const std::string section = std::to_string(pid);
        std::vector<std::string> keys;
        ini.ReadSection(section, keys);
        EXPECT_EQ(keys.size(), 15u) << section;
        EXPECT_EQ(ini.ReadInteger(section, "Handle", -1), 24);
        EXPECT_EQ(ini.ReadInteger(section, "StartStop", -1), 0);
    }
}

// Only a failure that another attempt could mend is tried again; an absent record fails at its
// first attempt with its own message.
TEST(RecordRetries, OnlyFailuresOfAccessAreTriedAgain)
{
    struct Case
    {
        const char* why;
        std::function<void()> attempt;
        int attempts;
        std::string message; // prefix of what the protocol raises; "" none
    };
    const std::vector<Case> cases = {
        {"success at once", [] {}, 1, ""},
        {"no record", [] { throw record_detail::NoRecord("Unable to read Instance Data"); }, 1,
         "Unable to read Instance Data"},
        {"access failure", [] { errno = EACCES; throw Exception("x"); }, 5, "Unable to access Data File - "},
    };
    for (const Case& c : cases) {
        int attempts = 0;
        std::string message;
        try {
            record_detail::WithRetries([&] {
                ++attempts;
                c.attempt();
            });
        } catch (const Exception& e) {
            message = e.what();
        }
        EXPECT_EQ(attempts, c.attempts) << c.why;
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.why;
        EXPECT_EQ(message.empty(), c.message.empty()) << c.why;
    }
}

// A state file that collected the sections of many ended processes is rewritten once, not once
// per section.
TEST_F(Records, SectionsOfEndedProcessesGoInOneWrite)
{
    { TProcRegDataList first(&hub); } // the own section is written
    std::string dead;
    for (int i = 0; i < 3; ++i) {
        const pid_t ended = hubtest::Spawn([] { return 0; });
        ASSERT_EQ(hubtest::Reap(ended), 0);
        dead += "[" + std::to_string(ended) + "]\r\nProcessId=" + std::to_string(ended) + "\r\n";
    }
    AddSections(dead);

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, hub.DataFolder.c_str(), IN_MOVED_TO), 0);
    TProcRegDataList processes(&hub);
    int renames = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            renames += event->len > 0 && std::string(event->name) == "QuorvaneData.ini";
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(Sections(), (std::vector<std::string>{"Application", Self}));
    EXPECT_TRUE(reports.Items().empty());
}

// The coordination timer reads both lists four times a second: while nothing changed, a read
// opens the state file once, changes nothing on disk and keeps the records, set back to the
// values read; a changed byte or a copy that ended is still seen at the next read.
TEST_F(Records, ARereadOfUnchangedListsOpensTheFileOnceAndStillSeesEveryChange)
{
    std::vector<int> table{::getpid(), 4444, 5555};
    SetRunningCopiesForTesting([&table](std::vector<int>& ids) {
        ids = table;
        return true;
    });
    struct Restore
    {
        ~Restore() { SetRunningCopiesForTesting({}); }
    } restore;
    AddSections("[4444]\r\nProcessId=4444\r\nInstanceId=2\r\n[5555]\r\nProcessId=5555\r\nInstanceId=3\r\n"
                "[Quorvane2]\r\nProcessId=4444\r\nInstanceId=2\r\n[Quorvane3]\r\nProcessId=5555\r\nInstanceId=3\r\n");
    TProcRegDataList processes(&hub);
    TInstRegDataList instances(&hub);
    ASSERT_EQ(processes.GetCount(), 3);
    ASSERT_EQ(instances.GetCount(), 2);
    // The first read wrote this process's own record; the next one settles on the file.
    ASSERT_TRUE(processes.ReadFromRegistry());
    ASSERT_TRUE(instances.ReadFromRegistry());
    TProcRegData* other = processes.Find(4444);
    ASSERT_NE(other, nullptr);
    other->RegData->BringToFront = true;  // changed here only, never written
    instances[0]->RegData->WindowSize = 3;

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The closes keep two opens in a row from being merged into one event.
    ASSERT_GE(inotify_add_watch(watch, hub.DataFolder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_ATTRIB | IN_MOVED_TO),
              0);
    ASSERT_TRUE(processes.ReadFromRegistry());
    ASSERT_TRUE(instances.ReadFromRegistry());
    int opens = 0, others = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && std::string(event->name) == "QuorvaneData.ini" &&
                !(event->mask & IN_CLOSE_NOWRITE))
                ((event->mask & IN_OPEN) ? opens : others) += 1;
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(others, 0);  // no mode change, no rewrite
    EXPECT_EQ(processes.Find(4444), other);
    EXPECT_FALSE(other->RegData->BringToFront);
    EXPECT_EQ(instances[0]->RegData->WindowSize, 1);

    // Another copy's requests, the same number of bytes in the same places.
    TProcRegData request(&hub, 0);
    request.RegData->ProcessId = 4444;
    ASSERT_TRUE(request.ReadFromRegistry());
    request.RegData->BringToFront = true;
    ASSERT_TRUE(request.WriteToRegistry());
    TInstRegData scale(&hub, 0);
    scale.RegData->InstanceId = 2;
    ASSERT_TRUE(scale.ReadFromRegistry());
    scale.RegData->WindowSize = 2;
    ASSERT_TRUE(scale.WriteToRegistry());
    ASSERT_TRUE(processes.ReadFromRegistry());
    ASSERT_TRUE(instances.ReadFromRegistry());
    ASSERT_NE(processes.Find(4444), nullptr);
    EXPECT_TRUE(processes.Find(4444)->RegData->BringToFront);
    EXPECT_EQ(instances.Find(2)->RegData->WindowSize, 2);

    // A copy that ended while the file stayed as it was.
    table = {::getpid(), 4444};
    ASSERT_TRUE(processes.ReadFromRegistry());
    EXPECT_EQ(processes.GetCount(), 2);
    EXPECT_EQ(processes.Find(5555), nullptr);
    EXPECT_EQ(Sections(), (std::vector<std::string>{"Application", "4444", "Quorvane2", "Quorvane3", Self}));
    EXPECT_TRUE(reports.Items().empty());
}

} // namespace
