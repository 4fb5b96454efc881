// INI lookups on a large file: one SectionExists against the parse the lookup needs anyway. The
// lookups go through a name index, so the ratio stays near 1 whatever the number of keys.
#include "platform/ini_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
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

template <class Body>
double SecondsPerRun(Body&& body)
{
    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    do {
        body();
        ++runs;
    } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300));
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
    PrintRatios();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
