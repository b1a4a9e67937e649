// How quickly the panel follows the device, and whether it stays responsive under a flood of
// device reports.
//
//   panel_bench knob           knob to screen: the emulator sends a state report 0x42, the
//                              value box shows it; median and p99 over 1000 reports
//   panel_bench flood PROGRAM  1000 key and state reports a second for 10 s into the running
//                              program on its emulator; the control socket's status latency
//                              throughout, memory and threads before and after

#include "BenchSupport.h"
#include "window/CPavonaDlg.h"
#include "text/MessageService.h"
#include "app/SingleInstance.h"
#include "device/emulator/EmulatorDeviceAccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using pavona::bench::percentile;

using namespace pavona;

class SilentMessages final : public MessageService {
public:
    void showMessageBox(QWidget*, const QString& text, const QString&) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
};

int knobToScreen()
{
    QTemporaryDir settings;
    SilentMessages messages;
    EmulatorDeviceAccess* emulator = nullptr;
    DlgEnvironment env;
    env.language = LanguageState::of(Language::SimplifiedChinese);
    env.programDir = QStringLiteral(PAVONA_BIN_DIR);
    env.settingsDir = settings.path();
    env.messages = &messages;
    env.startDevice = [&emulator](QString*) {
        DeviceLayer layer;
        auto e = std::make_unique<EmulatorDeviceAccess>();
        emulator = e.get();
        layer.emulator = e.get();
        layer.access = std::move(e);
        return layer;
    };
    CPavonaDlg dlg(std::move(env));
    if (!dlg.OnInitDialog()) return 1;
    for (int i = 0; i < 500 && !dlg.link().DeviceConnected; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    if (!dlg.link().DeviceConnected) {
        std::fprintf(stderr, "the panel did not connect\n");
        return 1;
    }
    auto* box = qobject_cast<QLineEdit*>(dlg.control(ControlId::MusicVolumeEdit));
    constexpr int kReports = 1000;
    std::vector<double> micros;
    micros.reserve(kReports);
    QElapsedTimer clock;
    for (int i = 0; i < kReports; ++i) {
        const int value = i % 2 == 0 ? 4 : 11;
        QEventLoop shown;
        const auto c = QObject::connect(box, &QLineEdit::textChanged, &shown, &QEventLoop::quit);
        QTimer::singleShot(1000, &shown, &QEventLoop::quit);
        clock.start();
        emulator->turnKnob(FirmwareModel::Knob::MusicVolume, value);
        shown.exec();
        micros.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
        QObject::disconnect(c);
        if (box->text() != QString::number(value)) {
            std::fprintf(stderr, "report %d was not shown\n", i);
            return 1;
        }
    }
    std::printf("knob to screen over %d reports (emulator latency 1 ms, one USB interval, included):\n", kReports);
    std::printf("  median %.0f us, p99 %.0f us, max %.0f us   goal: median under 2000 us\n",
                percentile(micros, 0.5), percentile(micros, 0.99), percentile(micros, 1.0));
    return 0;
}

struct ProcessFigures {
    long rssKb = 0;
    int threads = 0;
};

ProcessFigures figuresOf(qint64 pid)
{
    ProcessFigures f;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return f;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) f.rssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
        if (line.startsWith("Threads:")) f.threads = line.mid(8).trimmed().toInt();
    }
    return f;
}

QByteArray line(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// A well-formed state report 0x42 with this music volume.
QString stateReport(int musicVolume)
{
    std::array<std::uint8_t, 16> r{};
    r[1] = 0x42;
    const std::uint8_t block[8] = {0x00, 0x00, 0xC0, 0x80, 0xAD, 0xBD, 0x28,
                                   static_cast<std::uint8_t>(0xF0 | (musicVolume & 0x0F))};
    r[2] = block[0];
    for (int i = 1; i < 8; ++i) r[static_cast<std::size_t>(6 + i)] = block[i];
    unsigned sum = r[1] + r[2];
    for (int i = 7; i <= 13; ++i) sum += r[static_cast<std::size_t>(i)];
    r[14] = static_cast<std::uint8_t>(~sum & 0xFF);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(r.data()), 16).toHex());
}

int flood(const QString& program)
{
    QTemporaryDir runtime, settings;
    QProcessEnvironment env = bench::panelEnvironment(runtime, settings);
    QProcess panel;
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(program, {QStringLiteral("--simulate"), QStringLiteral("--hidden"), QStringLiteral("--lang"),
                          QStringLiteral("zh_CN")});
    if (!panel.waitForStarted(10000)) return 1;
    const QString socket = controlSocketPath(runtime.path() + QStringLiteral("/pavona"));
    for (int i = 0; i < 200; ++i) {
        const auto s = sendControlRequest(socket, QJsonObject{{QStringLiteral("cmd"), QStringLiteral("status")}}, 200);
        if (s && s->value(QStringLiteral("deviceConnected")).toBool()) break;
        QThread::msleep(25);
    }
    QThread::sleep(1);
    const ProcessFigures before = figuresOf(panel.processId());

    QLocalSocket flooder, prober;
    flooder.connectToServer(socket);
    prober.connectToServer(socket);
    if (!flooder.waitForConnected(2000) || !prober.waitForConnected(2000)) return 1;

    std::vector<double> latencies;
    QElapsedTimer run, probe;
    run.start();
    int sent = 0;
    constexpr int kPerSecond = 1000;
    constexpr int kSeconds = 10;
    qint64 nextProbeMs = 0;
    while (run.elapsed() < kSeconds * 1000) {
        // Catch up to the rate: half key reports (monitor up/down), half state reports.
        const qint64 due = run.elapsed() * kPerSecond / 1000;
        while (sent < due) {
            const QJsonObject r = sent % 2 == 0
                ? QJsonObject{{QStringLiteral("cmd"), QStringLiteral("emulator-key")}, {QStringLiteral("kind"), 12},
                              {QStringLiteral("b"), 1}, {QStringLiteral("p"), (sent / 2) % 2}}
                : QJsonObject{{QStringLiteral("cmd"), QStringLiteral("emulator-report")},
                              {QStringLiteral("report"), stateReport(sent % 16)}};
            flooder.write(line(r));
            ++sent;
        }
        flooder.flush();
        flooder.readAll();
        if (run.elapsed() >= nextProbeMs) {
            nextProbeMs = run.elapsed() + 20;
            probe.start();
            prober.write(line(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("status")}}));
            prober.flush();
            while (!prober.canReadLine() && prober.waitForReadyRead(1000)) {}
            if (!prober.canReadLine()) {
                std::fprintf(stderr, "status did not answer within 1 s\n");
                return 1;
            }
            prober.readLine();
            latencies.push_back(static_cast<double>(probe.nsecsElapsed()) / 1e6);
        }
        flooder.waitForReadyRead(1);
    }
    flooder.disconnectFromServer();
    prober.disconnectFromServer();
    QThread::sleep(2);
    const ProcessFigures after = figuresOf(panel.processId());
    (void)sendControlRequest(socket, QJsonObject{{QStringLiteral("cmd"), QStringLiteral("exit")}}, 2000);
    panel.waitForFinished(10000);

    std::printf("flood: %d reports in %d s (%d a second), %zu status probes\n", sent, kSeconds, kPerSecond,
                latencies.size());
    std::printf("  status latency: median %.2f ms, p99 %.2f ms, max %.2f ms   goal: p99 under 50 ms\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0));
    std::printf("  memory %ld kB -> %ld kB, threads %d -> %d\n", before.rssKb, after.rssKb, before.threads,
                after.threads);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("knob")) return knobToScreen();
    if (args.value(0) == QLatin1String("flood")) return flood(args.value(1, QStringLiteral(PAVONA_BIN_DIR "/pavona")));
    std::fprintf(stderr, "usage: panel_bench knob | flood [PROGRAM]\n");
    return 2;
}
