// The start of the user's programs on an alert: without a shell, in the program's own folder, a
// running copy counted as started, every failure making the result false.
#include "engine_fixture.h"

#include "notify/run.h"
#include "renamed_process.h"
#include "running_program.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using enginetest::EngineTest;
using namespace std::chrono_literals;

// What one start of the recording program received.
struct Start
{
    std::string folder;
    std::vector<std::string> arguments;
};

class RunProgramsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
    }
    void TearDown() override
    {
        for (const std::string& program : installed)
            for (const auto& [pid, start] : Starts(program))
                ::kill(pid, SIGKILL);
        EngineTest::TearDown();
    }

    TRun::TConfiguration& Settings() { return *engine->Run->Configuration; }

    // The recording program under a name of this test's own, in a folder of its own.
    std::string Install(const std::string& folder, const std::string& name)
    {
        namespace fs = std::filesystem;
        const std::string path = folders.data.File(folder + "/" + name + std::to_string(::getpid()));
        fs::create_directories(folders.data.File(folder));
        fs::copy_file(qvtest::HelperPath("record_start"), path);
        ::chmod(path.c_str(), 0700);
        installed.push_back(path);
        return path;
    }

    void List(const std::vector<std::pair<std::string, bool>>& programs)
    {
        Settings().CommandLines.clear();
        Settings().ProgramEnabled.clear();
        for (const auto& [line, enabled] : programs) {
            Settings().CommandLines.push_back(line);
            Settings().ProgramEnabled.push_back(enabled);
        }
    }

    // The starts the program recorded so far, by process id.
    static std::map<int, Start> Starts(const std::string& program)
    {
        std::map<int, Start> starts;
        const std::filesystem::path path(program);
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
            const std::string name = entry.path().filename().string();
            const std::string prefix = path.filename().string() + ".";
            if (name.rfind(prefix, 0) != 0 || name.find(".part") != std::string::npos)
                continue;
            std::istringstream lines(qvtest::ReadFile(entry.path().string()));
            Start start;
            std::string line;
            std::getline(lines, line);
            start.folder = line.substr(4);
            while (std::getline(lines, line))
                start.arguments.push_back(line);
            starts[std::stoi(name.substr(prefix.size()))] = start;
        }
        return starts;
    }

    // Waits for the recorded starts of a program (it records just after it starts).
    std::map<int, Start> WaitForStarts(const std::string& program, std::size_t count)
    {
        qvtest::WaitUntil([&] { return Starts(program).size() >= count; }, 30s);
        return Starts(program);
    }

    int Running(const std::string& program) { return hub->CountProcesses(program); }

    std::vector<std::string> installed;
};

TEST_F(RunProgramsTest, AnEnabledProgramStartsOnceInItsOwnFolderAndASecondCallFindsItRunning)
{
    const std::string light = Install("lights", "lamp");
    List({{light + " on  kitchen", true}});
    engine->PendingRun = true;

    EXPECT_TRUE(engine->RunPrograms());
    EXPECT_FALSE(engine->PendingRun);
    const auto starts = WaitForStarts(light, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts.begin()->second.folder, folders.data.File("lights"));
    EXPECT_EQ(starts.begin()->second.arguments, (std::vector<std::string>{"on", "kitchen"}));

    // Still running: counted as started, not started again.
    engine->PendingRun = true;
    EXPECT_TRUE(engine->RunPrograms());
    EXPECT_FALSE(engine->PendingRun);
    EXPECT_EQ(Running(light), 1);
    EXPECT_EQ(Starts(light).size(), 1u);
}

// A line is "running" only while the process started for it runs: an interpreter line starts
// although other processes of the interpreter's name run on the machine, is not started again
// while its own run lives (the log says so), and starts anew once that run has ended.
TEST_F(RunProgramsTest, AnInterpreterLineStartsBesideOtherShellsAndNotTwiceWhileItsOwnRunLives)
{
    const std::string lamp = Install("lights", "lamp");
    const std::string script = folders.data.File("lights/light.sh");
    qvtest::WriteFile(script, "exec '" + lamp + "' \"$@\"\n");
    qvtest::TempDir elsewhere;
    qvtest::RenamedProcess otherShell(elsewhere.File("bash"));
    List({{"/bin/bash " + script + " on", true}});

    EXPECT_TRUE(engine->RunPrograms());
    auto starts = WaitForStarts(lamp, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts.begin()->second.arguments, std::vector<std::string>{"on"});
    const int first = starts.begin()->first;

    EXPECT_TRUE(engine->RunPrograms());
    EXPECT_EQ(Starts(lamp).size(), 1u);
    EXPECT_NE(LogText().find("Program \"/bin/bash\" still running (process " + std::to_string(first) +
                             "): not started again"),
              std::string::npos)
        << LogText();

    ::kill(first, SIGKILL);
    qvtest::WaitUntil([&] { return Running(lamp) == 0; }, 30s);
    EXPECT_TRUE(engine->RunPrograms());
    EXPECT_EQ(WaitForStarts(lamp, 2).size(), 2u);
}

TEST_F(RunProgramsTest, AMissingProgramMakesTheResultFalseAndTheOthersStillStart)
{
    const std::string siren = Install("sirens", "siren");
    const std::string quiet = Install("sirens", "quiet");
    List({{folders.data.File("sirens/missing"), true}, {quiet + " never", false}, {siren, true}});
    engine->PendingRun = true;

    EXPECT_FALSE(engine->RunPrograms());
    EXPECT_FALSE(engine->PendingRun);
    const auto starts = WaitForStarts(siren, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts.begin()->second.arguments.empty());
    // The disabled entry never starts.
    EXPECT_EQ(Running(quiet), 0);
    EXPECT_TRUE(Starts(quiet).empty());
    EXPECT_NE(LogText().find("TUtility::SpawnProcess"), std::string::npos) << LogText();
}

TEST_F(RunProgramsTest, ShellCharactersReachTheProgramAsPlainWordsAndQuotesGroupOneWord)
{
    const std::string program = Install("words", "words");
    const std::string marker = folders.data.File("words/ran");
    struct Row
    {
        std::string arguments;
        std::vector<std::string> received;
    };
    const std::vector<Row> rows = {
        {"a;touch " + marker, {"a;touch", marker}},
        {"| touch " + marker, {"|", "touch", marker}},
        {"$(touch " + marker + ")", {"$(touch", marker + ")"}},
        {"& touch " + marker + " &", {"&", "touch", marker, "&"}},
        {"\"two words\" 'single quoted' `id`", {"two words", "single quoted", "`id`"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        List({{program + " " + row.arguments, true}});
        EXPECT_TRUE(engine->RunPrograms());
        const auto starts = WaitForStarts(program, 1);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts.begin()->second.arguments, row.received);
        // The next row starts it anew.
        ::kill(starts.begin()->first, SIGKILL);
        qvtest::WaitUntil([&] { return Running(program) == 0; }, 30s);
        std::filesystem::remove(program + "." + std::to_string(starts.begin()->first));
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(RunProgramsTest, AFolderWithBlanksNeedsNoQuotes)
{
    const std::string program = Install("My Scripts", "light");
    List({{program + " on", true}});
    EXPECT_TRUE(engine->RunPrograms());
    const auto starts = WaitForStarts(program, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts.begin()->second.folder, folders.data.File("My Scripts"));
    EXPECT_EQ(starts.begin()->second.arguments, std::vector<std::string>{"on"});
}

TEST_F(RunProgramsTest, NothingEnabledOrAFailureInsideStillClearsTheWaitFlag)
{
    List({});
    engine->PendingRun = true;
    EXPECT_TRUE(engine->RunPrograms());
    EXPECT_FALSE(engine->PendingRun);

    // Settings gone from under the engine: reported under the operation, and false.
    std::unique_ptr<TRun::TConfiguration> settings = std::move(engine->Run->Configuration);
    engine->PendingRun = true;
    EXPECT_FALSE(engine->RunPrograms());
    EXPECT_FALSE(engine->PendingRun);
    engine->Run->Configuration = std::move(settings);
    EXPECT_NE(LogText().find("TCorvaForm::TCorva::RunPrograms: Pointer to Run Programs settings is NULL"),
              std::string::npos)
        << LogText();
}

}  // namespace
