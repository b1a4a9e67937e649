// How long the program takes from its start until its panel answers, in each language state.
//
//   startup_bench PROGRAM [RUNS]
//
// Each run starts PROGRAM --simulate --lang STATE in private runtime and settings folders, asks
// its control socket for the status every millisecond until it answers (the socket is served
// only once the start-up sequence is done and the window is up), notes the peak memory, then
// ends it with the exit command. Prints median and p90 per state.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

bool request(const QString& socketPath, const QByteArray& line, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    return true;
}

long peakKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Run {
    double ms = 0;
    long kb = 0;
};

bool runOnce(const QString& program, const QString& lang, Run* out)
{
    QTemporaryDir runtime;
    QTemporaryDir settings;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const QString socketPath = runtime.path() + QStringLiteral("/pavona/control.sock");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {QStringLiteral("--simulate"), QStringLiteral("--lang"), lang,
                            QStringLiteral("--config-dir"), settings.path()});
    if (!process.waitForStarted(5000)) return false;
    while (!request(socketPath, R"({"cmd":"status"})", 1000)) {
        if (clock.elapsed() > 20000 || process.state() == QProcess::NotRunning) return false;
        QThread::usleep(1000);
    }
    out->ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    out->kb = peakKilobytes(process.processId());
    (void)request(socketPath, R"({"cmd":"exit"})", 1000);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: startup_bench PROGRAM [RUNS]\n");
        return 2;
    }
    const QString program = args[1];
    const int runs = args.size() > 2 ? args[2].toInt() : 20;
    std::printf("%-8s %10s %10s %12s\n", "state", "median ms", "p90 ms", "peak RSS MB");
    for (const char* lang : {"zh_CN", "zh_TW", "en"}) {
        std::vector<double> ms;
        std::vector<double> kb;
        // One start before measuring, so the file cache is warm for every state alike.
        Run warm;
        (void)runOnce(program, QString::fromLatin1(lang), &warm);
        for (int i = 0; i < runs; ++i) {
            Run r;
            if (!runOnce(program, QString::fromLatin1(lang), &r)) {
                std::fprintf(stderr, "%s: run %d did not answer\n", lang, i);
                return 1;
            }
            ms.push_back(r.ms);
            kb.push_back(static_cast<double>(r.kb));
        }
        std::printf("%-8s %10.1f %10.1f %12.1f\n", lang, percentile(ms, 0.5), percentile(ms, 0.9),
                    percentile(kb, 0.5) / 1024.0);
    }
    return 0;
}
