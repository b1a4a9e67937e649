// The recorder's cost and steadiness: the recording module as the panel loads it, recording
// 48 kHz stereo to FLAC from a private sound server (a sine into a null sink, its monitor).
//
//   recorder_bench [SECONDS]   each phase, default 10
//
// Phases, one after the other in one process: the window open and idle; recording with the window
// shown; recording with the window closed. Each gives the CPU time of the whole process (recorder
// thread, window, meter) per second from its CPU clock, and its wakeups (voluntary context
// switches of all its threads) per second. Then the frames in the file against the wall-clock
// time the recording ran.
// Goals: recording with the window shown <= 1.5x the CPU of recording without; open and idle: no
// meter timer and no wakeups.

#include "companions/CompanionModules.h"
#include "companions/RecordButtonCaption.h"
#include "system/PrivatePulseServer.h"
#include "ProcessFigures.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

struct Cost {
    double cpuMsPerSecond = 0;
    double wakeupsPerSecond = 0;
};

// Runs the event loop for the given time; what the process spent meanwhile.
Cost measure(int seconds)
{
    const pid_t self = ::getpid();
    const double cpuBefore = pavona::bench::cpuMs(self);
    const long wokeBefore = pavona::bench::switchesOf(self).voluntary;
    QElapsedTimer wall;
    wall.start();
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    const double s = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    return {(pavona::bench::cpuMs(self) - cpuBefore) / s,
            static_cast<double>(pavona::bench::switchesOf(self).voluntary - wokeBefore) / s};
}

QWidget* recorderWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("pavona.companion.record")) return w;
    return nullptr;
}

bool meterTimerRuns()
{
    QWidget* w = recorderWindow();
    const auto* timer = w != nullptr ? w->findChild<QTimer*>(QStringLiteral("pavona.record.meterTimer")) : nullptr;
    return timer != nullptr && timer->isActive();
}

QJsonObject status(pavona::CompanionModules& modules)
{
    return QJsonDocument::fromJson(modules.recordRecorderStatus().value_or(QByteArray())).object();
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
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
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    const bool idleTimer = meterTimerRuns();
    const Cost idle = measure(seconds);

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
    // after that a gap in the samples would show as growth. The same small cost in both phases.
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
    QEventLoop warm;
    QTimer::singleShot(2000, &warm, &QEventLoop::quit);
    warm.exec();
    // Shown, hidden, shown, hidden: a drift of the machine's load falls on both alike.
    Cost shown{}, closed{};
    const int half = std::max(1, seconds / 2);
    bool shownTimer = true;
    for (int i = 0; i < 2; ++i) {
        if (recorderWindow() == nullptr || !recorderWindow()->isVisible())
            (void)modules.recordOpenDlg(pavona::recordDlgOpenArgs({0, 0, 310, 400}));
        const Cost a = measure(half);
        shownTimer = shownTimer && meterTimerRuns();
        recorderWindow()->close();  // its own close box: the recording goes on
        const Cost b = measure(half);
        shown.cpuMsPerSecond += a.cpuMsPerSecond / 2;
        shown.wakeupsPerSecond += a.wakeupsPerSecond / 2;
        closed.cpuMsPerSecond += b.cpuMsPerSecond / 2;
        closed.wakeupsPerSecond += b.wakeupsPerSecond / 2;
    }
    const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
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
    std::printf("recorded %.1f s of %d Hz, %d channels, FLAC; platform %s\n", wallSeconds, info.samplerate,
                info.channels, qPrintable(QGuiApplication::platformName()));
    std::printf("%-34s %10s %11s %12s\n", "", "CPU ms/s", "wakeups/s", "meter timer");
    std::printf("%-34s %10.2f %11.1f %12s\n", "window open, idle", idle.cpuMsPerSecond, idle.wakeupsPerSecond,
                idleTimer ? "running" : "stopped");
    std::printf("%-34s %10.2f %11.1f %12s\n", "recording, window shown", shown.cpuMsPerSecond,
                shown.wakeupsPerSecond, shownTimer ? "running" : "stopped");
    std::printf("%-34s %10.2f %11.1f %12s\n", "recording, window closed", closed.cpuMsPerSecond,
                closed.wakeupsPerSecond, "-");
    std::printf("file: %.3f s for %.3f s of wall time (difference %.0f ms, start-up latency included)\n", fileSeconds,
                wallSeconds, 1000.0 * (wallSeconds - fileSeconds));
    std::printf("lag of the frames written behind the wall clock, sampled each second: after 3 s %.0f ms, at the end "
                "%.0f ms, worst %.0f ms; growth %.0f ms (goal: none, within one 20 ms block)\n",
                settledLagMs, lastLagMs, worstLagMs, lastLagMs - settledLagMs);
    const double ratio = shown.cpuMsPerSecond / closed.cpuMsPerSecond;
    std::printf("GOAL recording with the window shown <= 1.5x the CPU of without: %.2fx  %s\n", ratio,
                ratio <= 1.5 ? "met" : "NOT met");
    // The probe of this bench is off while idle: only the module's own timers count.
    const bool idleMet = !idleTimer && idle.wakeupsPerSecond < 0.5;
    std::printf("GOAL recorder window open and idle: no timer: meter timer %s, %.1f wakeups/s  %s\n",
                idleTimer ? "running" : "stopped", idle.wakeupsPerSecond, idleMet ? "met" : "NOT met");
    return 0;
}
