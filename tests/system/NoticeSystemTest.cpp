// Desktop notices against a stand-in notification service on a private session bus: the notice
// service on its own, and the real program on its emulator.
#include "device/emulator/FirmwareModel.h"
#include "text/MessageService.h"
#include "text/TextService.h"
#include "window/NoticeService.h"

#include "system/PrivateBus.h"
#include "system/ProgramFixture.h"
#include "system/StandInNotifications.h"

#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pavona {
namespace {

using test::Notice;
using test::PrivateBus;
using test::StandInNotifications;

class NoticeBus : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        test::ProgramFixture::SetUp();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, but TearDown still
        // runs, so it has to cope with connections that were never opened.
        if (PrivateBus::daemonBinary().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(bus.start(why)) << why.toStdString();
        // Has to be in place before a test starts the program: a running process does not see a
        // later change to its environment.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    }
    void TearDown() override
    {
        test::ProgramFixture::TearDown();
        // Qt keeps connections by name for the whole process. Left open, the name would give the
        // next test this test's connection, to a bus that is gone.
        if (service) QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
        if (client) QDBusConnection::disconnectFromBus(QStringLiteral("notice-client"));
    }

    // The asserts leave only this function, not the test that calls it. Called before the program
    // starts, it records even the first notice; called late, it plays a service that appears
    // afterwards.
    void startService()
    {
        QDBusConnection c = QDBusConnection::connectToBus(bus.address(), QStringLiteral("notification-service"));
        ASSERT_TRUE(c.isConnected());
        ASSERT_TRUE(c.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(c.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &standIn));
        service = true;
    }
    // A connection apart from the service's, so that a notice really crosses the bus.
    QDBusConnection clientBus()
    {
        client = true;
        return QDBusConnection::connectToBus(bus.address(), QStringLiteral("notice-client"));
    }

    // Runs the event loop until the stand-in holds `count` calls; the bound only ends a hung test.
    bool waitForCalls(std::size_t count)
    {
        QElapsedTimer waited;
        waited.start();
        while (standIn.calls.size() < count && waited.elapsed() < 10000) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return standIn.calls.size() >= count;
    }

    // As UTF-8, so that a failure shows the texts.
    std::vector<std::string> summaries() const
    {
        std::vector<std::string> s;
        for (const Notice& n : standIn.calls) s.push_back(n.summary.toStdString());
        return s;
    }

    // The program on its emulator, connected; zh_CN unless told.
    QProcess& startPanel(bool hidden, const char* lang = "zh_CN")
    {
        QStringList args{QStringLiteral("--simulate"), QStringLiteral("--lang"), QLatin1String(lang)};
        if (hidden) args << QStringLiteral("--hidden");
        QProcess& p = start(args);
        // EXPECT, since ASSERT cannot stand in a function that returns a value. Waiting for the
        // connection here means that a key sent by the test meets a connected panel.
        EXPECT_TRUE(waitForPanel(p, [](const QJsonObject& panel) { return panel[QStringLiteral("connected")].toBool(); }));
        return p;
    }
    bool waitForPanel(const QProcess& p, const std::function<bool(const QJsonObject&)>& condition)
    {
        for (int i = 0; i < 400; ++i) {
            if (p.state() == QProcess::NotRunning) return false;
            if (const auto panel = request("panel", 500); panel && condition(*panel)) return true;
            QEventLoop loop;
            QTimer::singleShot(25, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return false;
    }
    // No reply and a refusal both give false.
    bool send(const QJsonObject& r)
    {
        const auto reply = request(r);
        return reply && reply->value(QStringLiteral("ok")).toBool();
    }
    // Kind 11, b = 9: the work-mode selector at position p.
    bool selectWorkMode(int p)
    {
        return send({{QStringLiteral("cmd"), QStringLiteral("emulator-key")}, {QStringLiteral("kind"), 11},
                     {QStringLiteral("b"), 9}, {QStringLiteral("p"), p}});
    }
    // A state report of the emulator's block with the microphone's channel bit (B3 bit 7) set
    // or cleared: the device's own mute switch.
    bool reportMicMute(bool muted)
    {
        // Starts from the block the emulator holds now, so that the report differs from it in the
        // one bit and moves no other control.
        const auto state = request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("emulator-state")}});
        if (!state) return false;
        const QByteArray hex = state->value(QStringLiteral("block")).toString().toLatin1();
        const QByteArray raw = QByteArray::fromHex(hex);
        // fromHex skips what is not a hex digit and a missing value gives an empty string, so a
        // bad answer shows up as a wrong length.
        if (raw.size() != 8) return false;
        BlockBytes block{};
        for (int i = 0; i < 8; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(raw[i]);
        // With B3 = 80, muting gives 00 and unmuting gives 80 again; the lower seven bits stay as
        // they are.
        block[3] = muted ? (block[3] & 0x7F) : (block[3] | 0x80);
        const Report report = FirmwareModel::makeDeviceReport(0x42, block);
        const QByteArray bytes(reinterpret_cast<const char*>(report.data()), static_cast<qsizetype>(report.size()));
        return send({{QStringLiteral("cmd"), QStringLiteral("emulator-report")},
                     {QStringLiteral("report"), QString::fromLatin1(bytes.toHex())}});
    }
    void writeSettingIni(const QByteArray& text)
    {
        QFile f(settings.filePath(QStringLiteral("setting.ini")));
        // WriteOnly drops earlier content, and the file is flushed and closed when f goes out of
        // scope, so it can be read as soon as this returns.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    std::filesystem::path settingIniPath() const
    {
        return QFile::encodeName(settings.filePath(QStringLiteral("setting.ini"))).toStdString();
    }

    PrivateBus bus;
    StandInNotifications standIn;
    // These two tell TearDown which named connections to close; a test that only runs the program
    // opens no client connection here.
    bool service = false;
    bool client = false;
};

// TextService wants a message service. This one swallows each message box, so none can stop a test
// and wait for a click.
class NoMessages final : public MessageService {
public:
    void showMessageBox(QWidget*, const QString&, const QString&) override {}
};

TEST_F(NoticeBus, EachNoticeReplacesTheLastAndNoneGoesOutWhileTheWindowIsInSight)
{
    startService();
    NoMessages messages;
    const TextService texts(LanguageState::of(Language::SimplifiedChinese), messages);
    bool inSight = false;
    // The condition captures inSight by reference, so changing the variable takes effect on the
    // next notice.
    NoticeService notices(texts, NoticeSettings{}, [&] { return inSight; }, clientBus());

    // Shown: nothing. Nothing is waiting for an answer yet, so such a notice would come first.
    inSight = true;
    notices.noticeWorkMode(1);
    inSight = false;
    notices.noticeMicMute(true);
    // Asked for before the first answer came: only the newest follows, with the id it brings.
    notices.noticePreset(2);
    // No event loop runs between these calls, so no answer can arrive. The microphone notice is on
    // its way, and preset 2, unplugged and plugged in follow each other in the one waiting place;
    // the last stays.
    notices.noticeDevice(false);
    notices.noticeDevice(true);
    ASSERT_TRUE(waitForCalls(2));
    notices.noticePreset(4);
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(summaries(), (std::vector<std::string>{"话筒已静音", "设备已插入",
                                                 "常用设置组 4"}));
    const Notice& first = standIn.calls[0];
    EXPECT_EQ(first.app, QStringLiteral("pavona"));
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.icon, QStringLiteral("org.pavona.Pavona"));
    EXPECT_EQ(first.timeout, 3000);
    EXPECT_EQ(standIn.calls[1].replaces, 41u);
    EXPECT_EQ(standIn.calls[2].replaces, 42u);
}

TEST_F(NoticeBus, OnlyAnUnpluggedDeviceIsNoticedGoingAndComingBack)
{
    startService();
    NoMessages messages;
    const TextService texts(LanguageState::of(Language::English), messages);
    // An empty condition holds nothing back: notices go out as if the window were never in sight.
    NoticeService notices(texts, NoticeSettings{}, {}, clientBus());
    notices.followConnection(true, false);   // the connect at start
    // The second argument tells an unplugged device from a connection closed on purpose. Neither
    // this close nor the reconnect after it may speak, or their text would come before "Device
    // unplugged" in the list.
    notices.followConnection(false, false);  // closed for a resume
    notices.followConnection(true, false);
    notices.followConnection(false, true);   // unplugged
    ASSERT_TRUE(waitForCalls(1));
    notices.followConnection(true, false);
    // Needed before the next notice: a text still waiting for an answer would be replaced by it
    // and never be sent.
    ASSERT_TRUE(waitForCalls(2));
    notices.followConnection(true, false);  // no change
    // Silence cannot be waited for, so a notice that is sure to come ends the wait.
    notices.noticePreset(1);
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(summaries(), (std::vector<std::string>{"Device unplugged", "Device plugged in",
                                                 "Preset 1"}));
}

// At namespace scope because a Qt message handler is a plain function and cannot capture a local
// list.
QStringList gLog;
void keepLog(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    // Compares the texts, not the pointers. Messages of other categories are dropped while this
    // handler is installed.
    if (QLatin1String(context.category) == QLatin1String("pavona.window")) gLog << text;
}

TEST_F(NoticeBus, NoServiceIsLoggedOnce)
{
    NoMessages messages;
    const TextService texts(LanguageState::of(Language::English), messages);
    NoticeService notices(texts, NoticeSettings{}, {}, clientBus());
    QLoggingCategory::setFilterRules(QStringLiteral("pavona.window.info=true"));
    gLog.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepLog);
    notices.noticeMicMute(true);
    // One clock for both loops below: the 20 seconds of the second count from here too.
    QElapsedTimer waited;
    waited.start();
    while (gLog.isEmpty() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // With still no service, these two must not add a second line to the log.
    notices.noticeMicMute(false);
    notices.noticeWorkMode(0);
    // Once a service is there, the newest notice reaches it after every earlier answer came.
    startService();
    notices.noticeWorkMode(2);
    // Waits for the text and not for a number of calls, because timing decides whether earlier
    // notices still reach the new service. The test for an empty list comes first, as back() needs
    // an element.
    while ((standIn.calls.empty() || standIn.calls.back().summary != QStringLiteral("Singing mode")) &&
           waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Put back before the asserts: a failing ASSERT leaves the test at once and would leave the
    // handler and the rules to the tests after it.
    qInstallMessageHandler(before);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_FALSE(standIn.calls.empty());
    EXPECT_EQ(standIn.calls.back().summary, QStringLiteral("Singing mode"));
    ASSERT_EQ(gLog.size(), 1) << gLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(gLog[0].contains(QStringLiteral("no desktop notification service"))) << gLog[0].toStdString();
}

TEST_F(NoticeBus, TextsFollowTheLanguageState)
{
    NoMessages messages;
    const struct {
        Language language;
        const char* muted;
        const char* unmuted;
        const char* chat;
        const char* preset3;
        const char* unplugged;
    } cases[] = {
        {Language::SimplifiedChinese, "话筒已静音", "话筒已取消静音", "聊天模式", "常用设置组 3", "设备已拔出"},
        {Language::TraditionalChinese, "話筒已靜音", "話筒已取消靜音", "聊天模式", "常用設置組 3", "設備已拔出"},
        {Language::English, "Microphone muted", "Microphone unmuted", "Chat mode", "Preset 3", "Device unplugged"},
    };
    for (const auto& c : cases) {
        const TextService texts(LanguageState::of(c.language), messages);
        // No connection of this name was opened, so the object is not connected; the texts are
        // made without a bus.
        const NoticeService notices(texts, NoticeSettings{}, {}, QDBusConnection(QStringLiteral("none")));
        EXPECT_EQ(notices.micMuteText(true), QString::fromUtf8(c.muted));
        EXPECT_EQ(notices.micMuteText(false), QString::fromUtf8(c.unmuted));
        EXPECT_EQ(notices.workModeText(1), QString::fromUtf8(c.chat));
        EXPECT_EQ(notices.presetText(3), QString::fromUtf8(c.preset3));
        EXPECT_EQ(notices.deviceText(false), QString::fromUtf8(c.unplugged));
        EXPECT_TRUE(notices.workModeText(3).isEmpty()) << "the device's own mode has no name";
    }
}

TEST_F(NoticeBus, EachKindIsOnUnlessTurnedOffInSettingIni)
{
    // Read before the file exists, which gives the defaults: all four kinds on.
    const NoticeSettings none = NoticeSettings::read(settingIniPath());
    EXPECT_TRUE(none.micMute && none.workMode && none.preset && none.device) << "no setting.ini";
    // Each key is judged by itself: "off" and "No" turn their kinds off, "1" is a yes, and "maybe"
    // is neither, so the default stays.
    writeSettingIni("[notices]\nmicMute=off\nworkMode=No\npreset=maybe\ndevice=1\n");
    const NoticeSettings read = NoticeSettings::read(settingIniPath());
    EXPECT_FALSE(read.micMute);
    EXPECT_FALSE(read.workMode);
    EXPECT_TRUE(read.preset) << "a value that is neither yes nor no leaves the kind on";
    EXPECT_TRUE(read.device);
}

TEST_F(NoticeBus, TheDevicesKeysRaiseOneNoticeEachWhileHidden)
{
    // The service is there before the program, so a notice raised by the first connect would be
    // recorded as well.
    startService();
    QProcess& p = startPanel(true);
    ASSERT_TRUE(selectWorkMode(1));
    // Each wait comes before the next key; otherwise a newer notice could replace one that has not
    // been sent yet.
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_TRUE(reportMicMute(true));
    ASSERT_TRUE(waitForCalls(2));
    ASSERT_TRUE(reportMicMute(false));
    ASSERT_TRUE(waitForCalls(3));
    ASSERT_TRUE(send({{QStringLiteral("cmd"), QStringLiteral("emulator-unplug")}}));
    ASSERT_TRUE(waitForCalls(4));
    ASSERT_TRUE(send({{QStringLiteral("cmd"), QStringLiteral("emulator-plug")}}));
    ASSERT_TRUE(waitForCalls(5));
    // The connect at start raised none.
    EXPECT_EQ(summaries(), (std::vector<std::string>{"聊天模式", "话筒已静音",
                                                 "话筒已取消静音", "设备已拔出",
                                                 "设备已插入"}));
    // For i = 1 the id is 41 and for i = 4 it is 44: the five notices form one chain, across the
    // unplugging too.
    for (std::size_t i = 0; i < standIn.calls.size(); ++i)
        EXPECT_EQ(standIn.calls[i].replaces, i == 0 ? 0u : 40u + i) << i;
    // The last notice tells only of the plugging in; this checks that the panel has its connection
    // back.
    EXPECT_TRUE(waitForPanel(p, [](const QJsonObject& panel) { return panel[QStringLiteral("connected")].toBool(); }));
}

TEST_F(NoticeBus, AKindTurnedOffGivesNoneAndTheTraditionalStateSpeaksTraditional)
{
    writeSettingIni("[notices]\nworkMode=0\n");
    startService();
    QProcess& p = startPanel(true, "zh_TW");
    ASSERT_TRUE(selectWorkMode(1));
    // Shows that the key has arrived and been handled, so a missing notice comes from the setting
    // and not from a delay.
    ASSERT_TRUE(waitForPanel(p, [](const QJsonObject& panel) {
        return panel[QStringLiteral("controls")][QStringLiteral("chat-mode")][QStringLiteral("checked")].toBool();
    }));
    ASSERT_TRUE(reportMicMute(true));
    ASSERT_TRUE(waitForCalls(1));
    // The program's notices leave in order: a work-mode notice would have come first.
    EXPECT_EQ(summaries(), std::vector<std::string>{"話筒已靜音"});
}

TEST_F(NoticeBus, WithoutANotificationServiceTheKeysStillWork)
{
    // The bus is running but nobody owns the notification name on it, since startService is not
    // called.
    QProcess& p = startPanel(true);
    const auto checked = [](const char* control) {
        return [control](const QJsonObject& panel) {
            return panel[QStringLiteral("controls")][QLatin1String(control)][QStringLiteral("checked")].toBool();
        };
    };
    ASSERT_TRUE(selectWorkMode(1));
    EXPECT_TRUE(waitForPanel(p, checked("chat-mode")));
    ASSERT_TRUE(reportMicMute(true));
    EXPECT_TRUE(waitForPanel(p, checked("mic-mute")));
    EXPECT_EQ(p.state(), QProcess::Running);
}

}  // namespace
}  // namespace pavona
