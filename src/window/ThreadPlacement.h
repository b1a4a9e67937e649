#pragma once

#include <thread>

namespace pavona {

// Moves a thread the caller has just started to the CPUs other than the one the caller runs on.
// The kernel tends to queue a new thread on its creator's CPU, and a start-up helper that does
// several milliseconds of work there holds the UI thread in the run queue for as long while the
// other CPUs stand idle. Meant for short-lived helpers: the thread keeps the narrower set. Where
// the process may run on one CPU only, or its set cannot be read, the thread stays as it is.
void keepOffCallersCpu(std::thread& thread);

}  // namespace pavona
