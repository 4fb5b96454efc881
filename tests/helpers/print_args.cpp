// Writes its working folder and then each argument on a line of its own to stdout, and one line
// to stderr, so a test can see exactly what a started program received.
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    char folder[4096];
    std::printf("cwd=%s\n", getcwd(folder, sizeof folder) ? folder : "?");
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", argv[i]);
    std::fflush(stdout);
    std::fprintf(stderr, "to stderr\n");
    return 0;
}
