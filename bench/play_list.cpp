// Clearing the player's list of 10,000 and of 100,000 stored sequences, as a new folder, a
// Refresh of the security log or a click on its rows does: the list is let go of and every entry
// freed. The time runs until the last entry is freed, wherever that happens; it must grow with the
// entries, not with their square. Both lists are cleared from memory, not from the cache.
//
// Prints:
//   ratio playlist-clear 100000/10000: <one clear of 100,000 / one of 10,000, fastest of each>
#include "store/player_thread.h"
#include "store/sequence.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void Fill(TPlayerThread& player, int entries)
{
    player.PlayList.reserve(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        auto entry = std::make_unique<TPlayerList>(&player);
        entry->Sequence = std::make_unique<TSequence>();
        entry->Sequence->FilePath = "/home/watch/.local/share/Quorvane 3.0/Images/";
        entry->Sequence->FilePrefix = "Quorvane";
        entry->Sequence->FileExt = "jpg";
        entry->Text = "Alert " + std::to_string(i) + " - 2026-12-17 10:00:00";
        player.PlayList.push_back(std::move(entry));
    }
    player.CurrentEntry = player.PlayList.back().get();
}

// Writes over more memory than any processor cache holds: a list just filled sits in the cache
// when it is small and not when it is large, and the clear of the small one would then be timed
// from the cache alone. Each clear starts from memory, as a list filled long before does.
void EvictCaches()
{
    static std::vector<char> sweep(std::size_t{256} << 20);
    for (std::size_t at = 0; at < sweep.size(); at += 64)
        sweep[at] = static_cast<char>(sweep[at] + 1);
}

// Seconds of the fastest of nine clears of a list of entries.
double Clear(int entries)
{
    TThread<TPlayerThread> player(true, AppReceiverId{});
    double best = 0;
    for (int round = 0; round < 9; ++round) {
        TScopedHold hold(player);
        Fill(player, entries);
        EvictCaches();
        const auto begin = Clock::now();
        player.ClearPlayList();
        player.WaitForReleasedEntries();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        best = round == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

} // namespace

int main()
{
    const double small = Clear(10000);
    const double large = Clear(100000);
    std::printf("playlist-clear 10000: %.2f ms\n", small * 1e3);
    std::printf("playlist-clear 100000: %.2f ms\n", large * 1e3);
    std::printf("ratio playlist-clear 100000/10000: %.2f\n", large / small);
    return 0;
}
