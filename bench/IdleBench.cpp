// The program left alone: wakeups and CPU once it has settled, connected to its emulator, with
// its window shown and hidden, in the simplified Chinese and the English state.
//
//   idle_bench PROGRAM [SECONDS]
//
// A wakeup is a voluntary context switch of any of its threads (it slept and something woke it),
// from /proc/PID/task/*/status over the window; CPU from the process's CPU clock.
// Goal: 0 wakeups a second in every case.

#include "BenchSupport.h"
#include "ProcessFigures.h"

#include <dirent.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace pavona::bench;

// Sends one request on a connection of its own and waits for one reply line. Nothing comes back
// when the connection or the reply fails; a reply that is no JSON object gives an empty object
// instead.
std::optional<QJsonObject> ask(const QString& socketPath, const QByteArray& line)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000)) return std::nullopt;
    socket.write(line + '\n');
    // A reply may arrive in pieces, so this waits for the newline. The 2 s limit starts anew with
    // each piece.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(2000)) return std::nullopt;
    return QJsonDocument::fromJson(socket.readLine()).object();
}

// Voluntary switches per thread, by thread name and id.
std::map<std::string, long> perThread(qint64 pid)
{
    std::map<std::string, long> out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(tasks.c_str());
    // A process that is gone gives an empty map.
    if (d == nullptr) return out;
    while (dirent* e = ::readdir(d)) {
        // Thread folders are named by number; this passes over "." and "..".
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream comm(tasks + "/" + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status(tasks + "/" + e->d_name + "/status");
        std::string line;
        // The match must be at the start of the line, or "nonvoluntary_ctxt_switches:" would count
        // too. The label is 24 characters long, so the number is read from there, and strtol skips
        // the blank before it.
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                out[name + "/" + e->d_name] = std::strtol(line.c_str() + 24, nullptr, 10);
    }
    ::closedir(d);
    return out;
}

// A negative wakeup rate means the panel did not start or did not connect, which main tells apart
// from a true 0.
struct Outcome {
    double wakeupsPerSecond = -1;
    double cpuMsPerSecond = 0;
    std::string busiest;
};

// Runs a fresh panel for one case: start, wait for the emulator connection, settle, read the
// counters twice around a quiet window, then end it.
Outcome measure(const QString& program, const char* lang, bool hidden, int seconds)
{
    QTemporaryDir runtime, settings;
    QProcessEnvironment env = panelEnvironment(runtime, settings);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the real platform of $DISPLAY
    QProcess panel;
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--simulate"), QStringLiteral("--lang"), QString::fromLatin1(lang)};
    if (hidden) args << QStringLiteral("--hidden");
    panel.start(program, args);
    Outcome o;
    if (!panel.waitForStarted(10000)) return o;
    const QString socket = runtime.path() + QStringLiteral("/pavona/control.sock");
    bool connected = false;
    // Up to 400 tries with 25 ms between them, so about 10 s when the requests themselves return
    // at once.
    for (int i = 0; i < 400 && !connected; ++i) {
        const auto s = ask(socket, R"({"cmd":"status"})");
        connected = s && s->value(QStringLiteral("deviceConnected")).toBool();
        if (!connected) QThread::msleep(25);
    }
    if (connected) {
        QThread::sleep(5);  // settles: the first page, the one-off timers
        const qint64 pid = panel.processId();
        // No request goes to the panel between the two readings, because answering one would wake
        // it and be counted. The counters come from /proc, which needs no work from the panel.
        const auto before = perThread(pid);
        const double cpuBefore = cpuMs(static_cast<pid_t>(pid));
        QThread::sleep(static_cast<unsigned long>(seconds));
        const auto after = perThread(pid);
        const double cpu = cpuMs(static_cast<pid_t>(pid)) - cpuBefore;
        long total = 0;
        long most = 0;
        // A thread started within the window counts from 0, and one that ended within it is left
        // out. A count going from 120 to 150 adds 30.
        for (const auto& [name, count] : after) {
            const auto was = before.find(name);
            const long woke = count - (was != before.end() ? was->second : 0);
            total += woke;
            // On a tie the first name in map order stays; with no wakeup at all the name stays
            // empty and main prints "-".
            if (woke > most) {
                most = woke;
                o.busiest = name + " " + std::to_string(woke);
            }
        }
        o.wakeupsPerSecond = static_cast<double>(total) / seconds;
        o.cpuMsPerSecond = cpu / seconds;
    }
    (void)ask(socket, R"({"cmd":"exit"})");
    // Killed if it does not end within 10 s, so that no panel is left running beside the next
    // case.
    if (!panel.waitForFinished(10000)) {
        panel.kill();
        panel.waitForFinished();
    }
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An X display is required because measure removes the offscreen platform from the panel's
    // environment.
    if (argc < 2 || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "usage: DISPLAY=:N idle_bench PROGRAM [SECONDS]\n");
        return 2;
    }
    // At least 1 second, since the rates are divided by it.
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    std::printf("idle, connected to the emulator, settled 5 s, measured over %d s\n", seconds);
    std::printf("%-7s %-7s %12s %9s  %s\n", "state", "window", "wakeups/s", "CPU ms/s", "thread woken most (count)");
    bool met = true;
    double worst = 0;
    // Four cases, each with its own process. With the default 10 s window and the 5 s to settle
    // they take at least a minute.
    for (const char* lang : {"zh_CN", "en"})
        for (bool hidden : {false, true}) {
            const Outcome o = measure(QString::fromLocal8Bit(argv[1]), lang, hidden, seconds);
            if (o.wakeupsPerSecond < 0) {
                std::fprintf(stderr, "%s: the panel did not connect\n", lang);
                return 1;
            }
            std::printf("%-7s %-7s %12.2f %9.3f  %s\n", lang, hidden ? "hidden" : "shown", o.wakeupsPerSecond,
                        o.cpuMsPerSecond, o.busiest.empty() ? "-" : o.busiest.c_str());
            worst = std::max(worst, o.wakeupsPerSecond);
            // Comparing with exactly 0.0 works because the rate is a whole count divided by the
            // seconds. A single wakeup in 10 s gives 0.10 and misses the goal.
            met = met && o.wakeupsPerSecond == 0.0;
        }
    std::printf("GOAL idle: 0 wakeups/s, window shown or hidden, connected: worst %.2f/s  %s\n", worst,
                met ? "met" : "NOT met");
    return 0;
}
