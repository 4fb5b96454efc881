// Entry point of the surveillance program. Start-up grows here as the engine lands.
#include "build_version.h"
#include "runtime/http_client.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quorvane %s\n", QV_BUILD_VERSION);
            return 0;
        }
    }
    // The HTTP library is set up once, before any thread of the program starts.
    HttpGlobalInit();
    std::printf("Quorvane Security System %s\n", QV_BUILD_VERSION);
    return 0;
}
