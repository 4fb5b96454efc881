// INI lookups on a large file: one SectionExists against the parse the lookup needs anyway. The
// lookups go through a name index, so the ratio stays near 1 whatever the number of keys.
// A save of a large file against writing its text once: the edit adds and changes keys through an
// index it keeps up to date, so the ratio stays near 1 as well. Both run with the program's heap
// policy, as a save in the program does.
#include "platform/atomic_file.h"
#include "platform/heap_policy.h"
#include "platform/ini_file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <type_traits>
#include <vector>

namespace {

std::string LargeFile(int sections, int keysPerSection)
{
    std::string text;
    for (int s = 0; s < sections; ++s) {
        text += "[Section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < keysPerSection; ++k)
            text += "Key" + std::to_string(k) + "=" + std::to_string(s * k) + "\r\n";
    }
    return text;
}

// The mean time of body over about 300 ms; a body that returns a duration times itself (its set-up
// left out), and then the fastest run counts, the one least disturbed on a busy machine.
template <class Body>
double SecondsPerRun(Body&& body)
{
    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    double fastest = 1e30;
    do {
        if constexpr (std::is_void_v<decltype(body())>)
            body();
        else
            fastest = std::min(fastest, std::chrono::duration<double>(body()).count());
        ++runs;
    } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300));
    if constexpr (!std::is_void_v<decltype(body())>)
        return fastest;
    else
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void PrintRatios()
{
    const struct
    {
        int sections, keys;
        const char* name;
    } cases[] = {{1, 40000, "one section"}, {400, 100, "many sections"}};
    for (const auto& c : cases) {
        const std::string text = LargeFile(c.sections, c.keys);
        const std::string last = "Section" + std::to_string(c.sections - 1);
        const double parse = SecondsPerRun([&] { benchmark::DoNotOptimize(IniFile::Snapshot(text)); });
        const double lookup = SecondsPerRun([&] {
            const IniFile::Snapshot s(text);
            benchmark::DoNotOptimize(s.SectionExists(last));
            std::vector<std::string> values;
            s.ReadSectionValues(last, values);
            benchmark::DoNotOptimize(values);
        });
        std::printf("ratio lookup/parse %d keys %s: %.2f\n", c.sections * c.keys, c.name, lookup / parse);
    }
}

// A save that writes 20,000 keys into a file holding half of them (the other half are new), against
// writing the saved text atomically once; both go to a file in the same temporary folder. The two
// are timed in turns for the same number of runs, and the fastest of each counts: a change of the
// machine's load touches both, and neither side's fastest run comes from more tries than the other's.
void PrintSaveRatio()
{
    constexpr int Keys = 20000;
    char folder[] = "/tmp/qv-bench-ini-XXXXXX";
    if (!mkdtemp(folder))
        return;
    const std::string path = std::string(folder) + "/Quorvane.ini";
    std::string half = "[General]\r\n";
    for (int k = 0; k < Keys; k += 2)
        half += "Key" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
    // The names are the caller's, made before the clock starts: the save is timed, not them.
    std::vector<std::string> names;
    for (int k = 0; k < Keys; ++k)
        names.push_back("Key" + std::to_string(k));
    const std::string section = "General";
    const auto timedSave = [&] {
        WriteFileAtomic(path, half);
        const auto start = std::chrono::steady_clock::now();
        IniFile(path).Edit([&](IniFile::Snapshot& s) {
            for (int k = 0; k < Keys; ++k)
                s.WriteInteger(section, names[k], k + 1);
        });
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double save = timedSave();
    const std::string saved = IniFile(path).Read().Text();
    double write = 1e30;
    const auto begin = std::chrono::steady_clock::now();
    do {
        save = std::min(save, timedSave());
        const auto start = std::chrono::steady_clock::now();
        WriteFileAtomic(path, saved);
        write = std::min(write, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    } while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(600));
    std::printf("ini save %.2f ms, atomic write %.2f ms\n", save * 1e3, write * 1e3);
    std::printf("ratio ini-save/ini-write %d-keys: %.2f\n", Keys, save / write);
    unlink(path.c_str());
    rmdir(folder);
}

void BM_SectionExists40000Keys(benchmark::State& state)
{
    const std::string text = LargeFile(1, 40000);
    for (auto _ : state) {
        const IniFile::Snapshot s(text);
        benchmark::DoNotOptimize(s.SectionExists("Section0"));
    }
}
BENCHMARK(BM_SectionExists40000Keys)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ApplyProgramHeapPolicy();
    PrintRatios();
    PrintSaveRatio();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
