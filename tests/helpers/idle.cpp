// Stays alive for a minute without arguments or input, then ends: a stand-in for a long-running
// program such as a desktop shell. SIGTERM ends it at once.
#include <unistd.h>

int main()
{
    for (int i = 0; i < 600; ++i)
        usleep(100000);
    return 0;
}
