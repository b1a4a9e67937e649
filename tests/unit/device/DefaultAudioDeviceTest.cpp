#include "device/AudioEndpointChoice.h"
#include "device/DefaultAudioDevice.h"
#include "support/FakeEventPump.h"
#include "support/SilentSocket.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

#include <QFile>

#include <cstdlib>
#include <grp.h>
#include <memory>
#include <optional>
#include <ostream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pavona {
namespace {

// ---- choosing the endpoint ------------------------------------------------------------------

struct ChoiceCase {
    const char* what;
    std::vector<AudioEndpoint> endpoints;
    std::optional<QString> chosen;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }

AudioEndpoint ep(const char* name, const char* description, bool monitor = false)
{
    return AudioEndpoint{QString::fromUtf8(name), QString::fromUtf8(description), monitor};
}

class EndpointChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(EndpointChoice, FirstMatchingDescriptionWins)
{
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(firstMatchingEndpoint(c.endpoints, QStringLiteral("QOZ R71")), c.chosen) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointChoice,
    testing::Values(
        ChoiceCase{"exact", {ep("a", "QOZ R71")}, QStringLiteral("a")},
        ChoiceCase{"between other words", {ep("x", "Speakers"), ep("a", "USB QOZ R71 Audio Device")}, QStringLiteral("a")},
        ChoiceCase{"lower case is another name", {ep("a", "qoz r71 audio"), ep("b", "Qoz R71")}, std::nullopt},
        ChoiceCase{"near misses", {ep("a", "QOZR71"), ep("b", "QOZ  R71"), ep("c", "QOZ R7"), ep("d", "QOZ RT-5")}, std::nullopt},
        ChoiceCase{"the first of two", {ep("first", "QOZ R71 Audio"), ep("second", "QOZ R71 Audio")}, QStringLiteral("first")},
        ChoiceCase{"a monitor never", {ep("m", "Monitor of QOZ R71 Audio", true), ep("mic", "QOZ R71 Mic")}, QStringLiteral("mic")},
        ChoiceCase{"only a monitor", {ep("m", "Monitor of QOZ R71 Audio", true)}, std::nullopt},
        ChoiceCase{"the name is not the description", {ep("QOZ R71", "Speakers")}, std::nullopt},
        ChoiceCase{"nothing listed", {}, std::nullopt}));

TEST(DefaultAudioOutcome, WordsOnTheControlSocket)
{
    const std::pair<DefaultAudioOutcome, const char*> words[] = {
        {DefaultAudioOutcome::Set, "set"},           {DefaultAudioOutcome::NoMatch, "no-match"},
        {DefaultAudioOutcome::NoServer, "no-server"}, {DefaultAudioOutcome::Refused, "refused"},
        {DefaultAudioOutcome::TimedOut, "timed-out"},
    };
    for (const auto& [outcome, word] : words) EXPECT_EQ(outcomeName(outcome), QLatin1String(word));
}

// ---- the request, against servers that are not there or never answer -----------------------

std::vector<QString>* g_deviceLines = nullptr;

void collectDeviceLines(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (g_deviceLines != nullptr && context.category != nullptr && qstrcmp(context.category, "pavona.device") == 0)
        g_deviceLines->push_back(message);
}

class DefaultAudioRequest : public testing::Test {
protected:
    DefaultAudioRequest()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("pavona.device.info=true"));
        g_deviceLines = &lines;
        previousHandler = qInstallMessageHandler(collectDeviceLines);
    }
    ~DefaultAudioRequest() override
    {
        qInstallMessageHandler(previousHandler);
        g_deviceLines = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }

    QString silentServer()
    {
        const QString path = folder.filePath(QStringLiteral("silent"));
        silent = std::make_unique<test::SilentSocket>(path);
        EXPECT_TRUE(silent->listening());
        return QStringLiteral("unix:") + path;
    }
    QString missingServer() const { return QStringLiteral("unix:") + folder.filePath(QStringLiteral("nothing-here")); }

    DefaultAudioOptions options(const QString& server)
    {
        DefaultAudioOptions o;
        o.server = server;
        o.scheduleTimeout = [this](int ms, std::function<void()> callback) {
            timeoutsAsked.push_back(ms);
            clock.schedule(ms, std::move(callback));
        };
        return o;
    }

    // Runs Qt's events until `done` or a generous bound, so a failure cannot hang the run.
    template <typename Done>
    bool runUntil(Done done)
    {
        for (int i = 0; i < 5000 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::msleep(1);
        }
        return done();
    }
    // Gives the libpulse thread time to do whatever it would do; nothing is asserted about time.
    void settle()
    {
        for (int i = 0; i < 100; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::msleep(1);
        }
    }
    void advance(int ms)
    {
        clock.sleep(ms);
        clock.dispatchAll();
    }

    static int argc;
    static char* argv[];
    QCoreApplication app{argc, argv};
    QTemporaryDir folder;
    std::unique_ptr<test::SilentSocket> silent;
    test::FakeEventPump clock;
    std::vector<int> timeoutsAsked;
    std::vector<QString> lines;
    QtMessageHandler previousHandler = nullptr;
};

int DefaultAudioRequest::argc = 1;
char* DefaultAudioRequest::argv[] = {const_cast<char*>("device_tests"), nullptr};

TEST_F(DefaultAudioRequest, NoServerEndsQuietlyWithOneLine)
{
    DefaultAudioDevice device(options(missingServer()));
    std::vector<DefaultAudioResult> results;
    device.request([&](const DefaultAudioResult& r) { results.push_back(r); });
    EXPECT_TRUE(results.empty()) << "the completion must not run inside request()";
    EXPECT_TRUE(device.isBusy());

    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0].outcome, DefaultAudioOutcome::NoServer);
    EXPECT_EQ(results[0].sink, QString());
    EXPECT_EQ(results[0].source, QString());
    EXPECT_FALSE(device.isBusy());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("default audio device \"QOZ R71\": no-server, sink none, source none")))
        << lines[0].toStdString();

    // The time-out that was still on its way changes nothing.
    advance(2000);
    settle();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(lines.size(), 1u);
}

// libpulse is loaded by the first request; without its module the request ends as it does when
// no server can be reached, and says why in its line.
TEST_F(DefaultAudioRequest, WithoutTheLibpulseModuleTheRequestFindsNoServer)
{
    DefaultAudioOptions o = options(silentServer());
    o.pulseModule = folder.filePath(QStringLiteral("pavona-pulse.so"));
    DefaultAudioDevice device(o);
    std::vector<DefaultAudioResult> results;
    device.request([&](const DefaultAudioResult& r) { results.push_back(r); });
    EXPECT_TRUE(results.empty()) << "the completion must not run inside request()";

    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0].outcome, DefaultAudioOutcome::NoServer);
    EXPECT_EQ(results[0].sink, QString());
    EXPECT_EQ(results[0].source, QString());
    EXPECT_FALSE(device.isBusy());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "default audio device \"QOZ R71\": no-server, sink none, source none (libpulse cannot be loaded: ")))
        << lines[0].toStdString();
}

TEST_F(DefaultAudioRequest, ServerThatNeverAnswersTimesOutAfterTwoSeconds)
{
    DefaultAudioDevice device(options(silentServer()));
    std::vector<DefaultAudioResult> results;
    device.request([&](const DefaultAudioResult& r) { results.push_back(r); });
    EXPECT_EQ(timeoutsAsked, std::vector<int>{2000});

    settle();
    advance(1999);
    settle();
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(device.isBusy());

    advance(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, DefaultAudioOutcome::TimedOut);
    EXPECT_EQ(results[0].sink, QString());
    EXPECT_EQ(results[0].source, QString());
    EXPECT_FALSE(device.isBusy());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("timed-out"))) << lines[0].toStdString();

    settle();
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(DefaultAudioRequest, TheTimeOutIsAnOption)
{
    DefaultAudioOptions o = options(silentServer());
    o.timeoutMs = 350;
    DefaultAudioDevice device(o);
    bool ended = false;
    device.request([&](const DefaultAudioResult&) { ended = true; });
    EXPECT_EQ(timeoutsAsked, std::vector<int>{350});
    advance(349);
    EXPECT_FALSE(ended);
    advance(1);
    EXPECT_TRUE(ended);
}

TEST_F(DefaultAudioRequest, RequestsWhileOneRunsShareItsResult)
{
    DefaultAudioDevice device(options(silentServer()));
    std::vector<DefaultAudioOutcome> first, second;
    int signalled = 0;
    QObject::connect(&device, &DefaultAudioDevice::finished, [&](const DefaultAudioResult&) { ++signalled; });
    device.request([&](const DefaultAudioResult& r) { first.push_back(r.outcome); });
    device.request([&](const DefaultAudioResult& r) { second.push_back(r.outcome); });
    device.request();
    EXPECT_EQ(timeoutsAsked.size(), 1u) << "one request runs, not three";

    advance(2000);
    EXPECT_EQ(first, std::vector<DefaultAudioOutcome>{DefaultAudioOutcome::TimedOut});
    EXPECT_EQ(second, std::vector<DefaultAudioOutcome>{DefaultAudioOutcome::TimedOut});
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(DefaultAudioRequest, ACompletionMayAskAgain)
{
    DefaultAudioDevice device(options(missingServer()));
    int ended = 0;
    std::function<void(const DefaultAudioResult&)> again = [&](const DefaultAudioResult&) {
        if (++ended == 1) device.request(again);
    };
    device.request(again);
    ASSERT_TRUE(runUntil([&] { return ended == 2; }));
    EXPECT_FALSE(device.isBusy());
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(DefaultAudioRequest, GoingAwayWhileARequestRunsCallsNobody)
{
    bool called = false;
    {
        DefaultAudioDevice device(options(silentServer()));
        device.request([&](const DefaultAudioResult&) { called = true; });
        settle();
    }
    advance(2000);
    settle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(lines.empty());
}

// Where no sound server runs, asking for the default device starts none, even where the user's
// client configuration would have libpulse start one. The request runs in a child, as another
// user than root where the test is root (libpulse never starts a server for root); the server
// it would start is a script that leaves a mark.
TEST_F(DefaultAudioRequest, StartsNoSoundServer)
{
    ASSERT_TRUE(folder.isValid());
    const QString mark = folder.filePath(QStringLiteral("server-started"));
    const QString daemon = folder.filePath(QStringLiteral("fake-pulseaudio"));
    {
        QFile script(daemon);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(mark).toUtf8());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(daemon).constData(), 0755), 0);
    const QString config = folder.filePath(QStringLiteral("client.conf"));
    {
        QFile conf(config);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("autospawn = yes\ndaemon-binary = %1\n").arg(daemon).toUtf8());
    }
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (uid == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        ASSERT_EQ(::chown(QFile::encodeName(folder.path()).constData(), uid, gid), 0);
    }
    const QByteArray home = QFile::encodeName(folder.path());
    const QByteArray runtime = QFile::encodeName(folder.filePath(QStringLiteral("runtime")));

    // The child's exit status: 0 no server reached and none started, 1 one was started, 2 another
    // outcome, 3 it could not become the other user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (uid != ::getuid() && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
        ::setenv("HOME", home.constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        ::setenv("PULSE_RUNTIME_PATH", runtime.constData(), 1);
        ::setenv("PULSE_CLIENTCONFIG", QFile::encodeName(config).constData(), 1);
        for (const char* name : {"PULSE_SERVER", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) ::unsetenv(name);
        std::optional<DefaultAudioResult> result;
        {
            DefaultAudioDevice device(options(QString()));
            device.request([&](const DefaultAudioResult& r) { result = r; });
            (void)runUntil([&] { return result.has_value(); });
        }
        if (QFile::exists(mark)) ::_exit(1);
        ::_exit(result && result->outcome == DefaultAudioOutcome::NoServer ? 0 : 2);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(QFile::exists(mark));
}

}  // namespace
}  // namespace pavona
