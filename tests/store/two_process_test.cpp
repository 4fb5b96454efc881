/*
 * Tests that several processes can write one event database at the same time, and that killing one
 * of them leaves the database usable. Each test starts a helper program with the database path, a
 * file prefix, a number of sequences and images, a "go" file and an output file. The prefix is
 * what ties stored sequences to the process that wrote them. Results are read back with SQL on
 * separate connections once the helper has been reaped, so the counts no longer move.
 */
#include "store_fixture.h"

#include <chrono>
#include <csignal>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using storetest::Rows;

pid_t StartWriter(const std::vector<std::string>& args)
{
    return qvtest::StartHelper("event_writer", args);
}

// Being a set, the result ignores order and merges repeated lines. A final line break adds no
// empty entry, because getline stops at the end of the text.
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
    // Two writers with 2 sequences of 200 images each must leave 4 sequences, each counting 200.
    constexpr int Sequences = 2, Images = 200;
    const std::string go = folders.data.File("go");
    const pid_t a = StartWriter({path, "A", std::to_string(Sequences), std::to_string(Images), go,
                                 folders.data.File("a.txt")});
    const pid_t b = StartWriter({path, "B", std::to_string(Sequences), std::to_string(Images), go,
                                 folders.data.File("b.txt")});
    // The go file is written only after both writers have been started.
    qvtest::WriteFile(go, "");
    // Both writers must have ended before the queries below, or the counts could still be growing.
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
        // Two empty sets would also compare equal above, so the size is checked on its own.
        EXPECT_EQ(stored.size(), size_t(Sequences)) << prefix;
    }
    // Every sequence holds its own images, numbered 1, 2, 3, ... without gaps or repeats.
    const auto perSequence = Rows(path, "SELECT s.[ROWID], s.[count], COUNT(i.[index]), MIN(i.[index]), "
                                        "MAX(i.[index]), COUNT(DISTINCT i.[index]) FROM [sequences] s "
                                        "LEFT JOIN [images] i ON i.[sequence] = s.[ROWID] GROUP BY s.[ROWID];");
    // The LEFT JOIN keeps a sequence without images as a row with a count of 0, so it fails the
    // comparison below instead of dropping out of the result.
    ASSERT_EQ(perSequence.size(), size_t(2 * Sequences));
    const std::string n = std::to_string(Images);
    // The ROWID in column 0 is skipped. With 200 images the rest must read 200, 200, 1, 200, 200:
    // as many different numbers as rows, from 1 to 200, leaves no room for a gap or a repeat.
    for (const auto& row : perSequence)
        EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end()),
                  (std::vector<std::string>{n, n, "1", n, n}))
            << "sequence " << row[0];
}

TEST_F(TwoProcessTest, AWriterKilledMidwayLosesOnlyItsOpenImageAndBlocksNobody)
{
    // Our connection is open (and stays open) before the other copy starts and dies.
    int mine = -1;
    ASSERT_TRUE(db->StartImageSequence(2, storetest::Stamp("2011-05-03 09:00:00.000"), "/rec/", "Mine", "jpg", &mine));
    ASSERT_TRUE(db->AddImage(2, storetest::Stamp("2011-05-03 09:00:00.000"), mine));

    const std::string go = folders.data.File("go");
    qvtest::WriteFile(go, "");
    // A million images cannot be finished before the kill, which comes soon after the first 50 are
    // stored.
    const pid_t writer = StartWriter({path, "K", "1", "1000000", go, folders.data.File("k.txt")});
    const std::string stored = "SELECT COUNT(*) FROM [images] i JOIN [sequences] s ON i.[sequence] = s.[ROWID] "
                               "WHERE s.[fileprefix] = 'K';";
    // Bounds the polling: a writer that stores too little ends the loop after 60 seconds, and the
    // check for 50 images after the kill then fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::stoi(storetest::Single(path, stored)) < 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // SIGKILL cannot be caught, so the writer has no chance to release its mutex or finish its
    // transaction.
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    int status = 0;
    // Waiting here makes sure the process is really gone before its leftovers are examined.
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_GE(std::stoi(storetest::Single(path, stored)), 50);

    // The dead copy's mutex and locks are gone: this copy goes on at once and sees a whole file.
    ASSERT_TRUE(db->AddImage(2, storetest::Stamp("2011-05-03 09:00:01.000"), mine));
    EXPECT_EQ(db->GetCount(mine), 2);
    EXPECT_TRUE(DataMutexFree());
    const auto killed = Rows(path, "SELECT s.[count], COUNT(i.[index]), MIN(i.[index]), MAX(i.[index]), "
                                   "COUNT(DISTINCT i.[index]) FROM [sequences] s JOIN [images] i ON i.[sequence] = "
                                   "s.[ROWID] WHERE s.[fileprefix] = 'K' GROUP BY s.[ROWID];");
    ASSERT_EQ(killed.size(), 1u);
    // How far the writer got differs from run to run, so the number of stored image rows is the
    // yardstick for the sequence's own [count] and for the highest index.
    const std::string n = killed[0][1];
    EXPECT_EQ(killed[0], (std::vector<std::string>{n, n, "1", n, n}));  // every committed image, no gap
    EXPECT_EQ(storetest::Single(path, "PRAGMA integrity_check;"), "ok");
}

} // namespace
