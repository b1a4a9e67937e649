// The global shortcuts in the real program through a stand-in desktop portal on a private
// session bus: it takes the session, records the bound shortcuts and sends Activated.
#include "system/PrivateBus.h"
#include "system/ShortcutProgram.h"
#include "system/StandInNotifications.h"

#include <gtest/gtest.h>

#include <vector>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

namespace pavona {
namespace {

// One entry of the portal's shortcut list, on the wire a structure of a string and a map of
// variants. The same shape serves for what the program asks for and for what the portal grants.
struct BoundShortcut {
    QString id;
    QVariantMap properties;
};

}  // namespace
}  // namespace pavona

// The macro specialises a Qt template and has to stand at global scope, so the namespaces are
// closed before it and opened again after it. It also has to come before the type is put into a
// QVariant.
Q_DECLARE_METATYPE(pavona::BoundShortcut)

namespace pavona {
namespace {

// Both operators stay in the type's own namespace, where QtDBus finds them by argument-dependent
// lookup. They have to treat the fields in the same order, since the wire carries no names.
QDBusArgument& operator<<(QDBusArgument& a, const BoundShortcut& s)
{
    a.beginStructure();
    a << s.id << s.properties;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, BoundShortcut& s)
{
    a.beginStructure();
    a >> s.id >> s.properties;
    a.endStructure();
    return a;
}

const QString kDesktop = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// The one session handle given out. The program has to bring it back when it binds, and activate()
// names it in its signal.
const QString kSession = QStringLiteral("/org/freedesktop/portal/desktop/session/test/s1");

// Answers as a portal does: each call returns its request's path and the answer comes as that
// request's Response signal.
class StandInPortal final : public QDBusVirtualObject {
public:
    explicit StandInPortal(const QDBusConnection& bus) : bus_(bus) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override
    {
        // A property read comes on the standard Properties interface, so it is answered before the
        // interface check below. It says 1 whatever property is asked for; the reply of Get is
        // itself a variant, hence QDBusVariant.
        if (m.member() == QLatin1String("Get")) {
            bus_.send(m.createReply(QVariant::fromValue(QDBusVariant(1U))));
            return true;
        }
        // False tells QtDBus that the call was not handled here.
        if (m.interface() != kShortcuts) return false;
        QVariantMap results;
        QVariantMap options;
        if (m.member() == QLatin1String("CreateSession")) {
            options = qdbus_cast<QVariantMap>(m.arguments().value(0));
            results.insert(QStringLiteral("session_handle"), kSession);
            ++sessions;
        } else if (m.member() == QLatin1String("BindShortcuts")) {
            // The arguments of BindShortcuts are the session, the shortcuts, the parent window and
            // the options, which is why the options come from place 3 here and from place 0 above.
            boundSession = qdbus_cast<QDBusObjectPath>(m.arguments().value(0)).path();
            // Keeps the whole list as asked for, while the answer names only the entries with a
            // preferred trigger. A test can therefore see six offered and one granted.
            bound = qdbus_cast<QList<BoundShortcut>>(m.arguments().value(1));
            options = qdbus_cast<QVariantMap>(m.arguments().value(3));
            // The desktop binds only what has a key, and names the key in its own words.
            QList<BoundShortcut> given;
            for (const BoundShortcut& s : bound)
                if (s.properties.contains(QStringLiteral("preferred_trigger")))
                    given.append({s.id, {{QStringLiteral("trigger_description"), QStringLiteral("Press Ctrl+Alt+M")}}});
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(given));
        } else {
            return false;
        }
        // A request path holds the caller's bus name without its colon and with underscores for
        // dots. Caller ":1.42" with token "t" gets /org/freedesktop/portal/desktop/request/1_42/t,
        // a path the caller can work out and listen on beforehand.
        QString sender = m.service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = kDesktop + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                                options.value(QStringLiteral("handle_token")).toString();
        // The reply goes first and the signal second, both on one connection, so the caller knows
        // its request path before the Response comes.
        bus_.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        // Zero means success. It has to be unsigned, because the signal's signature is an unsigned
        // number and a map.
        response << 0U << results;
        bus_.send(response);
        return true;
    }

    // Sends what a portal sends when the user presses the key. The wrapped types give the
    // signature its object path, string, 64-bit time and map; the receiver expects exactly these.
    void activate(const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kDesktop, kShortcuts, QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(kSession)) << id << QVariant::fromValue(qulonglong{0}) << QVariantMap{};
        bus_.send(signal);
    }

    int sessions = 0;
    QString boundSession;
    // Stays filled after a binding, so tests that start another copy empty it first and can then
    // see the new binding.
    QList<BoundShortcut> bound;

private:
    QDBusConnection bus_;
};

// One connection plays both desktop services, the portal and the notifications, each under its own
// name and path. The program finds them through the bus address in its environment, and the tests
// press shortcuts with portal->activate().
class PortalShortcuts : public test::ShortcutProgram {
protected:
    void SetUp() override
    {
        ShortcutProgram::SetUp();
        if (test::PrivateBus::daemonBinary().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(bus.start(why)) << why.toStdString();
        // Both types have to be known to QtDBus before the first binding: the list is read from a
        // call and sent back inside a variant, and registering the entry alone does not cover the
        // list.
        qDBusRegisterMetaType<BoundShortcut>();
        qDBusRegisterMetaType<QList<BoundShortcut>>();
        peer = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal")));
        ASSERT_TRUE(peer->isConnected());
        portal = std::make_unique<StandInPortal>(*peer);
        // The object comes before the name, so a client that sees the name on the bus also finds
        // the object behind it.
        ASSERT_TRUE(peer->registerVirtualObject(kDesktop, portal.get()));
        ASSERT_TRUE(peer->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        // The desktop's notices, on the same bus: what a shortcut changes is told while hidden.
        ASSERT_TRUE(peer->registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications));
        ASSERT_TRUE(peer->registerService(QStringLiteral("org.freedesktop.Notifications")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // Turns on the info messages of the program's own categories, for tests that read its
        // error output.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pavona.*.info=true"));
    }

    void TearDown() override
    {
        ShortcutProgram::TearDown();
        // Empty when the test was skipped before the connection was made.
        if (peer) {
            // Taken off the bus while the objects still exist. Closing the named connection keeps
            // the next test from being handed this one, with its old bus.
            peer->unregisterObject(kDesktop);
            peer->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        }
    }

    // Until the program has bound its shortcuts and says so.
    void waitForBinding()
    {
        // Two sides have to agree: the portal has received the list, and the program has handled
        // the Response. An activation sent between the two could come before the program is ready
        // for it.
        waitUntil([&] { return !portal->bound.isEmpty() && shortcut("mic-mute").value(QStringLiteral("bound")).toBool(); });
    }

    test::PrivateBus bus;
    std::unique_ptr<QDBusConnection> peer;
    std::unique_ptr<StandInPortal> portal;
    test::StandInNotifications notifications;
};

TEST_F(PortalShortcuts, EveryActionIsOfferedWithItsDescriptionAndOnlyMicMuteWithAKey)
{
    QProcess& copy = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    waitForBinding();
    EXPECT_EQ(portal->sessions, 1);
    EXPECT_EQ(portal->boundSession, kSession);
    struct Expected {
        const char* id;
        const char* description;
        const char* trigger;  // nullptr: none preferred
    };
    const Expected expected[] = {
        {"mic-mute", "Toggle the microphone mute", "CTRL+ALT+m"}, {"next-work-mode", "Next work mode", nullptr},
        {"preset-1", "Apply preset 1", nullptr},                 {"preset-2", "Apply preset 2", nullptr},
        {"preset-3", "Apply preset 3", nullptr},                 {"preset-4", "Apply preset 4", nullptr},
    };
    // An ASSERT, because the loop below indexes six entries. They are compared by place, so the
    // order of the offer is checked as well.
    ASSERT_EQ(portal->bound.size(), 6);
    for (qsizetype i = 0; i < 6; ++i) {
        const BoundShortcut& s = portal->bound[i];
        EXPECT_EQ(s.id, QLatin1String(expected[i].id));
        EXPECT_EQ(s.properties.value(QStringLiteral("description")).toString(), QLatin1String(expected[i].description));
        if (expected[i].trigger != nullptr)
            EXPECT_EQ(s.properties.value(QStringLiteral("preferred_trigger")).toString(), QLatin1String(expected[i].trigger));
        else
            EXPECT_FALSE(s.properties.contains(QStringLiteral("preferred_trigger"))) << expected[i].id;
    }
    const QJsonObject micMute = shortcut("mic-mute");
    EXPECT_EQ(micMute.value(QStringLiteral("via")).toString(), QStringLiteral("portal"));
    // These are the words from the portal's answer, not the "CTRL+ALT+m" that was asked for: the
    // program shows what the desktop granted.
    EXPECT_EQ(micMute.value(QStringLiteral("trigger")).toString(), QStringLiteral("Press Ctrl+Alt+M"));
    // Offered without a key, so the portal left it out of its answer, and the program must not
    // call it bound.
    EXPECT_FALSE(shortcut("preset-1").value(QStringLiteral("bound")).toBool());
    EXPECT_TRUE(request("exit"));
    EXPECT_TRUE(copy.waitForFinished(20000));
}

TEST_F(PortalShortcuts, ActivatedTurnsTheMicrophoneMuteOverAsItsCheckBoxDoes)
{
    const QString clicked = blockAfter([&] { ASSERT_TRUE(clickMicMute()); });
    ASSERT_FALSE(clicked.isEmpty());
    // Whatever was bound before must not satisfy waitForBinding() below.
    portal->bound.clear();
    const QString activated = blockAfter(
        [&] {
            waitForBinding();
            portal->activate(QStringLiteral("mic-mute"));
        },
        [&] {
            // A second press has to take the mute back: the shortcut turns the state over and does
            // not just set it.
            portal->activate(QStringLiteral("mic-mute"));
            waitUntil([&] { return micMuted() == false && idle(); });
            EXPECT_EQ(micMuted(), false);
        });
    // The shortcut and the check box must leave the same block, byte for byte.
    EXPECT_EQ(activated, clicked);
}

TEST_F(PortalShortcuts, NextWorkModeClicksTheRadioAfterTheCheckedOne)
{
    QProcess& copy = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    waitUntil([&] { return connected(); });
    waitForBinding();
    const char* radios[] = {"music-mode", "chat-mode", "singing-mode"};
    // The index of the checked radio, or -1 when none is checked or the program gives no answer.
    // It asks anew on each call, so it can be used in a wait.
    const auto checked = [&]() -> int {
        for (int m = 0; m < 3; ++m)
            if (control(radios[m]).value_or(QJsonObject{}).value(QStringLiteral("checked")).toBool()) return m;
        return -1;
    };
    const int first = checked();
    ASSERT_NE(first, -1);
    // Round the three, back to where it began.
    for (int step = 1; step <= 3; ++step) {
        portal->activate(QStringLiteral("next-work-mode"));
        // From chat-mode, index 1, the steps lead to 2, 0 and 1. Waiting for idle() as well keeps
        // the next press from meeting a change that is still under way.
        waitUntil([&] { return checked() == (first + step) % 3 && idle(); });
        EXPECT_EQ(checked(), (first + step) % 3) << "step " << step;
    }
    EXPECT_TRUE(request("exit"));
    EXPECT_TRUE(copy.waitForFinished(20000));
}

TEST_F(PortalShortcuts, WithoutADeviceAShortcutDoesNothing)
{
    QProcess& copy = startCapturingStderr({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    waitUntil([&] { return connected(); });
    waitForBinding();
    ASSERT_TRUE(request("emulator-unplug"));
    // The press may come only after the panel has noticed the loss; sooner, it could still act on
    // a connected device.
    waitUntil([&] { return !connected(); });
    ASSERT_FALSE(connected());
    portal->activate(QStringLiteral("mic-mute"));
    QByteArray log;
    waitUntil([&] {
        // Each read returns only what is new, and the line may arrive in pieces, so the output is
        // gathered before it is searched.
        log += copy.readAllStandardError();
        return log.contains("shortcut ignored: no device is connected");
    });
    EXPECT_TRUE(log.contains("shortcut ignored: no device is connected")) << log.toStdString();
    // The ignored press has not turned the mute over in the panel either.
    EXPECT_EQ(micMuted(), false);
    EXPECT_TRUE(request("exit"));
    EXPECT_TRUE(copy.waitForFinished(20000));
}

TEST_F(PortalShortcuts, WhileHiddenTheMuteShortcutIsToldInTheLanguageState)
{
    const struct {
        const char* lang;
        std::vector<const char*> notices;  // muted, unmuted, unplugged, a shortcut without a device
    } cases[] = {
        {"zh_CN", {"话筒已静音", "话筒已取消静音", "设备已拔出", "未连接设备"}},
        {"zh_TW", {"話筒已靜音", "話筒已取消靜音", "設備已拔出", "未連接設備"}},
        {"en", {"Microphone muted", "Microphone unmuted", "Device unplugged", "No device connected"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        notifications.calls.clear();
        const uint firstId = notifications.nextId;
        portal->bound.clear();
        QProcess& copy = start({QStringLiteral("--simulate"), QStringLiteral("--hidden"), QStringLiteral("--lang"),
                                QString::fromLatin1(c.lang)});
        waitUntil([&] { return connected(); });
        waitForBinding();
        const auto told = [&](std::size_t n) { return notifications.calls.size() >= n; };
        portal->activate(QStringLiteral("mic-mute"));
        // Each step waits for its notice before the next begins, since a newer notice may replace
        // one that is still waiting to be sent.
        waitUntil([&] { return micMuted() == true && idle() && told(1); });
        portal->activate(QStringLiteral("mic-mute"));
        waitUntil([&] { return micMuted() == false && idle() && told(2); });
        ASSERT_TRUE(request("emulator-unplug"));
        waitUntil([&] { return !connected() && told(3); });
        // Without a device the press changes nothing, but while hidden the user is told so: this
        // is the fourth text.
        portal->activate(QStringLiteral("mic-mute"));
        waitUntil([&] { return told(4); });

        std::vector<QString> summaries;
        for (const test::Notice& n : notifications.calls) summaries.push_back(n.summary);
        std::vector<QString> expected;
        for (const char* text : c.notices) expected.push_back(QString::fromUtf8(text));
        EXPECT_EQ(summaries, expected);
        // Each notice takes the place of the one before.
        for (std::size_t i = 0; i < notifications.calls.size(); ++i)
            EXPECT_EQ(notifications.calls[i].replaces, i == 0 ? 0u : firstId + static_cast<uint>(i) - 1) << i;
        EXPECT_EQ(micMuted(), false);
        EXPECT_TRUE(request("exit"));
        EXPECT_TRUE(copy.waitForFinished(20000));
        // The finished copy leaves the fixture's list before the next language starts its own;
        // copy is not used after this.
        processes.clear();
    }
}

}  // namespace
}  // namespace pavona
