// The global shortcuts in the real program on a private X server: a key sent with XTest acts as
// the microphone-mute check box does, and a key another client holds is reported, not fatal.
#include "system/PrivateBus.h"
#include "system/ProgramFixture.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <memory>

namespace pavona {
namespace {

class X11Shortcuts : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        QByteArray number;
        while (!number.contains('\n') && xvfb.waitForReadyRead(10000)) number += xvfb.readAllStandardOutput();
        ASSERT_TRUE(number.contains('\n')) << "Xvfb named no display";
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No session bus: the key grab is the only way left.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), missingBus.missingAddress());
    }

    void TearDown() override
    {
        ProgramFixture::TearDown();
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.kill();
            xvfb.waitForFinished(5000);
        }
    }

    void waitUntil(const std::function<bool()>& condition)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < 20000) QThread::msleep(50);
    }

    bool connected()
    {
        const auto panel = request("panel", 2000);
        return panel && panel->value(QStringLiteral("connected")).toBool();
    }

    std::optional<bool> micMuted()
    {
        const auto panel = request("panel", 2000);
        if (!panel) return std::nullopt;
        return panel->value(QStringLiteral("controls")).toObject().value(QStringLiteral("mic-mute")).toObject().value(
            QStringLiteral("checked")).toBool();
    }

    QString emulatorBlock()
    {
        const auto state = request("emulator-state", 2000);
        return state ? state->value(QStringLiteral("block")).toString() : QString();
    }

    QJsonObject micMuteShortcut()
    {
        const auto reply = request("shortcuts", 2000);
        if (!reply) return {};
        for (const QJsonValue v : reply->value(QStringLiteral("shortcuts")).toArray())
            if (v.toObject().value(QStringLiteral("action")).toString() == QLatin1String("mic-mute")) {
                QJsonObject s = v.toObject();
                s.insert(QStringLiteral("via"), reply->value(QStringLiteral("via")));
                return s;
            }
        return {};
    }

    void pressShortcut()
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+m")});
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0);
    }

    QProcess xvfb;
    QString display;
    test::PrivateBus missingBus;
};

TEST_F(X11Shortcuts, TheKeyTurnsTheMicrophoneMuteOverAsItsCheckBoxDoes)
{
    // A fresh emulated device each time, turned over once by the given act.
    const auto blockAfter = [&](const std::function<void()>& act, bool pressAgain) {
        QProcess& copy = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
        waitUntil([&] { return connected(); });
        EXPECT_TRUE(connected());
        const bool mutedBefore = micMuted().value_or(true);
        EXPECT_FALSE(mutedBefore);
        act();
        waitUntil([&] { return micMuted() == !mutedBefore; });
        EXPECT_EQ(micMuted(), !mutedBefore);
        const QString block = emulatorBlock();
        if (pressAgain) {
            pressShortcut();
            waitUntil([&] { return micMuted() == mutedBefore; });
            EXPECT_EQ(micMuted(), mutedBefore);
        }
        EXPECT_TRUE(request("exit"));
        EXPECT_TRUE(copy.waitForFinished(20000));
        return block;
    };
    const QString clicked = blockAfter(
        [&] {
            ASSERT_TRUE(request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("click")},
                                            {QStringLiteral("control"), QStringLiteral("mic-mute")}}));
        },
        false);
    ASSERT_FALSE(clicked.isEmpty());

    const QString pressed = blockAfter(
        [&] {
            const QJsonObject shortcut = micMuteShortcut();
            EXPECT_EQ(shortcut.value(QStringLiteral("via")).toString(), QStringLiteral("key grab"));
            EXPECT_EQ(shortcut.value(QStringLiteral("trigger")).toString(), QStringLiteral("Ctrl+Alt+M"));
            EXPECT_TRUE(shortcut.value(QStringLiteral("bound")).toBool());
            pressShortcut();
        },
        true);
    EXPECT_EQ(pressed, clicked);
}

TEST_F(X11Shortcuts, AKeyAnotherClientHoldsIsReportedAndThePanelRunsOn)
{
    // Another program holds Ctrl+Alt+M first.
    const QByteArray name = display.toLatin1();
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> other(xcb_connect(name.constData(), nullptr), &xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(other.get()), 0);
    const xcb_setup_t* setup = xcb_get_setup(other.get());
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(other.get(),
                                       xcb_get_keyboard_mapping(other.get(), setup->min_keycode, static_cast<std::uint8_t>(count)),
                                       nullptr),
        &std::free);
    ASSERT_TRUE(map);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    xcb_keycode_t m = 0;
    for (int code = 0; code < count && m == 0; ++code)
        if (syms[code * map->keysyms_per_keycode] == 'm') m = static_cast<xcb_keycode_t>(setup->min_keycode + code);
    ASSERT_NE(m, 0);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(other.get(), xcb_grab_key_checked(other.get(), 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, m,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
        &std::free);
    ASSERT_FALSE(error);

    start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    waitUntil([&] { return connected(); });
    ASSERT_TRUE(connected());
    waitUntil([&] { return micMuteShortcut().contains(QStringLiteral("problem")); });
    const QJsonObject shortcut = micMuteShortcut();
    EXPECT_EQ(shortcut.value(QStringLiteral("via")).toString(), QStringLiteral("key grab"));
    EXPECT_FALSE(shortcut.value(QStringLiteral("bound")).toBool());
    EXPECT_EQ(shortcut.value(QStringLiteral("problem")).toString(),
              QStringLiteral("Ctrl+Alt+M is already taken by another program"));
    // The panel still does what it is asked.
    ASSERT_TRUE(request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("click")}, {QStringLiteral("control"), QStringLiteral("mic-mute")}}));
    EXPECT_EQ(micMuted(), true);
    ASSERT_TRUE(request("exit"));
}

}  // namespace
}  // namespace pavona
