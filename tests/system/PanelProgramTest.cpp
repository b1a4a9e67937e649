/*
 * Starts the real program hidden on its emulator and sends it requests that act either on the
 * panel's controls or on the emulated device. The results are then compared in up to three places:
 * the panel's JSON, the emulator's eight-byte block and the preset files on disk. What happens on
 * the device reaches the panel a little later, so the tests poll for it; what a click or a step
 * does is read right after its reply. Within a test each expected block builds on the steps before
 * it, so their order matters.
 */
#include "ProgramFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <functional>

namespace pavona {
namespace {

// The real program on its emulator, driven through the control socket as a script would.
class PanelProgram : public test::ProgramFixture {
protected:
    // Simplified Chinese: the state in which every change is saved in the active preset.
    QProcess& startPanel()
    {
        QProcess& p = start({QStringLiteral("--simulate"), QStringLiteral("--hidden"), QStringLiteral("--lang"),
                             QStringLiteral("zh_CN")});
        // Nothing may be sent before this holds: controls are disabled without a device, and a
        // click on one is refused.
        EXPECT_TRUE(waitFor(p, [](const QJsonObject& panel) { return panel.value(QStringLiteral("connected")).toBool(); }))
            << "the panel did not connect to its emulator";
        return p;
    }

    // A missing reply is noted as a failure and becomes an empty object, in which "ok" reads as
    // false, so callers can index the result without a check of their own.
    QJsonObject send(const QJsonObject& r)
    {
        const auto reply = request(r);
        EXPECT_TRUE(reply.has_value()) << QJsonDocument(r).toJson().constData();
        return reply.value_or(QJsonObject{});
    }

    // Polls the panel until the condition holds; the bound only ends a hung test.
    bool waitFor(const QProcess& p, const std::function<bool(const QJsonObject&)>& condition)
    {
        // The pauses alone make five seconds. A program that has ended stops the wait at once, and
        // a request without an answer counts as "not yet".
        for (int i = 0; i < 200; ++i) {
            if (p.state() == QProcess::NotRunning) return false;
            if (const auto panel = request("panel", 500); panel && condition(*panel)) return true;
            QThread::msleep(25);
        }
        return false;
    }

    // A missing control or value gives -1, which cannot be taken for a volume of 0.
    static int valueOf(const QJsonObject& panel, const char* control)
    {
        return panel[QStringLiteral("controls")][QLatin1String(control)][QStringLiteral("value")].toInt(-1);
    }
    // A missing control reads as unchecked, so only a true result proves that the control is
    // there.
    static bool checked(const QJsonObject& panel, const char* control)
    {
        return panel[QStringLiteral("controls")][QLatin1String(control)][QStringLiteral("checked")].toBool();
    }

    // The device's side of the state, as 16 lower-case hex digits; it can differ from what the
    // panel shows.
    QString emulatorBlock() { return send({{QStringLiteral("cmd"), QStringLiteral("emulator-state")}})[QStringLiteral("block")].toString(); }

    // Reads the file itself instead of asking the program, so it shows what has really been saved.
    // A missing file or key gives an empty string.
    QString presetVoice(int preset) const
    {
        QFile f(settings.filePath(QStringLiteral("UserConfig_%1.ini").arg(preset)));
        if (!f.open(QIODevice::ReadOnly)) return {};
        // The first matching line counts. The key with its equals sign is 15 characters long, and
        // trimmed() takes off a carriage return left by the split.
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("settingToVoice=")) return QString::fromLatin1(line.mid(15).trimmed());
        return {};
    }
};

TEST_F(PanelProgram, TheDevicesKnobsAndKeysShowInThePanel)
{
    QProcess& p = startPanel();
    // The emulator starts with its factory block: volumes 13.
    ASSERT_TRUE(send({{QStringLiteral("cmd"), QStringLiteral("emulator-knob")}, {QStringLiteral("knob"), QStringLiteral("music-volume")},
                      {QStringLiteral("value"), 3}})[QStringLiteral("ok")].toBool());
    // The panel hears of the knob only from the device, hence the poll.
    EXPECT_TRUE(waitFor(p, [](const QJsonObject& panel) { return valueOf(panel, "music-volume") == 3; }));

    // Kind 12, b = 1, p = 0: the monitor volume key, one up.
    ASSERT_TRUE(send({{QStringLiteral("cmd"), QStringLiteral("emulator-key")}, {QStringLiteral("kind"), 12},
                      {QStringLiteral("b"), 1}, {QStringLiteral("p"), 0}})[QStringLiteral("ok")].toBool());
    EXPECT_TRUE(waitFor(p, [](const QJsonObject& panel) { return valueOf(panel, "monitor-volume") == 14; }));

    // The device's block is now 00 00 C0 80 AE BD 28 F3. A report with a wrong check byte (music
    // volume 9), which the panel ignores, then one with B3 bit 7 cleared: the microphone muted.
    auto report = [this](const char* hex) {
        return send({{QStringLiteral("cmd"), QStringLiteral("emulator-report")},
                     {QStringLiteral("report"), QLatin1String(hex)}})[QStringLiteral("ok")].toBool();
    };
    ASSERT_TRUE(report("0042000000000000c080aebd28f9f200"));
    ASSERT_TRUE(report("0042000000000000c000aebd28f37700"));
    // The reports are handled in order, so once the mute shows, the bad one before it has been
    // dealt with too. Only then does a music volume of 3 prove that its 9 was ignored.
    EXPECT_TRUE(waitFor(p, [](const QJsonObject& panel) { return checked(panel, "mic-mute"); }));
    const QJsonObject panel = *request("panel");
    EXPECT_EQ(valueOf(panel, "music-volume"), 3);
    EXPECT_EQ(valueOf(panel, "monitor-volume"), 14);
    // The knob and the key did change the device: against the factory block, B7 went from FD to F3
    // (13 to 3) and B4 from AD to AE (13 to 14).
    EXPECT_EQ(emulatorBlock(), QStringLiteral("0000c080aebd28f3")) << "a report changes only the panel";
}

TEST_F(PanelProgram, AStepReachesTheDeviceAndTheActivePreset)
{
    startPanel();
    // Factory block 00 00 80 80 AD BD 2D FD; the read-back puts preset 1's effect volume for
    // effect 1 (8, from C869ACCECD8A67BA) into B6.
    const QJsonObject reply = send({{QStringLiteral("cmd"), QStringLiteral("step")},
                                    {QStringLiteral("control"), QStringLiteral("monitor-volume")},
                                    {QStringLiteral("direction"), QStringLiteral("down")}});
    ASSERT_TRUE(reply[QStringLiteral("ok")].toBool()) << reply[QStringLiteral("error")].toString().toStdString();
    // One down from the factory's 13. The same step is then looked up on the device and in the
    // file: B4 goes from AD to AC in both.
    EXPECT_EQ(valueOf(*request("panel"), "monitor-volume"), 12);
    EXPECT_EQ(emulatorBlock(), QStringLiteral("0000c080acbd28fd"));
    // Preset 1 is the active one here, and the saved block equals the device's byte for byte.
    EXPECT_EQ(presetVoice(1), QStringLiteral("0000c080acbd28fd"));

    const QJsonObject mute = send({{QStringLiteral("cmd"), QStringLiteral("click")},
                                   {QStringLiteral("control"), QStringLiteral("music-mute")}});
    ASSERT_TRUE(mute[QStringLiteral("ok")].toBool());
    // Muting clears bit 7 of B7, FD to 7D; the volume in the lower bits is kept for the unmuting.
    EXPECT_EQ(emulatorBlock(), QStringLiteral("0000c080acbd287d"));

    // The level is already 8, so the step is refused with its reason instead of being accepted
    // without effect.
    const QJsonObject refused = send({{QStringLiteral("cmd"), QStringLiteral("step")},
                                      {QStringLiteral("control"), QStringLiteral("ducking-level")},
                                      {QStringLiteral("direction"), QStringLiteral("up")}});
    EXPECT_FALSE(refused[QStringLiteral("ok")].toBool());
    EXPECT_EQ(refused[QStringLiteral("error")].toString(), QStringLiteral("ducking-level cannot go up from 8"));
}

TEST_F(PanelProgram, UnplugAndPlugBringThePanelBackInStep)
{
    QProcess& p = startPanel();
    ASSERT_TRUE(send({{QStringLiteral("cmd"), QStringLiteral("emulator-unplug")}})[QStringLiteral("ok")].toBool());
    // Both are asked of the same answer: the panel must be disconnected and have its controls
    // disabled at one moment.
    EXPECT_TRUE(waitFor(p, [](const QJsonObject& panel) {
        return !panel[QStringLiteral("connected")].toBool() &&
               !panel[QStringLiteral("controls")][QStringLiteral("monitor-volume")][QStringLiteral("enabled")].toBool();
    }));
    const QJsonObject status = *request("status");
    EXPECT_FALSE(status[QStringLiteral("deviceOpen")].toBool());
    EXPECT_EQ(status[QStringLiteral("statusLine")].toString(), QStringLiteral("未检测到设备：请插入声卡"));
    // A click on a disabled control is refused.
    const QJsonObject disabled = send({{QStringLiteral("cmd"), QStringLiteral("click")},
                                       {QStringLiteral("control"), QStringLiteral("stereo-mix")}});
    EXPECT_FALSE(disabled[QStringLiteral("ok")].toBool());

    // Turned while unplugged: the device changes, the panel cannot know.
    send({{QStringLiteral("cmd"), QStringLiteral("emulator-knob")}, {QStringLiteral("knob"), QStringLiteral("record-volume")},
          {QStringLiteral("value"), 4}});
    ASSERT_TRUE(send({{QStringLiteral("cmd"), QStringLiteral("emulator-plug")}})[QStringLiteral("ok")].toBool());
    // The 4 was never reported while the device was away, so it can only come from reading the
    // device again after the plug.
    EXPECT_TRUE(waitFor(p, [](const QJsonObject& panel) {
        return panel[QStringLiteral("connected")].toBool() && valueOf(panel, "record-volume") == 4;
    }));
    EXPECT_EQ(request("status")->value(QStringLiteral("statusLine")).toString(), QStringLiteral("设备已连接"));
}

TEST_F(PanelProgram, PresetsAndTheFactoryResetPersistAcrossRestarts)
{
    QProcess& first = startPanel();
    auto click = [this](const char* control) {
        return send({{QStringLiteral("cmd"), QStringLiteral("click")}, {QStringLiteral("control"), QLatin1String(control)}});
    };
    // Preset 2 has no voice block yet: its box is pushed in, nothing else happens.
    const QJsonObject empty = click("preset-2");
    EXPECT_FALSE(empty[QStringLiteral("ok")].toBool());
    // The refusal covers only the sending. The box stays pushed in, which makes preset 2 the
    // target of the saves that follow.
    EXPECT_EQ(empty[QStringLiteral("error")].toString(), QStringLiteral("preset-2 holds no valid settings; nothing was sent"));
    // The factory reset saves its block in the pushed-in preset, 2.
    ASSERT_TRUE(click("factory-reset")[QStringLiteral("ok")].toBool());
    // The factory block, now in the file that had no voice block a moment ago.
    EXPECT_EQ(presetVoice(2), QStringLiteral("00008080adbd2dfd"));
    ASSERT_TRUE(click("music-mode")[QStringLiteral("ok")].toBool());
    // Against the factory block B2 goes from 80 to C0 and B4 from AD to 8D. The change is saved
    // without a separate step.
    EXPECT_EQ(presetVoice(2), QStringLiteral("0000c0808dbd2dfd"));
    ASSERT_TRUE(click("preset-1")[QStringLiteral("ok")].toBool());
    // The same click that was refused at first is accepted now that the preset holds a block.
    ASSERT_TRUE(click("preset-2")[QStringLiteral("ok")].toBool());
    QJsonObject panel = *request("panel");
    EXPECT_TRUE(checked(panel, "preset-2"));
    EXPECT_FALSE(checked(panel, "preset-1"));
    EXPECT_TRUE(checked(panel, "music-mode"));

    // The first copy has to be gone before the second starts, so that the second learns the active
    // preset from what is stored and not from a running program.
    ASSERT_TRUE(request("exit"));
    ASSERT_TRUE(first.waitForFinished(15000));
    QProcess& second = startPanel();
    // Exactly one of the two may be checked: a copy that fell back to preset 1 would fail here.
    EXPECT_TRUE(waitFor(second, [](const QJsonObject& p) { return checked(p, "preset-2") && !checked(p, "preset-1"); }));
}

}  // namespace
}  // namespace pavona
