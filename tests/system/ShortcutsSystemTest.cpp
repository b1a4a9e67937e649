// The global shortcuts in the real program on a private X server: a key sent with XTest acts as
// the microphone-mute check box does, and a key another client holds is reported, not fatal.
#include "system/PrivateBus.h"
#include "system/ShortcutProgram.h"
#include "system/StandInNotifications.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace pavona {
namespace {

// Gives each test its own X server, and the program copies it starts reach that server through
// `env`. SetUp therefore has to finish before a test calls `start`, and a test that needs another
// setting, such as a real session bus, overwrites the entry in `env` first.
class X11Shortcuts : public test::ShortcutProgram {
protected:
    void SetUp() override
    {
        ShortcutProgram::SetUp();
        // A skip returns from SetUp at once, so the server is never started; TearDown still runs
        // and has to cope with that.
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        // With -displayfd the server picks a free display number itself and writes it to standard
        // output once it accepts connections, so no number is fixed here and no separate wait for
        // readiness is needed.
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        // The number may arrive in pieces, so only the newline marks it complete: "99\n" becomes
        // ":99". The loop also ends when nothing comes for 10 seconds or the server exits, which
        // the next assertion catches.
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
        // The base class goes first, so the display is still there while it runs.
        ShortcutProgram::TearDown();
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.kill();
            xvfb.waitForFinished(5000);
        }
    }

    void pressShortcut()
    {
        QProcess p;
        // The inherited environment keeps PATH for finding xdotool; replacing DISPLAY sends the
        // key to the private server and not to the desktop the tests are run from.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+m")});
        // The end of xdotool means the key was sent, not that the program has acted on it, so
        // callers wait for the effect themselves.
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0);
    }

    QProcess xvfb;
    QString display;
    // Never started; it only supplies an address for `env`.
    test::PrivateBus missingBus;
};

TEST_F(X11Shortcuts, TheKeyTurnsTheMicrophoneMuteOverAsItsCheckBoxDoes)
{
    const QString clicked = blockAfter([&] { ASSERT_TRUE(clickMicMute()); });
    // emulatorBlock() gives an empty string when there is no reply, and two empty blocks would
    // compare equal below.
    ASSERT_FALSE(clicked.isEmpty());
    const QString pressed = blockAfter(
        [&] {
            const QJsonObject s = shortcut("mic-mute");
            EXPECT_EQ(s.value(QStringLiteral("via")).toString(), QStringLiteral("key grab"));
            EXPECT_EQ(s.value(QStringLiteral("trigger")).toString(), QStringLiteral("Ctrl+Alt+M"));
            EXPECT_TRUE(s.value(QStringLiteral("bound")).toBool());
            pressShortcut();
        },
        [&] {
            // And back.
            pressShortcut();
            // This runs after blockAfter has read the block, so the second press can't alter what
            // is compared. A missing reply is an empty optional, which doesn't equal false, so the
            // wait goes on.
            waitUntil([&] { return micMuted() == false && idle(); });
            EXPECT_EQ(micMuted(), false);
        });
    EXPECT_EQ(pressed, clicked);
}

TEST_F(X11Shortcuts, AKeyAnotherClientHoldsIsReportedAndThePanelRunsOn)
{
    // Another program holds Ctrl+Alt+M first.
    const QByteArray name = display.toLatin1();
    // The server drops a client's grabs when it disconnects, so this connection has to stay open
    // until the test ends.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> other(xcb_connect(name.constData(), nullptr), &xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(other.get()), 0);
    const xcb_setup_t* setup = xcb_get_setup(other.get());
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // Both ends count: keycodes 8 to 255 give 248, and as the protocol allows none below 8, the
    // count fits the request's eight bits.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(other.get(),
                                       xcb_get_keyboard_mapping(other.get(), setup->min_keycode, static_cast<std::uint8_t>(count)),
                                       nullptr),
        &std::free);
    ASSERT_TRUE(map);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    xcb_keycode_t m = 0;
    // The table holds keysyms_per_keycode entries for each key, the unshifted one first. With 7
    // per key, row 50 starts at index 350, and a lowest keycode of 8 makes that key 58. Latin
    // letters have their character code as keysym; 0 is no valid keycode and so means not found.
    for (int code = 0; code < count && m == 0; ++code)
        if (syms[code * map->keysyms_per_keycode] == 'm') m = static_cast<xcb_keycode_t>(setup->min_keycode + code);
    ASSERT_NE(m, 0);
    // The check waits for the server's answer, so the grab is in place before the program starts.
    // Null means success.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(other.get(), xcb_grab_key_checked(other.get(), 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, m,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
        &std::free);
    ASSERT_FALSE(error);

    start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    waitUntil([&] { return connected(); });
    ASSERT_TRUE(connected());
    // If the wait runs out after 20 seconds it simply returns, and the expectations below fail.
    waitUntil([&] { return shortcut("mic-mute").contains(QStringLiteral("problem")); });
    const QJsonObject micMute = shortcut("mic-mute");
    EXPECT_EQ(micMute.value(QStringLiteral("via")).toString(), QStringLiteral("key grab"));
    EXPECT_FALSE(micMute.value(QStringLiteral("bound")).toBool());
    EXPECT_EQ(micMute.value(QStringLiteral("problem")).toString(),
              QStringLiteral("Ctrl+Alt+M is already taken by another program"));
    // The panel still does what it is asked.
    ASSERT_TRUE(clickMicMute());
    EXPECT_EQ(micMuted(), true);
    ASSERT_TRUE(request("exit"));
}

TEST_F(X11Shortcuts, ATriggerThatIsNoKeyCombinationIsReportedAndTheOthersAreBound)
{
    // Written and closed before the start, so the program finds the whole file.
    QFile ini(settings.filePath(QStringLiteral("setting.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[shortcuts]\nnextWorkMode=Ctrl+Alt+Bogus\n");
    ini.close();
    start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    // Waits on the valid shortcut, since the bogus one is expected to stay unbound.
    waitUntil([&] { return connected() && shortcut("mic-mute").value(QStringLiteral("bound")).toBool(); });
    const QJsonObject next = shortcut("next-work-mode");
    EXPECT_FALSE(next.value(QStringLiteral("bound")).toBool());
    EXPECT_EQ(next.value(QStringLiteral("problem")).toString().toStdString(),
              "\"Ctrl+Alt+Bogus\" is not a key combination (setting.ini [shortcuts] nextWorkMode, e.g. Ctrl+Alt+M)");
    EXPECT_TRUE(shortcut("mic-mute").value(QStringLiteral("bound")).toBool());
    ASSERT_TRUE(request("exit"));
}

TEST_F(X11Shortcuts, WhileHiddenTheKeyIsToldInTheLanguageState)
{
    // A session bus with a notification service but no portal: the key grab binds, and what it
    // changes is told.
    if (test::PrivateBus::daemonBinary().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateBus bus;
    QString why;
    ASSERT_TRUE(bus.start(why)) << why.toStdString();
    // The service lives in this process, so it answers only while events are run here, which
    // waitUntil does.
    QDBusConnection peer = QDBusConnection::connectToBus(bus.address(), QStringLiteral("notices"));
    ASSERT_TRUE(peer.isConnected());
    test::StandInNotifications notifications;
    // The object is there before the name is claimed, so a caller that sees the service can reach
    // it.
    ASSERT_TRUE(peer.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications));
    ASSERT_TRUE(peer.registerService(QStringLiteral("org.freedesktop.Notifications")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

    const struct {
        const char* lang;
        const char* muted;
        const char* unmuted;
    } cases[] = {
        {"zh_CN", "话筒已静音", "话筒已取消静音"},
        {"zh_TW", "話筒已靜音", "話筒已取消靜音"},
        {"en", "Microphone muted", "Microphone unmuted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // Notices pile up across the runs, and the comparison below expects just this language's
        // two.
        notifications.calls.clear();
        QProcess& copy = start({QStringLiteral("--simulate"), QStringLiteral("--hidden"), QStringLiteral("--lang"),
                                QString::fromLatin1(c.lang)});
        waitUntil([&] { return connected() && shortcut("mic-mute").value(QStringLiteral("bound")).toBool(); });
        EXPECT_EQ(shortcut("mic-mute").value(QStringLiteral("via")).toString(), QStringLiteral("key grab"));
        pressShortcut();
        // The notice arrives separately from the box and the device, so all three are awaited
        // before the key is pressed again.
        waitUntil([&] { return micMuted() == true && idle() && !notifications.calls.empty(); });
        pressShortcut();
        waitUntil([&] { return micMuted() == false && idle() && notifications.calls.size() >= 2; });
        std::vector<QString> summaries;
        for (const test::Notice& n : notifications.calls) summaries.push_back(n.summary);
        EXPECT_EQ(summaries, (std::vector<QString>{QString::fromUtf8(c.muted), QString::fromUtf8(c.unmuted)}));
        EXPECT_TRUE(request("exit"));
        EXPECT_TRUE(copy.waitForFinished(20000));
        processes.clear();
    }
    // `notifications` is local, so it is taken off the connection before it is destroyed. Qt keeps
    // a named connection until it is disconnected by that name.
    peer.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notices"));
}

}  // namespace
}  // namespace pavona
