// One acknowledged exchange against the emulator with the real event pump: how much time the
// transport adds on top of the pauses it is required to make.

#include "BenchSupport.h"
#include "device/CommandTransport.h"
#include "device/QtEventPump.h"
#include "device/emulator/EmulatorDeviceAccess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using pavona::bench::percentile;

using namespace pavona;

// The real pump, adding up the pauses the transport asked for.
class MeasuringPump final : public EventPump {
public:
    void sleep(int milliseconds) override
    {
        requestedMs_ += milliseconds;
        real_.sleep(milliseconds);
    }
    bool dispatchPending() override { return real_.dispatchPending(); }
    std::int64_t now() override { return real_.now(); }

    void reset() { requestedMs_ = 0; }
    [[nodiscard]] std::int64_t requestedMs() const { return requestedMs_; }

private:
    QtEventPump real_;
    std::int64_t requestedMs_ = 0;
};

using Exchange = std::function<bool(CommandTransport&)>;

void runExchange(benchmark::State& state, const Exchange& exchange)
{
    EmulatorDeviceAccess device;
    MeasuringPump pump;
    LinkState link;
    CommandTransport transport(device, pump, link);
    device.setInputReportHandler([&](const Report& report) { transport.onInputReport(report); });
    if (!device.findDeviceWithId(EmulatorDeviceAccess::kVendorId, EmulatorDeviceAccess::kProductId)) {
        state.SkipWithError("emulator not found");
        return;
    }
    device.openHidMonitor();
    link.DeviceOpen = true;
    link.DeviceConnected = true;

    std::vector<double> overheadUs;
    std::vector<double> totalUs;
    std::vector<double> pausesUs;
    for (auto _ : state) {
        pump.reset();
        const auto start = std::chrono::steady_clock::now();
        const bool answered = exchange(transport);
        const auto end = std::chrono::steady_clock::now();
        if (!answered) {
            state.SkipWithError("exchange not answered");
            break;
        }
        const double total = std::chrono::duration<double, std::micro>(end - start).count();
        const double pauses = static_cast<double>(pump.requestedMs()) * 1000.0;
        overheadUs.push_back(total - pauses);
        totalUs.push_back(total);
        pausesUs.push_back(pauses);
        state.SetIterationTime((total - pauses) / 1e6);
    }
    state.counters["overhead_median_us"] = percentile(overheadUs, 0.5);
    state.counters["overhead_p90_us"] = percentile(overheadUs, 0.9);
    state.counters["overhead_max_us"] = percentile(overheadUs, 1.0);
    state.counters["total_median_us"] = percentile(totalUs, 0.5);
    state.counters["pauses_median_us"] = percentile(pausesUs, 0.5);
}

void BM_AcknowledgedCommit(benchmark::State& state)
{
    runExchange(state, [](CommandTransport& transport) {
        DeviceCommand commit = makeCommand(0x60, FirmwareModel::kFactoryBlock);
        return transport.SendCommandJY(0x20, commit);
    });
}

void BM_AnsweredReadRequest(benchmark::State& state)
{
    runExchange(state, [](CommandTransport& transport) {
        DeviceCommand read = makeCommand(0x41, BlockBytes{0x01, 0, 0, 0, 0, 0, 0, 0});
        return transport.RecvCommandJY(0x01, read);
    });
}

// Iteration time is the overhead alone (manual time); each exchange really takes ~20 ms.
BENCHMARK(BM_AcknowledgedCommit)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnsweredReadRequest)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
