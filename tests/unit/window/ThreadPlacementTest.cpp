#include "window/ThreadPlacement.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace pavona {
namespace {

cpu_set_t affinityOf(pthread_t thread)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(pthread_getaffinity_np(thread, sizeof set, &set), 0);
    return set;
}

std::vector<std::size_t> cpusOf(const cpu_set_t& set)
{
    std::vector<std::size_t> cpus;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// Runs `body` on a thread of its own restricted to `cpus`, so the test's thread keeps its set.
void onThreadRestrictedTo(const std::vector<std::size_t>& cpus, const std::function<void()>& body)
{
    std::thread caller([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t cpu : cpus) CPU_SET(cpu, &set);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
        body();
    });
    caller.join();
}

// What a helper started by a caller with `callerCpus` may run on once it has been moved.
std::vector<std::size_t> helperCpusStartedOn(const std::vector<std::size_t>& callerCpus)
{
    std::vector<std::size_t> helperCpus;
    onThreadRestrictedTo(callerCpus, [&] {
        std::promise<void> release;
        std::thread helper([done = release.get_future()]() mutable { done.wait(); });
        keepOffCallersCpu(helper);
        helperCpus = cpusOf(affinityOf(helper.native_handle()));
        release.set_value();
        helper.join();
    });
    return helperCpus;
}

TEST(ThreadPlacement, AHelperLeavesTheCallersCpuToTheCallerAndKeepsTheRest)
{
    const std::vector<std::size_t> available = cpusOf(affinityOf(pthread_self()));
    if (available.size() < 3) GTEST_SKIP() << "needs three CPUs, has " << available.size();
    const std::vector<std::size_t> three(available.begin(), available.begin() + 3);

    const std::vector<std::size_t> helper = helperCpusStartedOn(three);
    // One CPU of the caller's, the one it ran on, is taken away; the helper may use the others.
    ASSERT_EQ(helper.size(), 2U);
    for (std::size_t cpu : helper) EXPECT_TRUE(cpu == three[0] || cpu == three[1] || cpu == three[2]) << cpu;
}

TEST(ThreadPlacement, ACallerOnOneCpuKeepsItsHelperThere)
{
    const std::vector<std::size_t> available = cpusOf(affinityOf(pthread_self()));
    ASSERT_FALSE(available.empty());
    // Without a second CPU the helper must still run, so it stays where it may.
    EXPECT_EQ(helperCpusStartedOn({available.back()}), (std::vector<std::size_t>{available.back()}));
}

}  // namespace
}  // namespace pavona
