#include "store_fixture.h"

#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using storetest::Rows;

pid_t StartWriter(const std::vector<std::string>& args)
{
    const std::string program = qvtest::HelperPath("event_writer");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

class TwoProcessTest : public storetest::StoreTest
{
};

TEST_F(TwoProcessTest, WritersAtTheSameTimeKeepTheirOwnSequencesWithoutGaps)
{
    constexpr int Sequences = 2, Images = 200;
    const std::string go = folders.data.File("go");
    const pid_t a = StartWriter({path, "A", std::to_string(Sequences), std::to_string(Images), go,
                                 folders.data.File("a.txt")});
    const pid_t b = StartWriter({path, "B", std::to_string(Sequences), std::to_string(Images), go,
                                 folders.data.File("b.txt")});
    qvtest::WriteFile(go, "");
    EXPECT_EQ(hubtest::Reap(a), 0);
    EXPECT_EQ(hubtest::Reap(b), 0);

    // Each writer reported exactly the sequences that carry its prefix.
    for (const char* prefix : {"A", "B"}) {
        std::set<std::string> stored;
        for (const auto& row : Rows(path, std::string("SELECT [ROWID] FROM [sequences] WHERE [fileprefix] = '") +
                                              prefix + "';"))
            stored.insert(row[0]);
        const std::string file = std::string(prefix) == "A" ? "a.txt" : "b.txt";
        EXPECT_EQ(Lines(qvtest::ReadFile(folders.data.File(file))), stored) << prefix;
        EXPECT_EQ(stored.size(), size_t(Sequences)) << prefix;
    }
    // Every sequence holds its own images, numbered 1, 2, 3, ... without gaps or repeats.
    const auto perSequence = Rows(path, "SELECT s.[ROWID], s.[count], COUNT(i.[index]), MIN(i.[index]), "
                                        "MAX(i.[index]), COUNT(DISTINCT i.[index]) FROM [sequences] s "
                                        "LEFT JOIN [images] i ON i.[sequence] = s.[ROWID] GROUP BY s.[ROWID];");
    ASSERT_EQ(perSequence.size(), size_t(2 * Sequences));
    const std::string n = std::to_string(Images);
    for (const auto& row : perSequence)
        EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end()),
                  (std::vector<std::string>{n, n, "1", n, n}))
            << "sequence " << row[0];
}

} // namespace
