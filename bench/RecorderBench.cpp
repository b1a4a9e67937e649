// The recorder's cost and steadiness: the recording module as the panel loads it, its window
// shown (so the meter is polled 25 times a second), recording 48 kHz stereo to FLAC from a private
// sound server for a while.
//
//   recorder_bench [SECONDS]   default 60
//
// Prints the CPU time of the whole process (recorder thread, window and meter) per second of wall
// time, and the frames in the file against the wall-clock time the recording ran.

#include "companions/CompanionModules.h"
#include "companions/RecordButtonCaption.h"
#include "system/PrivatePulseServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <sndfile.h>
#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QJsonObject status(pavona::CompanionModules& modules)
{
    return QJsonDocument::fromJson(modules.recordRecorderStatus().value_or(QByteArray())).object();
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir music;
    pavona::test::PrivatePulseServer pulse;
    QString why;
    if (!pulse.start({{QStringLiteral("bench_out"), QStringLiteral("QOZ R71 Audio")}}, {}, why)) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(why));
        return 1;
    }
    // A stereo sine into the sink; its monitor is the source recorded from.
    if (!pulse.run({QStringLiteral("load-module"), QStringLiteral("module-sine"), QStringLiteral("sink=bench_out"),
                    QStringLiteral("frequency=440")})
             .ok ||
        !pulse.run({QStringLiteral("set-default-source"), QStringLiteral("bench_out.monitor")}).ok) {
        std::fprintf(stderr, "the sine did not load\n");
        return 1;
    }
    qputenv("PULSE_SERVER", pulse.server().toUtf8());
    qputenv("XDG_MUSIC_DIR", music.path().toUtf8());

    QApplication app(argc, argv);
    pavona::CompanionModules modules(QStringLiteral(PAVONA_BIN_DIR));
    if (!modules.loadRecordModule() || modules.recordOpenDlg(pavona::recordDlgOpenArgs({0, 0, 310, 400})).value_or(0) == 0) {
        std::fprintf(stderr, "the recording module did not open\n");
        return 1;
    }
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const bool began = modules.recordStartRecording().value_or(false);
    std::printf("start took %lld ms\n", static_cast<long long>(wall.elapsed()));
    if (!began) {
        std::fprintf(stderr, "no recording: %s\n", qPrintable(status(modules).value(QStringLiteral("failureText")).toString()));
        return 1;
    }
    // Once a second: how far the frames written lag behind the wall clock. The lag settles in the
    // first seconds at the source's latency (a null sink's monitor delivers in large blocks);
    // after that a gap in the samples would show as growth.
    double worstLagMs = 0.0;
    double settledLagMs = -1.0;
    double lastLagMs = 0.0;
    QTimer probe;
    probe.setInterval(1000);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double lag = static_cast<double>(wall.elapsed()) -
                           static_cast<double>(status(modules).value(QStringLiteral("elapsedMs")).toInteger());
        worstLagMs = std::max(worstLagMs, lag);
        if (settledLagMs < 0.0 && wall.elapsed() >= 3000) settledLagMs = lag;
        lastLagMs = lag;
        if (qEnvironmentVariableIsSet("PAVONA_BENCH_VERBOSE")) std::printf("lag %.0f ms\n", lag);
    });
    probe.start();
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    const QJsonObject last = status(modules);
    (void)modules.recordStopRecording();
    const QString file = last.value(QStringLiteral("file")).toString();

    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
    if (f == nullptr) {
        std::fprintf(stderr, "the file does not open: %s\n", qPrintable(file));
        return 1;
    }
    sf_close(f);
    const double fileSeconds = static_cast<double>(info.frames) / info.samplerate;
    std::printf("recorded %d s of %d Hz, %d channels, FLAC, window shown\n", seconds, info.samplerate, info.channels);
    std::printf("CPU: %.2f %% of one core (%.3f s in %.3f s)   goal: under 3 %%\n", 100.0 * cpu / wallSeconds, cpu, wallSeconds);
    std::printf("file: %.3f s for %.3f s of wall time (difference %.0f ms, start-up latency included)\n", fileSeconds,
                wallSeconds, 1000.0 * (wallSeconds - fileSeconds));
    std::printf("lag of the frames written behind the wall clock, sampled each second: after 3 s %.0f ms, at the end "
                "%.0f ms, worst %.0f ms\n",
                settledLagMs, lastLagMs, worstLagMs);
    std::printf("growth of the lag after 3 s (a gap in the samples): %.0f ms   goal: none (within one 20 ms block)\n",
                lastLagMs - settledLagMs);
    return 0;
}
