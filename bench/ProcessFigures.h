#pragma once

// What /proc says of a process and of the processes it started.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pavona::bench {

// VmRSS of one process in kB; 0 when it is gone.
long rssKb(pid_t pid);

// The process and all its descendants alive now.
std::vector<pid_t> processTree(pid_t root);

struct TreeMemory {
    long rssKb = 0;  // summed over the processes: shared pages count once per process
    long pssKb = 0;  // proportional: each shared page split among those that map it
    int processes = 0;
};
TreeMemory treeMemory(pid_t root);

// CPU time of the whole process (all its threads) in ms, to the nanosecond where the kernel gives
// the process's CPU clock.
double cpuMs(pid_t pid);

// Context switches of every thread of the process (voluntary: it slept and was woken).
struct Switches {
    long voluntary = 0;
    long involuntary = 0;
};
Switches switchesOf(pid_t pid);

}  // namespace pavona::bench
