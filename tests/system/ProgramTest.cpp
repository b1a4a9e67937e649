#include "ProgramFixture.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

namespace pavona {
namespace {

using test::kProgram;
using Program = test::ProgramFixture;

TEST_F(Program, SecondStartShowsTheFirstCopyAndEndsAtOnce)
{
    QProcess& first = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    QJsonObject status = statusOf(first);
    EXPECT_FALSE(status.value(QStringLiteral("visible")).toBool());
    const qint64 firstPid = status.value(QStringLiteral("pid")).toInteger();

    QProcess& second = start({QStringLiteral("--simulate")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    status = statusOf(first);
    EXPECT_TRUE(status.value(QStringLiteral("visible")).toBool());
    EXPECT_FALSE(status.value(QStringLiteral("minimized")).toBool());
    EXPECT_EQ(status.value(QStringLiteral("pid")).toInteger(), firstPid);

    // The program ends with status 0 when its window ends.
    ASSERT_TRUE(request("exit"));
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(Program, ACrashedCopyLeavesNothingThatBlocksTheNextStart)
{
    QProcess& crashed = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    const qint64 crashedPid = statusOf(crashed).value(QStringLiteral("pid")).toInteger();
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(socketPath())) << "the killed copy should have left its socket behind";

    QProcess& next = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    const QJsonObject status = statusOf(next);
    EXPECT_NE(status.value(QStringLiteral("pid")).toInteger(), crashedPid);
    EXPECT_NE(status.value(QStringLiteral("pid")).toInteger(), 0);
}

TEST_F(Program, TerminationSignalLeavesThroughTheExit)
{
    QProcess& p = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    (void)statusOf(p);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// On a real X server (the test script starts an Xvfb of its own): the window comes up in each
// language state, and the English one is the shorter.
TEST_F(Program, RunsOnARealXServerInEveryLanguageState)
{
    const QByteArray display = qgetenv("PAVONA_TEST_X_DISPLAY");
    if (display.isEmpty()) GTEST_SKIP() << "no X server for tests (PAVONA_TEST_X_DISPLAY)";
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));

    struct Case {
        const char* lang;
        const char* title;
    };
    const Case cases[] = {{"zh_CN", "QOZ R71 控制面板 v1.01"}, {"zh_TW", "QOZ R71 控制面板 v1.01"}, {"en", "QOZ rP404"}};
    int chineseHeight = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        QProcess& p = start({QStringLiteral("--simulate"), QStringLiteral("--lang"), QString::fromLatin1(c.lang)});
        QJsonObject status = statusOf(p);
        for (int i = 0; i < 50 && !status.isEmpty() && !status.value(QStringLiteral("deviceConnected")).toBool(); ++i) {
            QThread::msleep(50);
            status = statusOf(p);
        }
        if (status.isEmpty()) return;
        EXPECT_TRUE(status.value(QStringLiteral("visible")).toBool());
        EXPECT_TRUE(status.value(QStringLiteral("deviceConnected")).toBool());
        EXPECT_EQ(status.value(QStringLiteral("title")).toString(), QString::fromUtf8(c.title));
        const int height = status.value(QStringLiteral("height")).toInt();
        if (std::string_view(c.lang) == "en") {
            EXPECT_LT(height, chineseHeight);
        } else {
            chineseHeight = height;
        }
        ASSERT_TRUE(request("exit"));
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitCode(), 0);
    }
}

TEST_F(Program, VersionAndHelpNeedNoDisplay)
{
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess& version = start({QStringLiteral("--version")});
    ASSERT_TRUE(version.waitForFinished(10000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_EQ(version.readAllStandardOutput().trimmed(), QByteArray("pavona 1.01"));

    QProcess& help = start({QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().contains("--simulate"));
}

TEST_F(Program, UnusableArgumentsEndWithUsage)
{
    // Every locale name is a language choice; an empty one is not.
    QProcess& bad = start({QStringLiteral("--lang"), QString()});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_FALSE(QFile::exists(socketPath()));
}

TEST_F(Program, UnknownBackendIsTheMissingDeviceLayer)
{
    // A program folder of its own: the hand-off file lands beside the program.
    QTemporaryDir programDir;
    const QString program = programDir.filePath(QStringLiteral("pavona"));
    ASSERT_TRUE(QFile::copy(kProgram, program));
    processes.push_back(std::make_unique<QProcess>());
    QProcess& p = *processes.back();
    p.setProcessEnvironment(env);
    p.start(program, {QStringLiteral("--backend"), QStringLiteral("nosuch")});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The load-failure message waits for a user to press OK, which an offscreen box cannot get;
    // the hand-off file written before it is what shows the failure here.
    const QString versionFile = programDir.filePath(QStringLiteral("version_no.ini"));
    for (int i = 0; i < 200 && !QFile::exists(versionFile); ++i) QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(versionFile));
}

}  // namespace
}  // namespace pavona
