// Records its start and then stays until it is killed: a stand-in for a program an alert starts
// (a script that switches on a light). Each start writes the file "<its own path>.<pid>" holding
// its working folder and then each argument, one to a line, put in place whole (written aside,
// then renamed), so a test counts the starts and reads what each one received.
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    char folder[4096];
    std::string record = std::string("cwd=") + (getcwd(folder, sizeof folder) ? folder : "?") + "\n";
    for (int i = 1; i < argc; ++i)
        record += std::string(argv[i]) + "\n";
    const std::string file = std::string(argv[0]) + "." + std::to_string(getpid());
    const std::string aside = file + ".part";
    FILE* out = std::fopen(aside.c_str(), "w");
    if (!out)
        return 1;
    const bool written = std::fwrite(record.data(), 1, record.size(), out) == record.size();
    if (std::fclose(out) != 0 || !written || std::rename(aside.c_str(), file.c_str()) != 0)
        return 1;
    for (;;)
        pause();
}
