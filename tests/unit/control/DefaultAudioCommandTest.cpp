/*
 * Checks the reply to the default-audio command when a sound server is absent or stays silent.
 * Each test fills the options, builds the device through makeDevice, which also registers the
 * command, and then sends one request line. The reply comes back from that same call, so the tests
 * can read it and the device's idle state straight away.
 */
#include "control/ControlServer.h"
#include "control/DefaultAudioCommand.h"
#include "device/DefaultAudioDevice.h"
#include "support/SilentSocket.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace pavona {
namespace {

// The command against servers that cannot answer; the real answers are in the system tests,
// against a sound server of their own.
class DefaultAudioCommandTest : public testing::Test {
protected:
    void makeDevice(DefaultAudioOptions options)
    {
        // The device has to exist first, because registration is given a reference to it; call
        // this before send.
        device = std::make_unique<DefaultAudioDevice>(std::move(options));
        registerDefaultAudioCommand(server, *device);
    }
    QJsonObject send(const char* json) { return server.handleLine(QByteArray(json)); }

    QTemporaryDir folder;
    ControlServer server;
    std::unique_ptr<DefaultAudioDevice> device;
};

TEST_F(DefaultAudioCommandTest, NoServerIsAnsweredWhenTheRequestIsOver)
{
    DefaultAudioOptions o;
    o.server = QStringLiteral("unix:") + folder.filePath(QStringLiteral("nothing-here"));
    makeDevice(o);

    const QJsonObject reply = send(R"({"cmd":"default-audio"})");
    // Comparing with a QJsonValue also fails when the key is missing, which toBool() would turn
    // into false.
    EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(reply.value(QStringLiteral("outcome")).toString(), QStringLiteral("no-server"));
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), QStringLiteral("no sound server could be reached"));
    EXPECT_EQ(reply.value(QStringLiteral("sink")), QJsonValue(QString()));
    EXPECT_EQ(reply.value(QStringLiteral("source")), QJsonValue(QString()));
    EXPECT_FALSE(device->isBusy());
}

TEST_F(DefaultAudioCommandTest, TheAnswerWaitsForTheTimeOut)
{
    // A server that never answers; the time-out is taken at its word but comes at once.
    const QString path = folder.filePath(QStringLiteral("silent"));
    test::SilentSocket silent(path);
    // With nothing listening, the test would meet the no-server case instead.
    ASSERT_TRUE(silent.listening());
    DefaultAudioOptions o;
    o.server = QStringLiteral("unix:") + path;
    int asked = 0;
    // Records the requested wait and queues the callback with a zero timer, so it runs from the
    // event loop and not inside this call; the 2000 ms are checked without being waited for.
    o.scheduleTimeout = [&](int ms, std::function<void()> callback) {
        asked = ms;
        QTimer::singleShot(0, std::move(callback));
    };
    makeDevice(o);

    const QJsonObject reply = send(R"({"cmd":"default-audio"})");
    EXPECT_EQ(asked, 2000);
    EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(reply.value(QStringLiteral("outcome")).toString(), QStringLiteral("timed-out"));
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), QStringLiteral("the sound server did not answer within 2000 ms"));
    EXPECT_EQ(reply.value(QStringLiteral("sink")), QJsonValue(QString()));
    EXPECT_FALSE(device->isBusy());
}

}  // namespace
}  // namespace pavona
