// Second process for the log tests: writes records to the data folder's log as a running copy
// does, each record under the log's lock, and marks the file once it has begun.
// Usage: qvhelper_log_writer <records> <started file>
#include "runtime/shared/log.h"
#include "runtime/utility.h"

#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int records = std::stoi(argv[1]);
    TUtility hub;
    TLog log(&hub, "");
    // A long record: a torn one would show as a line that stops short.
    const std::string padding(200, 'x');
    int failed = 0;
    for (int i = 0; i < records; ++i) {
        if (!log.WriteRecord("writer record " + std::to_string(i) + " " + padding))
            ++failed;
        if (i == 0)
            std::ofstream(argv[2]) << "started\n";
    }
    return failed == 0 ? 0 : 1;
}
