// Ruzado: plays the alarm sound. The player lands with its own change.
#include <cstdio>

int main()
{
    std::printf("Ruzado\n");
    return 0;
}
