// Start to exit of one status request against one running program on its emulator:
// pavona --send beside pavona-ctl beside a raw one-line client (the least a request can cost),
// interleaved, fresh processes each.
// Goal: pavona --send within 2x pavona-ctl (ratio of medians).
//
//   ctl_bench BIN_DIR [RUNS]

#include "BenchSupport.h"
#include "runtime/RuntimeFolder.h"

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using pavona::bench::percentile;

// Milliseconds from the spawn to the exit; negative when it failed.
double timeOnce(std::vector<std::string> argv, std::vector<std::string>& env)
{
    // posix_spawn takes arrays of mutable char pointers closed by a null pointer. The pointers
    // reach into the strings of argv and env, so neither vector may change before the spawn has
    // returned.
    std::vector<char*> a;
    for (std::string& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    std::vector<char*> e;
    for (std::string& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output goes to /dev/null, so no terminal or pipe adds to the time measured.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be the path of the program itself.
    const int spawned = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // A client that exits with another code or dies by a signal gives -1, so a quick failure can't
    // pass for a quick run.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ctl_bench BIN_DIR [RUNS]\n");
        return 2;
    }
    const std::string bin = argv[1];
    // Fewer than 5 runs are raised to 5, and text that is no number reads as 0 and so gives 5 too.
    // The sample lists are therefore never empty when the medians are divided.
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 200;
    // Declared before the process, so the folders are removed only after the QProcess is gone.
    QTemporaryDir runtime, settings;
    const QProcessEnvironment qenv = pavona::bench::panelEnvironment(runtime, settings);
    QProcess panel;
    panel.setProcessEnvironment(qenv);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(QString::fromStdString(bin + "/pavona"), {QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    if (!panel.waitForStarted(10000)) return 1;
    std::vector<std::string> env;
    for (const QString& kv : qenv.toStringList()) env.push_back(kv.toStdString());
    const std::string socket = runtime.path().toStdString() + "/pavona/control.sock";

    struct Client {
        const char* name;
        std::vector<std::string> argv;
        std::vector<double> ms;
    };
    // The order matters: entry 1 is also the readiness probe below, and the goal divides the
    // median of entry 0 by that of entry 1.
    std::vector<Client> clients = {
        {"pavona --send status", {bin + "/pavona", "--send", "status"}, {}},
        {"pavona-ctl status", {bin + "/pavona-ctl", "status"}, {}},
        {"raw one-line client", {bin + "/raw_status_client", socket}, {}},
    };
    // Waits until the panel answers: up to 200 tries with 25 ms between them, 5 s of pauses at
    // most. If it never does, the first timed run fails and ends the bench.
    for (int i = 0; i < 200 && timeOnce(clients[1].argv, env) < 0; ++i) QThread::msleep(25);
    // Warm the page cache for all before timing.
    for (int i = 0; i < 5; ++i)
        for (Client& c : clients) (void)timeOnce(c.argv, env);
    // One run of each client per round, so a slow spell of the machine falls on all three alike.
    for (int i = 0; i < runs; ++i)
        for (Client& c : clients) {
            const double ms = timeOnce(c.argv, env);
            if (ms < 0) {
                std::fprintf(stderr, "%s failed\n", c.name);
                return 1;
            }
            c.ms.push_back(ms);
        }
    (void)timeOnce({bin + "/pavona-ctl", "exit"}, env);
    panel.waitForFinished(10000);

    std::printf("start to exit of one status request, %d interleaved runs each (ms)\n", runs);
    std::printf("%-22s %8s %8s %8s\n", "", "median", "p90", "min");
    for (const Client& c : clients)
        std::printf("%-22s %8.2f %8.2f %8.2f\n", c.name, percentile(c.ms, 0.5), percentile(c.ms, 0.9),
                    percentile(c.ms, 0.0));
    // Medians of 6 ms and 4 ms give 1.50x, which is met; exactly 2.0 still counts as met.
    const double ratio = percentile(clients[0].ms, 0.5) / percentile(clients[1].ms, 0.5);
    std::printf("GOAL pavona --send within 2x pavona-ctl: %.2fx  %s\n", ratio, ratio <= 2.0 ? "met" : "NOT met");
    return 0;
}
