// How quickly the panel follows the device, and whether it stays responsive while it works with
// the device.
//
//   panel_bench knob           knob to screen: the emulator sends a state report 0x42 and the
//                              time runs to the frame that shows it: on X ($DISPLAY) the drawing
//                              of the window as the X server reports it (DAMAGE); offscreen only
//                              to the text change. Median and p99 over 1000 reports.
//   panel_bench flood PROGRAM  1000 key and state reports a second for 10 s into the running
//                              program on its emulator while a second client asks for the status
//                              and reads each reply: latency of the replies read, and how many came
//                              within the flood.
//   panel_bench busy PROGRAM   on X: while the program connects, applies a preset, resets to the
//                              factory settings and runs a key action, a client asks for the status
//                              every millisecond (latency of each reply read), and a window of the
//                              bench uncovers part of the panel 3 to 93 ms into it (time until the
//                              panel draws it again).
#include "BenchSupport.h"
#include "LineClient.h"
#include "ProcessFigures.h"
#include "XWatch.h"
#include "window/CPavonaDlg.h"
#include "text/MessageService.h"
#include "app/SingleInstance.h"
#include "device/emulator/EmulatorDeviceAccess.h"

#include <QApplication>
#include <QGuiApplication>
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
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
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
    // On X the frame is the drawing the X server receives for the window; offscreen there is no
    // frame to see, only the text change.
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    std::unique_ptr<bench::XWatch> x;
    if (onX) {
        dlg.show();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        x = std::make_unique<bench::XWatch>();
        if (!x->ok() || !x->watchDamage(static_cast<std::uint32_t>(dlg.winId()))) {
            std::fprintf(stderr, "no DAMAGE extension on this X server\n");
            return 1;
        }
    }
    constexpr int kReports = 1000;
    std::vector<double> textMicros;
    std::vector<double> frameMicros;
    QElapsedTimer clock;
    for (int i = 0; i < kReports; ++i) {
        const int value = i % 2 == 0 ? 4 : 11;
        const QString wanted = QString::number(value);
        QCoreApplication::processEvents();
        if (x) (void)x->takeDamage();
        clock.start();
        emulator->turnKnob(FirmwareModel::Knob::MusicVolume, value);
        qint64 textNs = -1;
        qint64 frameNs = -1;
        while (clock.elapsed() < 1000) {
            QCoreApplication::processEvents();
            if (textNs < 0 && box->text() == wanted) {
                textNs = clock.nsecsElapsed();
                if (x) (void)x->takeDamage();  // what was drawn before the text changed is not it
            }
            if (textNs >= 0 && (!x || x->takeDamage() > 0)) {
                frameNs = clock.nsecsElapsed();
                break;
            }
        }
        if (frameNs < 0) {
            std::fprintf(stderr, "report %d was not shown within 1 s\n", i);
            return 1;
        }
        textMicros.push_back(static_cast<double>(textNs) / 1000.0);
        frameMicros.push_back(static_cast<double>(frameNs) / 1000.0);
    }
    std::printf("knob to screen over %d reports (emulator latency 1 ms, one USB interval, included):\n", kReports);
    std::printf("  to the text:  median %.0f us, p99 %.0f us, max %.0f us\n", percentile(textMicros, 0.5),
                percentile(textMicros, 0.99), percentile(textMicros, 1.0));
    if (x) {
        const double median = percentile(frameMicros, 0.5);
        std::printf("  to the frame: median %.0f us, p99 %.0f us, max %.0f us (drawing seen by the X server)\n", median,
                    percentile(frameMicros, 0.99), percentile(frameMicros, 1.0));
        std::printf("GOAL knob to the frame that shows it: median under 2000 us: %.0f us  %s\n", median,
                    median < 2000 ? "met" : "NOT met");
    } else {
        std::printf("GOAL knob to the frame: not measured offscreen (no frames); run with DISPLAY set\n");
    }
    return 0;
}

int threadsOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& l : status.readAll().split('\n'))
        if (l.startsWith("Threads:")) return l.mid(8).trimmed().toInt();
    return 0;
}

std::string line(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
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

const std::string kStatus = R"({"cmd":"status"})";

// One program on its emulator in folders of its own, ended with the exit command.
class RunningPanel {
public:
    RunningPanel(const QString& program, bool onX, bool hidden)
    {
        QProcessEnvironment env = bench::panelEnvironment(runtime_, settings_);
        if (onX) env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{QStringLiteral("--simulate"), QStringLiteral("--lang"), QStringLiteral("zh_CN")};
        if (hidden) args << QStringLiteral("--hidden");
        process_.start(program, args);
        socket_ = runtime_.path() + QStringLiteral("/pavona/control.sock");
    }
    ~RunningPanel()
    {
        (void)sendControlRequest(socket_, QJsonObject{{QStringLiteral("cmd"), QStringLiteral("exit")}}, 2000);
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }
    RunningPanel(const RunningPanel&) = delete;
    RunningPanel& operator=(const RunningPanel&) = delete;

    [[nodiscard]] std::string socket() const { return socket_.toStdString(); }
    [[nodiscard]] qint64 pid() const { return process_.processId(); }
    bool connected(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const auto s = sendControlRequest(socket_, QJsonObject{{QStringLiteral("cmd"), QStringLiteral("status")}}, 500);
            if (s && s->value(QStringLiteral("deviceConnected")).toBool()) return true;
            if (process_.state() == QProcess::NotRunning) return false;
            QThread::msleep(20);
        }
        return false;
    }

private:
    QTemporaryDir runtime_, settings_;
    QProcess process_;
    QString socket_;
};

std::int64_t nowNs()
{
    return bench::XWatch::nowNs();
}

int flood(const QString& program)
{
    RunningPanel panel(program, false, true);
    if (!panel.connected(10000)) {
        std::fprintf(stderr, "the panel did not connect\n");
        return 1;
    }
    QThread::sleep(1);
    const long rssBefore = bench::rssKb(static_cast<pid_t>(panel.pid()));
    const int threadsBefore = threadsOf(panel.pid());

    bench::LineClient flooder, prober;
    if (!flooder.connectTo(panel.socket()) || !prober.connectTo(panel.socket())) return 1;

    constexpr int kPerSecond = 1000;
    constexpr int kSeconds = 10;
    constexpr std::int64_t kFloodNs = std::int64_t{kSeconds} * 1000000000;
    std::vector<double> latencies;
    int within = 0;
    int sent = 0;
    int floodReplies = 0;
    int writtenInFlood = -1;
    // Status every 10 ms on a fixed schedule, whether or not the last one has its answer, so a
    // panel that stops serving shows in every question asked meanwhile.
    constexpr std::int64_t kAskEveryNs = 10000000;
    std::deque<std::int64_t> asked;
    int askedInFlood = 0;
    std::int64_t nextAsk = 0;
    const std::int64_t start = nowNs();
    // After the flood: until every question asked has its answer (at most 60 s).
    for (;;) {
        const std::int64_t now = nowNs() - start;
        const bool flooding = now < kFloodNs;
        if (!flooding && writtenInFlood < 0) writtenInFlood = sent;
        if (!flooding && asked.empty()) break;
        if (now > kFloodNs + 60000000000LL) {
            std::fprintf(stderr, "%zu status requests had no answer 60 s after the flood\n", asked.size());
            return 1;
        }
        // Catch up to the rate: half key reports (monitor up/down), half state reports. What the
        // socket does not take now waits in the client, so the count is of reports written.
        const std::int64_t due = flooding ? now * kPerSecond / 1000000000 : 0;
        while (flooding && sent < due) {
            const QJsonObject r = sent % 2 == 0
                ? QJsonObject{{QStringLiteral("cmd"), QStringLiteral("emulator-key")}, {QStringLiteral("kind"), 12},
                              {QStringLiteral("b"), 1}, {QStringLiteral("p"), (sent / 2) % 2}}
                : QJsonObject{{QStringLiteral("cmd"), QStringLiteral("emulator-report")},
                              {QStringLiteral("report"), stateReport(sent % 16)}};
            flooder.send(line(r));
            ++sent;
        }
        flooder.flush();
        flooder.readAvailable();
        while (flooder.takeLine(nullptr)) ++floodReplies;
        if (flooding && now >= nextAsk) {
            prober.send(kStatus);
            asked.push_back(now);
            ++askedInFlood;
            nextAsk += kAskEveryNs;
        }
        if (prober.readAvailable() > 0) {
            const std::int64_t answered = nowNs() - start;
            std::string reply;
            while (!asked.empty() && prober.takeLine(&reply)) {
                if (reply.find("deviceConnected") == std::string::npos) {
                    std::fprintf(stderr, "status answered: %s\n", reply.c_str());
                    return 1;
                }
                latencies.push_back(static_cast<double>(answered - asked.front()) / 1e6);
                if (answered < kFloodNs) ++within;
                asked.pop_front();
            }
        }
        pollfd fds[2] = {flooder.pollEntry(), prober.pollEntry()};
        (void)::poll(fds, 2, 1);
    }
    QThread::sleep(2);
    const long rssAfter = bench::rssKb(static_cast<pid_t>(panel.pid()));
    const int threadsAfter = threadsOf(panel.pid());

    const double p99 = percentile(latencies, 0.99);
    std::printf("flood: %d of %d reports written in %d s (%d a second asked), %d of their replies read by then\n",
                writtenInFlood, kPerSecond * kSeconds, kSeconds, kPerSecond, floodReplies);
    std::printf("  status asked every 10 ms whatever the answers: %d asked and %d answered within the flood, %zu in "
                "all\n",
                askedInFlood, within, latencies.size());
    std::printf("  status latency of the replies read: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                percentile(latencies, 0.5), p99, percentile(latencies, 1.0));
    std::printf("  memory %ld kB -> %ld kB, threads %d -> %d\n", rssBefore, rssAfter, threadsBefore, threadsAfter);
    std::printf("GOAL flood of 1000 reports/s for 10 s: status p99 < 50 ms (replies read): %.2f ms  %s\n", p99,
                p99 < 50.0 ? "met" : "NOT met");
    return 0;
}

// One operation of the panel with the device, started by a request (or an emulator command),
// measured while it runs.
struct Operation {
    const char* name;
    std::string request;
    int minimumMs;  // the panel does it after the request's reply too (a connect after a plug)
};

struct Measured {
    std::vector<double> statusMs;
    std::vector<double> redrawMs;  // uncovered to drawn; a missing redraw counts as the whole wait
    std::vector<std::string> replies;
};

int busy(const QString& program)
{
    bench::XWatch x;
    if (!x.ok() || !x.hasDamage()) {
        std::fprintf(stderr, "busy needs an X server with DAMAGE in $DISPLAY\n");
        return 1;
    }
    x.watchMaps();
    RunningPanel panel(program, true, false);
    const auto mapped = x.waitForMap(20000);
    if (!mapped || !panel.connected(10000)) {
        std::fprintf(stderr, "the panel did not show or did not connect\n");
        return 1;
    }
    QThread::sleep(2);  // the first page and the one-off work of the start
    const auto g = x.geometryOf(mapped->window);
    if (!g || !x.watchDamage(mapped->window)) return 1;

    bench::LineClient actor, prober;
    if (!actor.connectTo(panel.socket()) || !prober.connectTo(panel.socket())) return 1;
    const auto ask = [](bench::LineClient& c, const std::string& request) {
        c.send(request);
        std::string reply;
        for (int i = 0; i < 5000 && c.readAvailable() == 0; ++i) {
            pollfd p = c.pollEntry();
            (void)::poll(&p, 1, 2);
        }
        (void)c.takeLine(&reply);
        return reply;
    };

    // The factory settings go into the selected preset boxes: a preset to apply afterwards.
    // The first is no operation at all: what a redraw and a status take from an idle panel.
    const std::vector<Operation> operations = {
        {"(idle panel)", kStatus, 300},
        {"connect", R"({"cmd":"emulator-plug"})", 800},
        {"factory reset", R"({"cmd":"click","control":"factory-reset"})", 300},
        {"preset", R"({"cmd":"click","control":"preset-1"})", 300},
        {"key action", R"({"cmd":"emulator-key","kind":12,"b":1,"p":0})", 300},
    };
    constexpr int kRounds = 10;
    constexpr std::int64_t kAskEveryNs = 1000000;  // 1000 questions a second
    std::map<std::string, Measured> results;
    for (int round = 0; round < kRounds; ++round)
        for (const Operation& op : operations) {
            Measured& m = results[op.name];
            if (std::string(op.name) == "connect") {
                (void)ask(actor, R"({"cmd":"emulator-unplug"})");
                for (int i = 0; i < 200; ++i) {
                    if (ask(prober, kStatus).find("\"deviceConnected\":false") != std::string::npos) break;
                    QThread::msleep(10);
                }
            }
            QThread::msleep(100);
            x.cover(g->x + g->width / 4, g->y + g->height / 4, g->width / 2, g->height / 2);
            QThread::msleep(100);  // the panel has drawn what shows under the cover
            (void)x.takeDamage();
            const std::int64_t start = nowNs();
            actor.send(op.request);
            // Uncovered while the operation is under way; the moment moves through its first
            // 100 ms from round to round, so it falls into every part of it (pauses and exchanges).
            const std::int64_t uncoverAt = start + (3 + 10 * std::int64_t{round}) * 1000000;
            std::int64_t uncovered = 0;
            bool redrawn = false;
            bool replied = false;
            // Questions on a fixed schedule, whether or not the last one has its answer: a wait
            // in the panel then shows in every question asked during it, as it would for a user's.
            std::deque<std::int64_t> asked;
            std::int64_t nextAsk = nowNs();
            for (;;) {
                const std::int64_t now = nowNs();
                const bool asking = now - start < std::int64_t{op.minimumMs} * 1000000 || !replied;
                if (!asking && asked.empty() && uncovered != 0 && (redrawn || now - uncovered > 500000000)) break;
                if (now - start > 30000000000LL) {
                    std::fprintf(stderr, "%s: no reply within 30 s\n", op.name);
                    return 1;
                }
                if (!replied && actor.readAvailable() > 0) {
                    std::string reply;
                    (void)actor.takeLine(&reply);
                    m.replies.push_back(reply);
                    replied = true;
                }
                if (uncovered == 0 && now >= uncoverAt) {
                    (void)x.takeDamage();
                    x.uncover();
                    uncovered = nowNs();
                }
                if (uncovered != 0 && !redrawn && x.takeDamage() > 0) {
                    m.redrawMs.push_back(static_cast<double>(nowNs() - uncovered) / 1e6);
                    redrawn = true;
                }
                if (asking && now >= nextAsk) {
                    prober.send(kStatus);
                    asked.push_back(nowNs());
                    nextAsk += kAskEveryNs;
                }
                if (prober.readAvailable() > 0) {
                    const std::int64_t answered = nowNs();
                    while (!asked.empty() && prober.takeLine(nullptr)) {
                        m.statusMs.push_back(static_cast<double>(answered - asked.front()) / 1e6);
                        asked.pop_front();
                    }
                }
                pollfd fds[3] = {actor.pollEntry(), prober.pollEntry(), {x.fd(), POLLIN, 0}};
                (void)::poll(fds, 3, 1);
            }
            // Not drawn by the end: counts as the whole time waited.
            if (!redrawn) m.redrawMs.push_back(static_cast<double>(nowNs() - uncovered) / 1e6);
        }

    std::printf("while the panel works with the device (%d rounds each; status asked every millisecond whatever the\n"
                "answers, each reply read):\n",
                kRounds);
    std::printf("%-14s %7s %9s %9s %9s %12s %12s  %s\n", "", "asked", "p50 ms", "p99 ms", "max ms", "redraw p50",
                "redraw max", "first reply of the request");
    std::vector<double> all;
    std::vector<double> redraws;
    for (const Operation& op : operations) {
        const Measured& m = results[op.name];
        if (&op != &operations.front()) {
            all.insert(all.end(), m.statusMs.begin(), m.statusMs.end());
            redraws.insert(redraws.end(), m.redrawMs.begin(), m.redrawMs.end());
        }
        std::printf("%-14s %7zu %9.2f %9.2f %9.2f %9.1f ms %9.1f ms  %s\n", op.name, m.statusMs.size(),
                    percentile(m.statusMs, 0.5), percentile(m.statusMs, 0.99), percentile(m.statusMs, 1.0),
                    percentile(m.redrawMs, 0.5), percentile(m.redrawMs, 1.0),
                    m.replies.empty() ? "-" : m.replies.front().substr(0, 60).c_str());
    }
    const double p99 = percentile(all, 0.99);
    const double worstRedraw = percentile(redraws, 1.0);
    const double idleRedraw = percentile(results[operations.front().name].redrawMs, 1.0);
    std::printf("GOAL status during connect, preset, factory reset, key action: p99 <= 5 ms: %.2f ms  %s\n", p99,
                p99 <= 5.0 ? "met" : "NOT met");
    // Within one frame at 60 Hz of what the idle panel takes: a window that waits in a device
    // pause (10 to 50 ms each) misses that.
    std::printf("GOAL the window repaints meanwhile (uncovered part drawn within the idle panel's worst %.1f ms + 17 ms): "
                "worst %.1f ms  %s\n",
                idleRedraw, worstRedraw, worstRedraw <= idleRedraw + 17.0 ? "met" : "NOT met");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The knob is measured on X when there is one; the program runs offscreen for the flood.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setCursorFlashTime(0);  // a blinking caret would be a drawing of its own
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString program = args.value(1, QStringLiteral(PAVONA_BIN_DIR "/pavona"));
    if (args.value(0) == QLatin1String("knob")) return knobToScreen();
    if (args.value(0) == QLatin1String("flood")) return flood(program);
    if (args.value(0) == QLatin1String("busy")) return busy(program);
    std::fprintf(stderr, "usage: panel_bench knob | flood [PROGRAM] | busy [PROGRAM]\n");
    return 2;
}
