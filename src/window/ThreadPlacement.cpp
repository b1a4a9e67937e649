/*
 * Gives a started thread the caller's own CPU set, less the CPU the caller is on at that moment.
 */
#include "window/ThreadPlacement.h"

#include <pthread.h>
#include <sched.h>

#include <cstddef>

namespace pavona {

void keepOffCallersCpu(std::thread& thread)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return;
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE) return;
    const auto here = static_cast<std::size_t>(cpu);
    // From {0, 1} with the caller on 1 the thread gets {0}; from {1} alone nothing would remain,
    // so it is left unchanged.
    if (!CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) return;
    CPU_CLR(here, &allowed);
    (void)pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

}  // namespace pavona
