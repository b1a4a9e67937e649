/*
 * Sends emulator commands through a ControlServer to an emulated device and checks both the
 * replies and the device's state. The state is read back with the emulator-state command, whose
 * block text of 16 hex digits serves as the before-and-after picture for knob changes. Tests start
 * from a new fixture and so from the same factory block, and a flag decides whether the commands
 * find an emulator at all.
 */
#include "control/ControlServer.h"
#include "control/EmulatorCommands.h"
#include "device/emulator/EmulatorDeviceAccess.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace pavona {
namespace {

class EmulatorCommandsTest : public testing::Test {
protected:
    EmulatorCommandsTest()
    {
        // The commands get the device through this lambda, so a test can flip running after
        // registration; null stands for not running on the emulator.
        registerEmulatorCommands(server, [this] { return running ? &emulator : nullptr; });
    }

    QJsonObject send(const char* json) { return server.handleLine(QByteArray(json)); }
    static bool ok(const QJsonObject& reply) { return reply.value(QStringLiteral("ok")).toBool(); }
    // Goes through the server as well, so a refused emulator-state gives an empty text here.
    QString block() { return send(R"({"cmd":"emulator-state"})").value(QStringLiteral("block")).toString(); }

    EmulatorDeviceAccess emulator;
    bool running = true;
    ControlServer server;
};

TEST_F(EmulatorCommandsTest, StateShowsTheFactoryDevice)
{
    const QJsonObject reply = send(R"({"cmd":"emulator-state"})");
    EXPECT_TRUE(ok(reply));
    EXPECT_EQ(reply.value(QStringLiteral("block")).toString(), QStringLiteral("00008080adbd2dfd"));
    EXPECT_EQ(reply.value(QStringLiteral("table")).toString(), QStringLiteral("c869accecd8a67ba"));
    EXPECT_TRUE(reply.value(QStringLiteral("pluggedIn")).toBool());
}

TEST_F(EmulatorCommandsTest, KnobsPlugAndFaultsReachTheDevice)
{
    ASSERT_TRUE(ok(send(R"({"cmd":"emulator-knob","knob":"monitor-volume","value":3})")));
    // Monitor volume is the low nibble of B4: ad -> a3.
    EXPECT_EQ(block(), QStringLiteral("00008080a3bd2dfd"));

    ASSERT_TRUE(ok(send(R"({"cmd":"emulator-unplug"})")));
    EXPECT_FALSE(send(R"({"cmd":"emulator-state"})").value(QStringLiteral("pluggedIn")).toBool());
    ASSERT_TRUE(ok(send(R"({"cmd":"emulator-plug"})")));
    EXPECT_TRUE(send(R"({"cmd":"emulator-state"})").value(QStringLiteral("pluggedIn")).toBool());

    // These three are checked for acceptance only; their effect on the device is not looked at
    // here.
    EXPECT_TRUE(ok(send(R"({"cmd":"emulator-fault","fault":"late-reply","replies":2,"delayMs":40})")));
    EXPECT_TRUE(ok(send(R"({"cmd":"emulator-key","kind":12,"b":1,"p":0})")));
    EXPECT_TRUE(ok(send(R"({"cmd":"emulator-clear-faults"})")));
}

TEST_F(EmulatorCommandsTest, BadArgumentsAreRefusedAndChangeNothing)
{
    // Each request has one flaw, such as an unknown name, a missing field, a fraction, a text for
    // a number or a value out of range. 4294967297 is 2^32 + 1 and would become 1 if cut to 32
    // bits, and -2147483649 is one below the smallest 32-bit int.
    const char* requests[] = {
        R"({"cmd":"emulator-knob","knob":"volume","value":3})",
        R"({"cmd":"emulator-knob","knob":"monitor-volume"})",
        R"({"cmd":"emulator-knob","knob":"monitor-volume","value":2.5})",
        R"({"cmd":"emulator-knob","knob":"monitor-volume","value":-1})",
        R"({"cmd":"emulator-knob","knob":"monitor-volume","value":"3"})",
        R"({"cmd":"emulator-key","kind":12,"b":1})",
        R"({"cmd":"emulator-key","kind":256,"b":1,"p":0})",
        R"({"cmd":"emulator-fault","fault":"meltdown"})",
        R"({"cmd":"emulator-fault","fault":"no-reply","replies":0})",
        R"({"cmd":"emulator-report","report":"00420000000000000000000000000000ff"})",
        R"({"cmd":"emulator-report","report":"0042000000000000000000000000000g"})",
        R"({"cmd":"emulator-report","report":16})",
        // Far outside int: refused, never converted first (undefined behaviour).
        R"({"cmd":"emulator-knob","knob":"monitor-volume","value":1e30})",
        R"({"cmd":"emulator-knob","knob":"monitor-volume","value":-1e30})",
        R"({"cmd":"emulator-key","kind":1e300,"b":1,"p":0})",
        R"({"cmd":"emulator-fault","fault":"no-reply","replies":4294967297})",
        R"({"cmd":"emulator-fault","fault":"late-reply","delayMs":-2147483649})",
    };
    for (const char* r : requests) {
        SCOPED_TRACE(r);
        const QJsonObject reply = send(r);
        EXPECT_FALSE(ok(reply));
        EXPECT_FALSE(reply.value(QStringLiteral("error")).toString().isEmpty());
    }
    // Compares with the factory block, so a knob request that got through would show up.
    EXPECT_EQ(block(), QStringLiteral("00008080adbd2dfd"));
}

TEST_F(EmulatorCommandsTest, EachKnobTakesItsOwnRangeAndRefusesOnePastEitherEnd)
{
    const struct {
        const char* knob;
        int low;
        int high;
    } knobs[] = {
        {"monitor-volume", 0, 15}, {"music-volume", 0, 15},     {"record-volume", 0, 15},
        {"effect-type", 1, 16},    {"effect-volume", 0, 15},    {"ducking-speed", 1, 8},
        {"ducking-threshold", 1, 8}, {"ducking-level", 1, 8},   {"work-mode", 0, 2},
    };
    // The UTF-8 temporary lives until the return statement is done, and send copies the text into
    // a QByteArray, so the pointer stays valid long enough.
    const auto turn = [this](const char* knob, int value) {
        return send(QStringLiteral(R"({"cmd":"emulator-knob","knob":"%1","value":%2})")
                        .arg(QLatin1String(knob))
                        .arg(value)
                        .toUtf8()
                        .constData());
    };
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.knob);
        // The high end is set last, so the block saved below holds it. For effect-type the
        // accepted values are 1 and 16 and the refused ones 0 and 17.
        EXPECT_TRUE(ok(turn(k.knob, k.low)));
        EXPECT_TRUE(ok(turn(k.knob, k.high)));
        const QString afterEnds = block();
        const std::string refusal =
            std::string(k.knob) + " takes an integer from " + std::to_string(k.low) + " to " + std::to_string(k.high);
        for (const int beyond : {k.low - 1, k.high + 1}) {
            const QJsonObject reply = turn(k.knob, beyond);
            EXPECT_FALSE(ok(reply)) << beyond;
            EXPECT_EQ(reply.value(QStringLiteral("error")).toString().toStdString(), refusal);
        }
        EXPECT_EQ(block(), afterEnds) << "a refused value must not reach the device";
    }
}

TEST_F(EmulatorCommandsTest, RefusedWhenNotRunningOnTheEmulator)
{
    running = false;
    const QJsonObject reply = send(R"({"cmd":"emulator-knob","knob":"monitor-volume","value":3})");
    EXPECT_FALSE(ok(reply));
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), QStringLiteral("not running on the emulator"));
    // block() goes through the same commands and needs the emulator back before it can read the
    // state.
    running = true;
    EXPECT_EQ(block(), QStringLiteral("00008080adbd2dfd"));
}

}  // namespace
}  // namespace pavona
