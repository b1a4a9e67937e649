// One acknowledged exchange against the emulator with the real event pump: how much time the
// transport adds on top of the pauses it is required to make, split into what the OS adds to each
// sleep (plain 10 ms sleeps measured in the same run) and the rest, and the CPU time the calling
// thread spends in the transport.
// Goal: median overhead under 1000 us.

#include "BenchSupport.h"
#include "device/CommandTransport.h"
#include "device/QtEventPump.h"
#include "device/emulator/EmulatorDeviceAccess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using pavona::bench::percentile;

using namespace pavona;

// The real pump, adding up the pauses the transport asked for.
class MeasuringPump final : public EventPump {
public:
    // Counts what was asked for, not what the sleep took, so any oversleeping stays in the
    // overhead.
    void sleep(int milliseconds) override
    {
        requestedMs_ += milliseconds;
        ++sleeps_;
        real_.sleep(milliseconds);
    }
    bool dispatchPending() override { return real_.dispatchPending(); }
    std::int64_t now() override { return real_.now(); }

    // Called before each exchange, so both counts belong to that exchange alone.
    void reset()
    {
        requestedMs_ = 0;
        sleeps_ = 0;
    }
    [[nodiscard]] std::int64_t requestedMs() const { return requestedMs_; }
    [[nodiscard]] int sleeps() const { return sleeps_; }

private:
    QtEventPump real_;
    std::int64_t requestedMs_ = 0;
    int sleeps_ = 0;
};

using Exchange = std::function<bool(CommandTransport&)>;

// CPU time of the calling thread in microseconds. Time asleep and work on other threads don't
// count, so the difference of two readings is what this thread computed.
double threadCpuUs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// What the summary after the run puts side by side.
struct Summary {
    double overheadMedianUs = -1;
    double sleepsPerExchange = 0;
    double cpuMedianUs = 0;
};
// Filled by runExchange and read by main after the run. The map sorts by name, and a second run
// under the same name replaces the first.
std::map<std::string, Summary> g_summaries;
// Stays negative when the plain sleep benchmark did not run, for example when a filter left it
// out; main checks for that.
double g_plainOvershootUs = -1;

// Builds an emulator, pump and transport of its own for each benchmark, times the exchange in the
// library's loop and leaves the medians in g_summaries for main.
void runExchange(benchmark::State& state, const char* name, const Exchange& exchange)
{
    EmulatorDeviceAccess device;
    MeasuringPump pump;
    LinkState link;
    CommandTransport transport(device, pump, link);
    // Input reports of the emulator reach the transport only through this handler, so it is set
    // before the first exchange.
    device.setInputReportHandler([&](const Report& report) { transport.onInputReport(report); });
    if (!device.findDeviceWithId(EmulatorDeviceAccess::kVendorId, EmulatorDeviceAccess::kProductId)) {
        state.SkipWithError("emulator not found");
        return;
    }
    device.openHidMonitor();
    // The link state is set by hand, as nothing else in this bench marks the device open and
    // connected.
    link.DeviceOpen = true;
    link.DeviceConnected = true;

    std::vector<double> overheadUs;
    std::vector<double> totalUs;
    std::vector<double> pausesUs;
    std::vector<double> cpuUs;
    std::vector<double> sleeps;
    for (auto _ : state) {
        pump.reset();
        // The CPU clock is read outside the two wall clock readings, so reading it adds nothing to
        // the total.
        const double cpuStart = threadCpuUs();
        const auto start = std::chrono::steady_clock::now();
        const bool answered = exchange(transport);
        const auto end = std::chrono::steady_clock::now();
        cpuUs.push_back(threadCpuUs() - cpuStart);
        sleeps.push_back(pump.sleeps());
        // The library wants the loop left after SkipWithError. The CPU and sleep samples of the
        // failed exchange are already stored, while its times are not.
        if (!answered) {
            state.SkipWithError("exchange not answered");
            break;
        }
        const double total = std::chrono::duration<double, std::micro>(end - start).count();
        // Requested milliseconds become microseconds: two pauses of 10 ms make 20000 us, so a
        // total of 20350 us leaves 350 us of overhead.
        const double pauses = static_cast<double>(pump.requestedMs()) * 1000.0;
        overheadUs.push_back(total - pauses);
        totalUs.push_back(total);
        pausesUs.push_back(pauses);
        // Manual time is given in seconds, hence the division by 1e6.
        state.SetIterationTime((total - pauses) / 1e6);
    }
    // percentile picks a measured value and does not interpolate: with 300 samples the median is
    // index 150 of the sorted list, and p90 is index 269.
    state.counters["overhead_median_us"] = percentile(overheadUs, 0.5);
    state.counters["overhead_p90_us"] = percentile(overheadUs, 0.9);
    state.counters["overhead_max_us"] = percentile(overheadUs, 1.0);
    state.counters["total_median_us"] = percentile(totalUs, 0.5);
    state.counters["pauses_median_us"] = percentile(pausesUs, 0.5);
    state.counters["cpu_median_us"] = percentile(cpuUs, 0.5);
    // The values follow the field order of Summary: overhead, sleeps, CPU.
    g_summaries[name] = {percentile(overheadUs, 0.5), percentile(sleeps, 0.5), percentile(cpuUs, 0.5)};
}

// What the OS adds to a plain 10 ms sleep, the kind the transport's pauses are made of.
void BM_PlainSleep10ms(benchmark::State& state)
{
    // A sleep that took 10080 us gives an overshoot of 80 us.
    std::vector<double> overshootUs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QThread::msleep(10);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() - 10000.0;
        overshootUs.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    g_plainOvershootUs = percentile(overshootUs, 0.5);
    state.counters["overshoot_median_us"] = g_plainOvershootUs;
    state.counters["overshoot_p90_us"] = percentile(overshootUs, 0.9);
}

void BM_AcknowledgedCommit(benchmark::State& state)
{
    // The command is made inside the lambda, so each exchange starts from a new one and making it
    // counts as overhead.
    runExchange(state, "acknowledged commit", [](CommandTransport& transport) {
        DeviceCommand commit = makeCommand(0x60, FirmwareModel::kFactoryBlock);
        return transport.SendCommandJY(0x20, commit);
    });
}

void BM_AnsweredReadRequest(benchmark::State& state)
{
    runExchange(state, "answered read request", [](CommandTransport& transport) {
        DeviceCommand read = makeCommand(0x41, BlockBytes{0x01, 0, 0, 0, 0, 0, 0, 0});
        return transport.RecvCommandJY(0x01, read);
    });
}

// Iteration time is the overhead alone (manual time); each exchange really takes ~20 ms.
BENCHMARK(BM_AcknowledgedCommit)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
// The iteration count is fixed because the library would otherwise choose it from the manual time,
// which leaves out the pauses, and would run far more exchanges than their real length allows.
BENCHMARK(BM_AnsweredReadRequest)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSleep10ms)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Initialize takes the library's own flags out of argv, so whatever is left is an unknown
    // argument and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nOverhead = time from the call to its return minus the pauses the transport must make.\n");
    if (g_plainOvershootUs >= 0)
        std::printf("A plain 10 ms sleep overshoots %.0f us (median, this run).\n", g_plainOvershootUs);
    for (const auto& [name, s] : g_summaries) {
        // Two sleeps with an overshoot of 80 us explain 160 us, so of 300 us overhead 140 us are
        // the rest. Without the plain sleep figure nothing is explained and all of it counts as
        // the rest. Since these are medians taken separately, the rest can come out below zero.
        const double overshoot = g_plainOvershootUs >= 0 ? s.sleepsPerExchange * g_plainOvershootUs : 0.0;
        std::printf("%-24s overhead %6.0f us = %.0f sleeps x overshoot %4.0f us + the rest %5.0f us; transport CPU "
                    "%4.0f us\n",
                    name.c_str(), s.overheadMedianUs, s.sleepsPerExchange, g_plainOvershootUs, s.overheadMedianUs - overshoot,
                    s.cpuMedianUs);
        // The limit itself misses the goal: 1000.0 us is not under 1000.
        std::printf("GOAL %s: median overhead under 1000 us: %.0f us  %s\n", name.c_str(), s.overheadMedianUs,
                    s.overheadMedianUs < 1000.0 ? "met" : "NOT met");
    }
    return 0;
}
