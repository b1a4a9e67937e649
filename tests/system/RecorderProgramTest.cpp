// The recorder inside the real program on its emulator, driven by the control command, against a
// sound server of the test's own.

#include "PrivatePulseServer.h"
#include "ProgramFixture.h"
#include "SoundFileCheck.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

namespace pavona {
namespace {

using test::PrivatePulseServer;

// Hertz of the test tone: the source is loaded with it, and the decoded file is searched for it.
constexpr int kSine = 1000;

// Each test gets its own sound server and music folder, both put into the environment before the
// program is started. The tests then steer the program by control commands alone and judge it by
// the replies and by the file it leaves.
class RecorderProgram : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // A skip in the set-up also keeps the test body from running, so a machine without these
        // tools reports a skip and not a failure.
        if (PrivatePulseServer::daemonBinary().isEmpty() || PrivatePulseServer::pactlBinary().isEmpty())
            GTEST_SKIP() << "pulseaudio or pactl is not installed (scripts/install-deps.sh installs both)";
        QString why;
        // The server starts with no sink and one source that does not belong to the device. It is
        // the wrong choice the program has to pass over.
        ASSERT_TRUE(pulse.start({}, {{QStringLiteral("webcam"), QStringLiteral("Webcam Mic")}}, why)) << why.toStdString();
        // The result is the module's index, negative when loading failed.
        ASSERT_GE(pulse.loadSineSource({QStringLiteral("qoz_in"), QStringLiteral("QOZ R71 Mic")}, kSine), 0);
        ASSERT_TRUE(music.isValid());
        // libpulse reads this variable to find its server, so the program reaches the private one
        // and not the desktop's.
        env.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
        env.insert(QStringLiteral("XDG_MUSIC_DIR"), music.path());
    }

    // Sends one recorder action and returns the reply. A missing reply fails the test without
    // ending it and gives an empty object, whose lookups yield an empty string, false or 0, so the
    // polling loops run on to their bounds.
    QJsonObject recorder(const char* action)
    {
        const auto reply = request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("recorder")},
                                               {QStringLiteral("action"), QString::fromLatin1(action)}});
        EXPECT_TRUE(reply.has_value()) << action;
        return reply.value_or(QJsonObject{});
    }

    PrivatePulseServer pulse;
    QTemporaryDir music;
};

TEST_F(RecorderProgram, AKilledRecordingLeavesAFileThatDecodes)
{
    QProcess& panel = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    // A status that is not empty shows the program is answering before the first recorder command
    // goes out.
    ASSERT_FALSE(statusOf(panel).isEmpty());
    EXPECT_EQ(recorder("status").value(QStringLiteral("state")).toString(), QStringLiteral("idle"));

    const QJsonObject started = recorder("start");
    ASSERT_TRUE(started.value(QStringLiteral("ok")).toBool()) << started.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(started.value(QStringLiteral("state")).toString(), QStringLiteral("recording"));
    // The command names no source, so this is the program's own pick between the webcam and the
    // device's microphone.
    EXPECT_EQ(started.value(QStringLiteral("source")).toString(), QStringLiteral("qoz_in"));
    const QString file = started.value(QStringLiteral("file")).toString();
    EXPECT_EQ(QFileInfo(file).absolutePath(), music.filePath(QStringLiteral("Pavona")));
    EXPECT_EQ(QFileInfo(file).suffix(), QStringLiteral("flac"));

    // Recording on with every window hidden, until three seconds are written.
    qint64 elapsedMs = 0;
    // The round limit only ends a hung run: 400 rounds sleep 10 s in all, for 3 s of sound.
    for (int i = 0; i < 400 && elapsedMs < 3000; ++i) {
        const QJsonObject s = recorder("status");
        EXPECT_EQ(s.value(QStringLiteral("state")).toString(), QStringLiteral("recording"));
        EXPECT_FALSE(s.value(QStringLiteral("windowOpen")).toBool());
        elapsedMs = s.value(QStringLiteral("elapsedMs")).toInteger();
        // Before the first samples are counted there may be no level to report, so the peak is
        // checked only once time has passed.
        if (elapsedMs > 0) {
            EXPECT_GT(s.value(QStringLiteral("peak")).toDouble(), 0.1);
        }
        QThread::msleep(25);
    }
    // The loop may also have ended at its limit, and the frame count expected below is derived
    // from this value.
    ASSERT_GE(elapsedMs, 3000);

    panel.kill();  // SIGKILL: nothing of the program runs any more
    ASSERT_TRUE(panel.waitForFinished(5000));
    const test::DecodedFile decoded = test::decodeFile(file);
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.sampleRate, 48000);
    EXPECT_EQ(decoded.channels, 1);
    // 48 frames make a millisecond at 48000 Hz, and up to the last second may be lost: after 3000
    // ms at least 2000 * 48 = 96000 frames must decode.
    EXPECT_GE(decoded.frames, (elapsedMs - 1000) * 48);
    // The tone must stand 100 times above the power at about 1333 Hz, which noise or silence would
    // not give.
    EXPECT_GT(test::powerAt(decoded.firstChannel, kSine, 48000),
              100.0 * test::powerAt(decoded.firstChannel, kSine * 4.0 / 3.0, 48000));
}

// The device going and the panel's exit both end a running recording there and then, its file
// finalised: the header's length is what the file holds.
TEST_F(RecorderProgram, UnplugAndExitEndARunningRecording)
{
    // panelEnds tells which outcome to wait for: the process finishing, or a program that lives on
    // and reports idle.
    const struct {
        const char* what;
        const char* cmd;
        bool panelEnds;
    } cases[] = {{"the device unplugged", "emulator-unplug", false}, {"the panel's exit", "exit", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess& panel = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
        ASSERT_FALSE(statusOf(panel).isEmpty());
        const QJsonObject started = recorder("start");
        ASSERT_EQ(started.value(QStringLiteral("state")).toString(), QStringLiteral("recording"));
        const QString file = started.value(QStringLiteral("file")).toString();
        qint64 elapsedMs = 0;
        // The sleep sits in the loop's step, so it also follows the round that reaches 500 ms.
        for (int i = 0; i < 400 && elapsedMs < 500; ++i, QThread::msleep(10))
            elapsedMs = recorder("status").value(QStringLiteral("elapsedMs")).toInteger();
        ASSERT_GE(elapsedMs, 500);

        // A reply is required for the exit as well, so the program has to answer before it goes.
        ASSERT_TRUE(request(QJsonObject{{QStringLiteral("cmd"), QLatin1String(c.cmd)}}).has_value());
        if (c.panelEnds) {
            ASSERT_TRUE(panel.waitForFinished(10000));
            EXPECT_EQ(panel.exitCode(), 0);
        } else {
            // The test leaves the source loaded in the sound server and sends no stop, so it is
            // the emulated device's going that must bring the state to idle.
            QString state;
            for (int i = 0; i < 200 && state != QLatin1String("idle"); ++i, QThread::msleep(10))
                state = recorder("status").value(QStringLiteral("state")).toString();
            EXPECT_EQ(state.toStdString(), "idle");
        }

        // libsndfile wants the format field zero when opening for reading; it then fills in the
        // length the header states, which is compared below with the frames actually decoded.
        SF_INFO info{};
        SNDFILE* sound = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
        ASSERT_NE(sound, nullptr);
        sf_close(sound);
        const test::DecodedFile decoded = test::decodeFile(file);
        EXPECT_GE(decoded.frames, 500 * 48);
        EXPECT_EQ(info.frames, decoded.frames) << "the header holds the recording's length";

        // After the unplug the program still runs; it has to be gone before the next case starts
        // another.
        if (!c.panelEnds) {
            EXPECT_TRUE(request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("exit")}}).has_value());
            EXPECT_TRUE(panel.waitForFinished(10000));
        }
    }
}

TEST_F(RecorderProgram, StartStopAndTheActionsRefused)
{
    QProcess& panel = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    ASSERT_FALSE(statusOf(panel).isEmpty());

    // An unknown action still gets a reply, with ok false and the accepted actions listed.
    const auto bad = request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("recorder")}, {QStringLiteral("action"), QStringLiteral("pause")}});
    ASSERT_TRUE(bad.has_value());
    EXPECT_FALSE(bad->value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(bad->value(QStringLiteral("error")).toString(), QStringLiteral("action must be open, start, stop or status"));

    ASSERT_TRUE(recorder("start").value(QStringLiteral("ok")).toBool());
    // The tray's tip says so while it records (the panel looks once a second).
    const auto tipEndsWithRecording = [&] {
        return statusOf(panel).value(QStringLiteral("trayTip")).toString().endsWith(QLatin1String(" (recording)"));
    };
    bool tipShown = false;
    // Up to 5 s of polling, against a tip that is refreshed once a second.
    for (int i = 0; i < 100 && !tipShown; ++i, QThread::msleep(50)) tipShown = tipEndsWithRecording();
    EXPECT_TRUE(tipShown);
    // A second start changes nothing.
    const QString file = recorder("start").value(QStringLiteral("file")).toString();
    // The reply is kept and checked after the tip: it must itself already say idle and name the
    // file the second start reported, which shows that no other recording was begun.
    const QJsonObject stopped = recorder("stop");
    bool tipGone = false;
    for (int i = 0; i < 100 && !tipGone; ++i, QThread::msleep(50)) tipGone = !tipEndsWithRecording();
    EXPECT_TRUE(tipGone);
    EXPECT_EQ(stopped.value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
    EXPECT_EQ(stopped.value(QStringLiteral("file")).toString(), file);
    const test::DecodedFile decoded = test::decodeFile(file);
    ASSERT_TRUE(decoded.opened);
    // Both sides are whole milliseconds rounded down: 48047 frames give 48047000 / 48000 = 1000.
    EXPECT_EQ(decoded.frames * 1000 / 48000, stopped.value(QStringLiteral("elapsedMs")).toInteger());

    // "open" opens the window once; the panel's button caption shows it is open.
    EXPECT_TRUE(recorder("open").value(QStringLiteral("windowOpen")).toBool());
    EXPECT_TRUE(recorder("open").value(QStringLiteral("windowOpen")).toBool());

    // The sound server goes: a start is refused with the window's text for it.
    pulse.stop();
    const QJsonObject refused = recorder("start");
    EXPECT_FALSE(refused.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(refused.value(QStringLiteral("error")).toString(), QStringLiteral("The sound server cannot be reached"));
    EXPECT_EQ(refused.value(QStringLiteral("failure")).toString(), QStringLiteral("no-server"));
    // The refused start must not show the earlier recording's file: the state is idle and the file
    // empty.
    EXPECT_EQ(refused.value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
    EXPECT_TRUE(refused.value(QStringLiteral("file")).toString().isEmpty());
}

}  // namespace
}  // namespace pavona
