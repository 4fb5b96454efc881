#include "platform/heap_policy.h"

#include <malloc.h>

void ApplyProgramHeapPolicy()
{
    mallopt(M_MMAP_THRESHOLD, 16 << 20); // the most a frame takes is 32 MB
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}
