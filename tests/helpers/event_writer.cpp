// Second process for the event-database tests: waits for a start file, then starts sequences and
// adds recorder images to each, writing the id of every sequence it started to the output file.
// Usage: qvhelper_event_writer <database> <prefix> <sequences> <images> <start file> <output file>
#include "runtime/corva_date_time.h"
#include "runtime/utility.h"
#include "store/event_database.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

bool PrintReport(void*, const std::string& where, const std::string& message, bool, bool)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), message.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7)
        return 2;
    const std::string prefix = argv[2];
    const int sequences = std::stoi(argv[3]);
    const int images = std::stoi(argv[4]);
    for (int waited = 0; access(argv[5], F_OK) != 0; ++waited) {
        if (waited > 10000)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    TUtility hub;
    hub.ErrorCallback = &PrintReport;
    TEventDatabase db(&hub, argv[1]);
    std::ofstream out(argv[6]);
    TCorvaDateTime time;
    time.FromSqlStamp("2011-05-03 10:00:00.000");
    for (int s = 0; s < sequences; ++s) {
        int id = -1;
        if (!db.StartImageSequence(2, time, "/rec/", prefix, "jpg", &id))
            return 4;
        out << id << "\n";
        for (int i = 0; i < images; ++i) {
            time.Milliseconds = static_cast<std::uint32_t>(i % 1000);
            if (!db.AddImage(2, time, id))
                return 5;
        }
    }
    return out.good() ? 0 : 6;
}
