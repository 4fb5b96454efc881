// How the program's heap hands memory back to the system. Camera frames come and go at up to a
// megabyte each, ten or more times a second, and a settings save builds and drops its parse of the
// file each time. Left to its defaults, the allocator maps and unmaps each large block afresh (or
// hands the heap's top back and takes it again), and every use pays for its pages again in page
// faults.
#pragma once

// Large blocks come from the heap (up to 16 MB) and freed memory stays with the process (up to
// 256 MB at the top of the heap). Called once, early in main; benchmarks of the program's paths
// call it as well, so that they measure the heap the program runs with.
void ApplyProgramHeapPolicy();
