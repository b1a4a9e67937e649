// The window as a person uses it: the real program on a real X server with a window manager,
// driven by XTest input (xdotool) at the controls' places on the screen, never through the
// socket's act-as-user commands. After every action the window must show what the emulated
// device holds.
#include "ProgramFixture.h"

#include <QRegularExpression>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace pavona::test {
namespace {

// One private X server with a window manager for the whole suite: the panel's window gets a
// frame, focus follows clicks, and input goes through hit-testing as it does on a desktop.
class PrivateDesktop {
public:
    bool start(QString* why)
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                *why = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
                return false;
            }
        }
        // The server picks a free display itself and says which, so tests running side by side
        // never share one.
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (xvfb.waitForStarted(5000)) {
            QByteArray number;
            while (!number.contains('\n') && xvfb.waitForReadyRead(10000)) number += xvfb.readAllStandardOutput();
            if (number.contains('\n')) {
                display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
                QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
                e.insert(QStringLiteral("DISPLAY"), display);
                wm.setProcessEnvironment(e);
                // The manager has taken the screen over once it answers for the desktop. A
                // loaded machine (a whole suite side by side) may take seconds to get there; one
                // that never does is started again (in place of any half-started one) before the
                // tests go on. A window the manager never frames fails them with its own message.
                for (int attempt = 0; attempt < 3 && !managerRuns(); ++attempt) {
                    if (wm.state() != QProcess::NotRunning) {
                        wm.kill();
                        wm.waitForFinished(3000);
                    }
                    wm.setStandardOutputFile(QProcess::nullDevice());
                    // The manager's own words, for a test that finds no frame round its window.
                    wm.setStandardErrorFile(wmLog.filePath(QStringLiteral("openbox.log")), QIODevice::Append);
                    wm.start(QStringLiteral("openbox"), attempt == 0 ? QStringList() : QStringList{QStringLiteral("--replace")});
                    if (!wm.waitForStarted(5000)) continue;
                    QElapsedTimer waited;
                    waited.start();
                    while (waited.elapsed() < 10000 && wm.state() == QProcess::Running && !managerRuns()) QThread::msleep(50);
                }
                return true;
            }
        }
        *why = QStringLiteral("no X server could be started");
        return false;
    }
    // openbox sets the desktop count once it manages the screen.
    bool managerRuns() const
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")});
        return p.waitForFinished(5000) && p.exitCode() == 0 && p.readAllStandardOutput().trimmed().toInt() > 0;
    }
    // What a failed test says about the manager.
    QString managerState() const
    {
        QFile log(wmLog.filePath(QStringLiteral("openbox.log")));
        const QString said = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(600)).trimmed() : QString();
        return QStringLiteral("openbox %1, %2; its log: %3")
            .arg(wm.state() == QProcess::Running ? QStringLiteral("running") : QStringLiteral("not running"),
                 managerRuns() ? QStringLiteral("manages the screen") : QStringLiteral("does not manage the screen"),
                 said.isEmpty() ? QStringLiteral("(empty)") : said);
    }
    void stop()
    {
        for (QProcess* p : {&wm, &xvfb}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    QString display;
    QTemporaryDir wmLog;
    QProcess xvfb;
    QProcess wm;
};

// What a control shows, decoded from the device's block as the user reads the panel.
struct DeviceView {
    std::map<QString, int> values;
    std::map<QString, bool> checks;
    int micMode = 0;
    int workMode = 0;
};

DeviceView decode(const QString& hex)
{
    const QByteArray b = QByteArray::fromHex(hex.toLatin1());
    DeviceView v;
    if (b.size() != 8) return v;
    const auto at = [&b](int i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
    v.values = {{QStringLiteral("monitor-volume"), at(4) & 15},
                {QStringLiteral("music-volume"), at(7) & 15},
                {QStringLiteral("record-volume"), at(5) & 15},
                {QStringLiteral("effect-type"), (at(3) & 15) + 1},
                {QStringLiteral("effect-volume"), at(6) & 15},
                {QStringLiteral("ducking-threshold"), ((at(6) >> 4) & 7) + 1},
                {QStringLiteral("ducking-speed"), ((at(5) >> 4) & 7) + 1},
                {QStringLiteral("ducking-level"), ((at(7) >> 4) & 7) + 1}};
    // A cleared "on" bit is a ticked mute; a set mix bit is a ticked mix.
    v.checks = {{QStringLiteral("ducking-off"), (at(1) & 0x80) == 0}, {QStringLiteral("stereo-mix"), (at(2) & 0x80) != 0},
                {QStringLiteral("mic-mute"), (at(3) & 0x80) == 0},   {QStringLiteral("monitor-mute"), (at(4) & 0x80) == 0},
                {QStringLiteral("record-mute"), (at(5) & 0x80) == 0}, {QStringLiteral("music-mute"), (at(7) & 0x80) == 0}};
    v.micMode = static_cast<int>((at(3) >> 4) & 3);
    v.workMode = static_cast<int>((at(4) >> 4) & 7);
    return v;
}

const char* const kModeRadios[] = {"music-mode", "chat-mode", "singing-mode"};

// Where the window and the device disagree, in words; empty when they agree.
QString disagreement(const QJsonObject& panel, const QJsonObject& device)
{
    const QJsonObject controls = panel.value(QStringLiteral("controls")).toObject();
    const DeviceView d = decode(device.value(QStringLiteral("block")).toString());
    QStringList out;
    for (const auto& [name, value] : d.values) {
        const int shown = controls.value(name).toObject().value(QStringLiteral("value")).toInt(-1);
        if (shown != value) out << QStringLiteral("%1 shows %2, device %3").arg(name).arg(shown).arg(value);
    }
    for (const auto& [name, checked] : d.checks) {
        const bool shown = controls.value(name).toObject().value(QStringLiteral("checked")).toBool();
        if (shown != checked) out << QStringLiteral("%1 ticked %2, device %3").arg(name).arg(shown).arg(checked);
    }
    const int list = controls.value(QStringLiteral("mic-mode")).toObject().value(QStringLiteral("index")).toInt(-1);
    if (list != d.micMode) out << QStringLiteral("mic-mode shows %1, device %2").arg(list).arg(d.micMode);
    // With the microphone passed straight through the panel shows the singing mode whatever the
    // device's field holds.
    const int mode = d.micMode == 2 ? 2 : d.workMode;
    for (int m = 0; m < 3; ++m) {
        const bool shown = controls.value(QString::fromLatin1(kModeRadios[m])).toObject().value(QStringLiteral("checked")).toBool();
        if (shown != (m == mode)) out << QStringLiteral("%1 checked %2, device mode %3").arg(QString::fromLatin1(kModeRadios[m])).arg(shown).arg(mode);
    }
    return out.join(QStringLiteral("; "));
}

class RealInput : public ProgramFixture, public testing::WithParamInterface<const char*> {
protected:
    static void SetUpTestSuite()
    {
        desktop = new PrivateDesktop;
        if (!desktop->start(&whyNot)) {
            desktop->stop();
            delete desktop;
            desktop = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        if (desktop == nullptr) return;
        desktop->stop();
        delete desktop;
        desktop = nullptr;
    }

    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (desktop == nullptr) {
            // CI installs every tool; a missing one there is a broken set-up, not a reason to skip.
            if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << whyNot.toStdString();
            GTEST_SKIP() << whyNot.toStdString();
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), desktop->display);
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --disable-dev-shm-usage"));
        panelProcess = &start({QStringLiteral("--simulate"), QStringLiteral("--lang"), QString::fromLatin1(GetParam())});
        ASSERT_TRUE(waitFor([this] {
            const QJsonObject s = statusOf(*panelProcess);
            return s.value(QStringLiteral("deviceConnected")).toBool() && s.value(QStringLiteral("visible")).toBool();
        })) << "the panel did not come up connected";
        // The window manager maps and focuses the window on its own time.
        ASSERT_TRUE(waitFor([this] { return layout().value(QStringLiteral("window")).toObject().value(QStringLiteral("y")).toInt() > 0; },
                            20000))
            << "the window manager did not frame the window: "
            << QJsonDocument(layout().value(QStringLiteral("window")).toObject()).toJson(QJsonDocument::Compact).toStdString()
            << "; " << desktop->managerState().toStdString();
        clickAt(statusLine());
    }

    void TearDown() override
    {
        if (desktop != nullptr && panelProcess != nullptr) (void)request("exit");
        ProgramFixture::TearDown();
    }

    static bool waitFor(const std::function<bool()>& done, int ms = 8000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            QThread::msleep(30);
        }
        return true;
    }

    void xdotool(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), desktop->display);
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << args.join(QLatin1Char(' ')).toStdString();
    }

    QJsonObject layout() { return request("layout").value_or(QJsonObject{}); }
    QJsonObject control(const QString& name)
    {
        return layout().value(QStringLiteral("controls")).toObject().value(name).toObject();
    }
    QJsonObject statusLine() { return control(QStringLiteral("status-line")); }
    QJsonObject panel() { return request("panel").value_or(QJsonObject{}); }
    QJsonObject device() { return request("emulator-state").value_or(QJsonObject{}); }

    static QPoint centre(const QJsonObject& r)
    {
        return {r.value(QStringLiteral("x")).toInt() + r.value(QStringLiteral("width")).toInt() / 2,
                r.value(QStringLiteral("y")).toInt() + r.value(QStringLiteral("height")).toInt() / 2};
    }
    void moveTo(QPoint p)
    {
        // --sync waits for the pointer to move, which it never does when it is there already.
        if (pointer() == p) return;
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()), QString::number(p.y())});
    }
    QPoint pointer()
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), desktop->display);
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
        if (!p.waitForFinished(10000)) return {-1, -1};
        QPoint at{-1, -1};
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            if (line.startsWith("X=")) at.setX(line.mid(2).toInt());
            if (line.startsWith("Y=")) at.setY(line.mid(2).toInt());
        }
        return at;
    }
    void clickAt(const QJsonObject& rect, int button = 1) { clickAtPoint(centre(rect), button); }
    void clickAtPoint(QPoint p, int button = 1)
    {
        moveTo(p);
        xdotool({QStringLiteral("click"), QString::number(button)});
    }
    void key(const QString& name) { xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), name}); }
    void type(const QString& text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }

    int value(const QString& name)
    {
        return panel().value(QStringLiteral("controls")).toObject().value(name).toObject().value(QStringLiteral("value")).toInt(-1);
    }
    bool checked(const QString& name)
    {
        return panel().value(QStringLiteral("controls")).toObject().value(name).toObject().value(QStringLiteral("checked")).toBool();
    }
    int deviceValue(const QString& name) { return decode(device().value(QStringLiteral("block")).toString()).values[name]; }

    // The action had its effect (`done`), and then the window and the device agree.
    void expectSettled(const std::function<bool()>& done, const QString& what)
    {
        EXPECT_TRUE(waitFor(done)) << what.toStdString() << ": no effect";
        QString last;
        // The device may have taken the change while the panel still waits out the exchange's
        // pauses; the next click is made once the panel is free again, as a person would see.
        const bool agree = waitFor([&] {
            const QJsonObject p = panel();
            last = p.value(QStringLiteral("busy")).toBool(true) ? QStringLiteral("the panel is still busy")
                                                                 : disagreement(p, device());
            return last.isEmpty();
        }, 3000);
        EXPECT_TRUE(agree) << what.toStdString() << ": " << last.toStdString();
    }

    // Puts a value box at `v` by typing, the way the rest of the tests then start from.
    void typeInto(const QString& name, const QString& text, const QString& finishKey)
    {
        clickAt(control(name));
        key(QStringLiteral("ctrl+a"));
        type(text);
        key(finishKey);
    }

    static PrivateDesktop* desktop;
    static QString whyNot;
    QProcess* panelProcess = nullptr;
};

PrivateDesktop* RealInput::desktop = nullptr;
QString RealInput::whyNot;

TEST_P(RealInput, EveryButtonAndBoxTakesAMouseClick)
{
    // Presets and the factory reset sit in the top row, under where the status line once lay.
    for (int n : {2, 3, 4, 1}) {
        const QString name = QStringLiteral("preset-%1").arg(n);
        clickAt(control(name));
        expectSettled([&] { return checked(name); }, name);
        for (int other = 1; other <= 4; ++other)
            if (other != n) {
                EXPECT_FALSE(checked(QStringLiteral("preset-%1").arg(other))) << n << " " << other;
            }
    }
    typeInto(QStringLiteral("monitor-volume"), QStringLiteral("5"), QStringLiteral("Return"));
    expectSettled([&] { return deviceValue(QStringLiteral("monitor-volume")) == 5; }, QStringLiteral("typed 5"));
    clickAt(control(QStringLiteral("factory-reset")));
    expectSettled([&] { return deviceValue(QStringLiteral("monitor-volume")) == 13; }, QStringLiteral("factory reset"));

    for (const char* box : {"monitor-mute", "mic-mute", "music-mute", "record-mute", "ducking-off", "stereo-mix"}) {
        const QString name = QString::fromLatin1(box);
        const bool before = checked(name);
        clickAt(control(name));
        expectSettled([&] { return checked(name) != before; }, name);
    }
    // The stereo-mix caption, not only its box, takes the click.
    {
        const QJsonObject mix = control(QStringLiteral("stereo-mix"));
        const bool before = checked(QStringLiteral("stereo-mix"));
        clickAtPoint({mix.value(QStringLiteral("x")).toInt() + mix.value(QStringLiteral("width")).toInt() * 3 / 4,
                      centre(mix).y()});
        expectSettled([&] { return checked(QStringLiteral("stereo-mix")) != before; }, QStringLiteral("stereo-mix caption"));
    }
    for (const char* radio : {"music-mode", "chat-mode", "singing-mode"}) {
        const QString name = QString::fromLatin1(radio);
        clickAt(control(name));
        expectSettled([&] { return checked(name); }, name);
    }

    // Each arrow steps its box by one.
    for (const char* box : {"monitor-volume", "music-volume", "record-volume", "effect-type", "effect-volume",
                            "ducking-threshold", "ducking-speed", "ducking-level"}) {
        const QString name = QString::fromLatin1(box);
        const QJsonObject c = control(name);
        const int start = value(name);
        const bool atTop = start == (name == QLatin1String("effect-type") ? 16 : name.startsWith(QLatin1String("ducking")) ? 8 : 15);
        const QString first = atTop ? QStringLiteral("down") : QStringLiteral("up");
        clickAt(c.value(first).toObject());
        const int moved = atTop ? start - 1 : start + 1;
        expectSettled([&] { return value(name) == moved; }, name + QLatin1Char(' ') + first);
        clickAt(c.value(atTop ? QStringLiteral("up") : QStringLiteral("down")).toObject());
        expectSettled([&] { return value(name) == start; }, name + QStringLiteral(" back"));
    }

    // The microphone-mode list opens on a click and takes its choice from the keyboard.
    clickAt(control(QStringLiteral("mic-mode")));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    expectSettled([&] { return panel().value(QStringLiteral("controls")).toObject().value(QStringLiteral("mic-mode")).toObject().value(QStringLiteral("index")).toInt() == 1; },
                  QStringLiteral("mic-mode"));

    // The record button opens the recorder (its caption then points back).
    const QJsonObject record = control(QStringLiteral("record"));
    clickAt(record);
    QJsonObject ask;
    ask.insert(QStringLiteral("cmd"), QStringLiteral("recorder"));
    ask.insert(QStringLiteral("action"), QStringLiteral("status"));
    const auto recorderOpen = [&] {
        return request(ask).value_or(QJsonObject{}).value(QStringLiteral("windowOpen")).toBool();
    };
    EXPECT_TRUE(waitFor(recorderOpen)) << "the record button took no click";
}

TEST_P(RealInput, TypedValuesReachTheDeviceWithEnterAndWithTab)
{
    struct Case {
        const char* box;
        const char* typed;
        int expected;
    };
    // Out of range is clamped; what the device took is what the box shows.
    const Case cases[] = {
        {"monitor-volume", "7", 7},   {"music-volume", "999", 15}, {"record-volume", "0", 0},
        {"effect-type", "0", 1},      {"effect-volume", "4", 4},   {"ducking-threshold", "16", 8},
        {"ducking-speed", "2", 2},    {"ducking-level", "5", 5},
    };
    for (const char* finish : {"Return", "Tab"}) {
        for (const Case& c : cases) {
            const QString name = QString::fromLatin1(c.box);
            typeInto(name, QString::fromLatin1(c.typed), QString::fromLatin1(finish));
            expectSettled([&] { return value(name) == c.expected && deviceValue(name) == c.expected; },
                          QStringLiteral("%1 typed %2 with %3").arg(name, QString::fromLatin1(c.typed), QString::fromLatin1(finish)));
        }
        // Next round from other values, so nothing is already what is typed.
        typeInto(QStringLiteral("monitor-volume"), QStringLiteral("3"), QStringLiteral("Return"));
        typeInto(QStringLiteral("music-volume"), QStringLiteral("3"), QStringLiteral("Return"));
        typeInto(QStringLiteral("effect-type"), QStringLiteral("3"), QStringLiteral("Return"));
        typeInto(QStringLiteral("ducking-threshold"), QStringLiteral("3"), QStringLiteral("Return"));
        typeInto(QStringLiteral("record-volume"), QStringLiteral("3"), QStringLiteral("Return"));
        typeInto(QStringLiteral("effect-volume"), QStringLiteral("3"), QStringLiteral("Return"));
        typeInto(QStringLiteral("ducking-speed"), QStringLiteral("3"), QStringLiteral("Return"));
        typeInto(QStringLiteral("ducking-level"), QStringLiteral("3"), QStringLiteral("Return"));
        expectSettled([&] { return deviceValue(QStringLiteral("ducking-level")) == 3; }, QStringLiteral("reset to 3"));
    }
    // An emptied box gets the device's value back.
    const int before = deviceValue(QStringLiteral("monitor-volume"));
    typeInto(QStringLiteral("monitor-volume"), QStringLiteral(""), QStringLiteral("BackSpace"));
    key(QStringLiteral("Return"));
    expectSettled([&] { return value(QStringLiteral("monitor-volume")) == before; }, QStringLiteral("emptied box"));
}

TEST_P(RealInput, KeyboardAndWheelStepAFocusedValueBox)
{
    const QString name = QStringLiteral("monitor-volume");
    typeInto(name, QStringLiteral("6"), QStringLiteral("Return"));
    expectSettled([&] { return deviceValue(name) == 6; }, QStringLiteral("typed 6"));
    const struct {
        const char* key;
        int expected;
    } keys[] = {{"Up", 7}, {"Up", 8}, {"Down", 7}, {"Prior", 8}, {"Next", 7}};
    for (const auto& k : keys) {
        key(QString::fromLatin1(k.key));
        expectSettled([&] { return value(name) == k.expected && deviceValue(name) == k.expected; },
                      QString::fromLatin1(k.key));
    }
    // The wheel over the box itself, not only over its arrows.
    moveTo(centre(control(name)));
    xdotool({QStringLiteral("click"), QStringLiteral("4")});
    expectSettled([&] { return deviceValue(name) == 8; }, QStringLiteral("wheel up"));
    xdotool({QStringLiteral("click"), QStringLiteral("5")});
    expectSettled([&] { return deviceValue(name) == 7; }, QStringLiteral("wheel down"));

    // A refused step leaves the device's value in the box, not what was typed.
    clickAt(control(name));
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("99"));
    clickAt(control(name).value(QStringLiteral("up")).toObject());
    expectSettled([&] { return value(name) == 15 && deviceValue(name) == 15; }, QStringLiteral("typed 99, then up"));
}

TEST_P(RealInput, TabWalksThePanelTopToBottom)
{
    // From the window's first control, as the keyboard finds them.
    QStringList expected = {QStringLiteral("sing-contest"), QStringLiteral("stereo-mix"), QStringLiteral("preset-1"),
                            QStringLiteral("preset-2"),     QStringLiteral("preset-3"),   QStringLiteral("preset-4"),
                            QStringLiteral("factory-reset"), QStringLiteral("record")};
    if (QLatin1String(GetParam()) == QLatin1String("zh_CN")) expected << QStringLiteral("vote");
    expected << QStringLiteral("help") << QStringLiteral("music-mode") << QStringLiteral("chat-mode")
             << QStringLiteral("singing-mode") << QStringLiteral("monitor-mute") << QStringLiteral("mic-mute")
             << QStringLiteral("music-mute") << QStringLiteral("record-mute") << QStringLiteral("ducking-off")
             << QStringLiteral("monitor-volume") << QStringLiteral("music-volume") << QStringLiteral("record-volume")
             << QStringLiteral("effect-type") << QStringLiteral("effect-volume") << QStringLiteral("mic-mode")
             << QStringLiteral("ducking-threshold") << QStringLiteral("ducking-speed") << QStringLiteral("ducking-level");
    // A click on the sing-contest button would open its window; Shift+Tab from the second stop
    // lands on it instead.
    clickAt(control(QStringLiteral("monitor-volume")));
    QString focus;
    for (int i = 0; i < 40 && focus != QLatin1String("sing-contest"); ++i) {
        key(QStringLiteral("shift+Tab"));
        waitFor([&] { focus = layout().value(QStringLiteral("focus")).toString(); return !focus.isEmpty(); }, 1000);
    }
    ASSERT_EQ(focus.toStdString(), "sing-contest");
    QStringList walked{focus};
    for (int i = 1; i < expected.size(); ++i) {
        const QString before = focus;
        key(QStringLiteral("Tab"));
        waitFor([&] { focus = layout().value(QStringLiteral("focus")).toString(); return focus != before; }, 2000);
        walked << focus;
    }
    EXPECT_EQ(walked.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
}

TEST_P(RealInput, TheStatusLineCoversNoControl)
{
    const QJsonObject controls = layout().value(QStringLiteral("controls")).toObject();
    const QJsonObject line = controls.value(QStringLiteral("status-line")).toObject();
    const QRect band(line.value(QStringLiteral("x")).toInt(), line.value(QStringLiteral("y")).toInt(),
                     line.value(QStringLiteral("width")).toInt(), line.value(QStringLiteral("height")).toInt());
    ASSERT_FALSE(band.isEmpty());
    for (auto it = controls.begin(); it != controls.end(); ++it) {
        if (it.key() == QLatin1String("status-line")) continue;
        const QJsonObject c = it.value().toObject();
        if (!c.value(QStringLiteral("visible")).toBool()) continue;
        const QRect r(c.value(QStringLiteral("x")).toInt(), c.value(QStringLiteral("y")).toInt(),
                      c.value(QStringLiteral("width")).toInt(), c.value(QStringLiteral("height")).toInt());
        EXPECT_FALSE(band.intersects(r)) << it.key().toStdString();
    }
}

// Docks and task bars match a window to its menu entry by the entry's StartupWMClass.
TEST_P(RealInput, TheWindowsClassIsTheMenuEntrysStartupWMClass)
{
    QFile entry(QStringLiteral(PAVONA_SOURCE_DIR "/packaging/org.pavona.Pavona.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QString wmClass;
    for (const QByteArray& line : entry.readAll().split('\n'))
        if (line.startsWith("StartupWMClass=")) wmClass = QString::fromUtf8(line.mid(15)).trimmed();
    ASSERT_FALSE(wmClass.isEmpty()) << "the menu entry names no StartupWMClass";
    QProcess search;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DISPLAY"), desktop->display);
    search.setProcessEnvironment(e);
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                  QLatin1Char('^') + QRegularExpression::escape(wmClass) + QLatin1Char('$')});
    ASSERT_TRUE(search.waitForFinished(10000));
    EXPECT_EQ(search.exitCode(), 0) << "no shown window of class " << wmClass.toStdString();
    EXPECT_FALSE(search.readAllStandardOutput().trimmed().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(States, RealInput, testing::Values("zh_CN", "zh_TW", "en_US"));

}  // namespace
}  // namespace pavona::test
