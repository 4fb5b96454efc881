// The recorder's cost in the event database: 10,000 images, one AddImage each (a bracket with the
// cross-process mutex, the count, the insert and the sequence update in one transaction), into a
// fresh copy of the shipped template.
#include "platform/folders.h"
#include "store/event_database.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int Images = 10000;

void RecordImages(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::string folder = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
        if (!mkdtemp(folder.data())) {
            state.SkipWithError("no temporary folder");
            return;
        }
        folder += "/";
        std::string error;
        if (!InstallEventDatabase(folder, ProgramFolder(), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto db = std::make_unique<TEventDatabase>(nullptr, folder + EventDatabaseFileName);
        TCorvaDateTime time;
        time.FromSqlStamp("2011-05-03 10:00:00.000");
        int sequence = -1;
        if (!db->StartImageSequence(2, time, "/rec/", "Quorvane", "jpg", &sequence)) {
            state.SkipWithError("no sequence");
            return;
        }
        state.ResumeTiming();
        for (int i = 0; i < Images; ++i) {
            time.Seconds = static_cast<std::uint32_t>(i % 60);
            time.Minutes = static_cast<std::uint32_t>(i / 60 % 60);
            time.Hours = static_cast<std::uint32_t>(10 + i / 3600);
            if (!db->AddImage(2, time, sequence)) {
                state.SkipWithError("AddImage failed");
                break;
            }
        }
        state.PauseTiming();
        db.reset();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Images);
}

} // namespace

BENCHMARK(RecordImages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
