/*
 * Checks end to end that the program makes the device's sink and source the sound server's
 * defaults when it connects, and the sink again after a replug. PULSE_SERVER leads the program to
 * the test's own server, so it must be in the environment before the program starts. The program
 * acts in its own time, so the results are polled for rather than read once.
 */
#include "PrivatePulseServer.h"
#include "ProgramFixture.h"

#include <QThread>

namespace pavona {
namespace {

using test::NullDevice;
using test::PrivatePulseServer;

// The real program on its emulator, against a sound server of the test's own.
class ConnectDefaultAudio : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // A skip in SetUp() keeps the test body from running at all.
        if (PrivatePulseServer::daemonBinary().isEmpty() || PrivatePulseServer::pactlBinary().isEmpty())
            GTEST_SKIP() << "pulseaudio or pactl is not installed (scripts/install-deps.sh installs both)";
    }

    // Polls until the condition holds; the bound only ends a hung test.
    template <typename Condition>
    static bool eventually(Condition condition)
    {
        // 400 tries 25 ms apart make about 10 s, plus the time the condition itself takes.
        for (int i = 0; i < 400; ++i) {
            if (condition()) return true;
            QThread::msleep(25);
        }
        return false;
    }

    PrivatePulseServer pulse;
};

TEST_F(ConnectDefaultAudio, ConnectingMakesTheDeviceTheDefaultSinkAndSource)
{
    QString why;
    ASSERT_TRUE(pulse.start({{QStringLiteral("speakers"), QStringLiteral("Laptop Speakers")},
                             {QStringLiteral("qoz_out"), QStringLiteral("QOZ R71 Audio")}},
                            {{QStringLiteral("webcam"), QStringLiteral("Webcam Mic")},
                             {QStringLiteral("qoz_in"), QStringLiteral("QOZ R71 Mic")}},
                            why))
        << why.toStdString();
    // The default has to start elsewhere, or the checks below would pass without the program doing
    // anything.
    ASSERT_EQ(pulse.defaultSink(), QStringLiteral("speakers"));
    env.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
    QProcess& panel = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    EXPECT_TRUE(eventually([&] { return pulse.defaultSink() == QLatin1String("qoz_out"); }));
    EXPECT_TRUE(eventually([&] { return pulse.defaultSource() == QLatin1String("qoz_in"); }));

    // Chosen again after someone else changed the defaults and the device came back.
    ASSERT_TRUE(pulse.run({QStringLiteral("set-default-sink"), QStringLiteral("speakers")}).ok);
    ASSERT_TRUE(request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("emulator-unplug")}}));
    ASSERT_TRUE(request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("emulator-plug")}}));
    EXPECT_TRUE(eventually([&] { return pulse.defaultSink() == QLatin1String("qoz_out"); }));
    // A panel that set the defaults and then crashed would pass the checks above; this one catches
    // it.
    EXPECT_EQ(panel.state(), QProcess::Running);
}

}  // namespace
}  // namespace pavona
