// Start to exit of one status request: pavona-ctl beside pavona --send, against one running
// program on its emulator. Goal: pavona-ctl at most half the time of pavona --send.
//
//   ctl_bench BIN_DIR [RUNS]

#include "BenchSupport.h"
#include "runtime/RuntimeFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using pavona::bench::percentile;

// Milliseconds from start to exit of each run; empty when a run failed.
std::vector<double> timeRuns(const QString& program, const QStringList& args, const QProcessEnvironment& env, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        p.start(program, args);
        if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ctl_bench BIN_DIR [RUNS]\n");
        return 2;
    }
    const QString bin = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 200;
    QTemporaryDir runtime, settings;
    QProcessEnvironment env = pavona::bench::panelEnvironment(runtime, settings);
    QProcess panel;
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(bin + QStringLiteral("/pavona"), {QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    if (!panel.waitForStarted(10000)) return 1;
    const QStringList ctlArgs{QStringLiteral("status")};
    for (int i = 0; i < 200 && timeRuns(bin + QStringLiteral("/pavona-ctl"), ctlArgs, env, 1).empty(); ++i)
        QThread::msleep(25);

    // Warm the page cache for both before timing.
    (void)timeRuns(bin + QStringLiteral("/pavona-ctl"), ctlArgs, env, 5);
    (void)timeRuns(bin + QStringLiteral("/pavona"), {QStringLiteral("--send"), QStringLiteral("status")}, env, 5);
    const auto ctl = timeRuns(bin + QStringLiteral("/pavona-ctl"), ctlArgs, env, runs);
    const auto send = timeRuns(bin + QStringLiteral("/pavona"), {QStringLiteral("--send"), QStringLiteral("status")}, env, runs);
    (void)timeRuns(bin + QStringLiteral("/pavona-ctl"), {QStringLiteral("exit")}, env, 1);
    panel.waitForFinished(10000);
    if (ctl.empty() || send.empty()) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("start to exit of one status request, %d runs each (ms)\n", runs);
    std::printf("%-22s %8s %8s %8s\n", "", "median", "p90", "min");
    std::printf("%-22s %8.2f %8.2f %8.2f\n", "pavona-ctl status", percentile(ctl, 0.5), percentile(ctl, 0.9),
                percentile(ctl, 0.0));
    std::printf("%-22s %8.2f %8.2f %8.2f\n", "pavona --send status", percentile(send, 0.5), percentile(send, 0.9),
                percentile(send, 0.0));
    const double ratio = percentile(ctl, 0.5) / percentile(send, 0.5);
    std::printf("ratio of medians %.2f (goal: at most 0.50) %s\n", ratio, ratio <= 0.5 ? "met" : "NOT MET");
    return 0;
}
