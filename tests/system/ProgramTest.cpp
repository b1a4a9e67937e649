#include "ProgramFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <iterator>
#include <random>
#include <tuple>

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

// Something that is no file where setting.ini belongs is passed over, never waited on: every
// reader of the file at start would otherwise hold the window there.
TEST_F(Program, AFifoInPlaceOfTheSettingsFileDoesNotHoldTheStart)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings.filePath(QStringLiteral("setting.ini"))).constData(), 0600), 0);
    QProcess& p = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    EXPECT_NE(statusOf(p).value(QStringLiteral("pid")).toInteger(), 0);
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

// --send as a script uses it: the status says what went wrong, and a client leaves nothing behind.
TEST_F(Program, SendTellsBadUsageFromNoAnswer)
{
    const struct {
        const char* request;
        int exitCode;
        const char* err;
    } cases[] = {
        {"{bad json", 2, "pavona: the request is not valid JSON: unterminated object at character 3\n"},
        {"[1,2]", 2, "pavona: the request is not a JSON object\n"},
        {"status", 1, "pavona: no running copy answered\n"},
        {R"({"cmd":"status"})", 1, "pavona: no running copy answered\n"},
    };
    for (const auto& c : cases) {
        QProcess& p = startCapturingStderr({QStringLiteral("--send"), QString::fromUtf8(c.request)});
        ASSERT_TRUE(p.waitForFinished(10000)) << c.request;
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.request;
        EXPECT_EQ(p.readAllStandardError().toStdString(), c.err) << c.request;
    }
    EXPECT_FALSE(QFileInfo::exists(runtimeBase.filePath(QStringLiteral("pavona")))) << "a client made the runtime folder";
}

TEST_F(Program, UnknownBackendIsTheMissingDeviceLayer)
{
    // A program folder of its own: the hand-off file lands beside the program.
    QTemporaryDir programDir;
    const QString program = programDir.filePath(QStringLiteral("pavona"));
    ASSERT_TRUE(QFile::copy(kProgram, program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PAVONA_BIN_DIR "/libpavona-panel.so"),
                            programDir.filePath(QStringLiteral("libpavona-panel.so"))));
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

// The program alone in a folder: what needs no window still works, a start says in one line that
// its window library is missing or unusable, and ends with status 5. The library is looked for
// beside the program only, never in the current folder or the library path.
TEST_F(Program, WithoutItsWindowLibraryAStartEndsWithOneLine)
{
    QTemporaryDir programDir;
    const QString program = programDir.filePath(QStringLiteral("pavona"));
    ASSERT_TRUE(QFile::copy(kProgram, program));
    const QString library = programDir.filePath(QStringLiteral("libpavona-panel.so"));
    const auto run = [&](const QStringList& args) {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *processes.back();
        QProcessEnvironment e = env;
        // The build folder holds a good window library: neither of these may lead to it.
        e.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(PAVONA_BIN_DIR));
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(QStringLiteral(PAVONA_BIN_DIR));
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(15000));
        return std::make_tuple(p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError());
    };

    const auto [versionStatus, versionOut, versionErr] = run({QStringLiteral("--version")});
    EXPECT_EQ(versionStatus, 0);
    EXPECT_EQ(versionOut, QByteArray("pavona 1.01\n"));

    const auto [sendStatus, sendOut, sendErr] = run({QStringLiteral("--send"), QStringLiteral("status")});
    EXPECT_EQ(sendStatus, 1);
    EXPECT_EQ(sendErr, QByteArray("pavona: no running copy answered\n"));

    struct Case {
        const char* what;
        QByteArray contents;  // of the window library; null for none
    };
    QFile module(QStringLiteral(PAVONA_BIN_DIR "/QOZVote.so"));
    ASSERT_TRUE(module.open(QIODevice::ReadOnly));
    const Case cases[] = {
        {"missing", QByteArray()},
        {"not a library", QByteArray("not an ELF file\n")},
        {"a library without the window's entry", module.readAll()},
    };
    for (const Case& c : cases) {
        QFile::remove(library);
        if (!c.contents.isNull()) {
            QFile f(library);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contents);
        }
        const auto [status, out, err] = run({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
        EXPECT_EQ(status, 5) << c.what;
        EXPECT_TRUE(out.isEmpty()) << c.what;
        EXPECT_TRUE(err.startsWith("pavona: cannot start: ")) << c.what << ": " << err.constData();
        EXPECT_TRUE(err.contains(library.toLocal8Bit())) << c.what << ": " << err.constData();
        EXPECT_EQ(err.count('\n'), 1) << c.what << ": " << err.constData();
    }
    EXPECT_FALSE(QFile::exists(socketPath()));
}

// Refusals to start are non-zero with one line on stderr, so scripts can see them.
TEST_F(Program, RefusalsToStartEndNonZeroWithOneLineOnStderr)
{
    // A file where the runtime folder belongs.
    QFile blocker(runtimeBase.filePath(QStringLiteral("pavona")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess& p = startCapturingStderr({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 3);
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.startsWith("pavona: ")) << err.constData();
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
}

// A copy that holds the lock and never answers: after the show request and the wait for the
// lock, the start gives up with its own status.
TEST_F(Program, ALockHolderThatNeverAnswersIsReported)
{
    const QString folder = runtimeBase.filePath(QStringLiteral("pavona"));
    ASSERT_TRUE(QDir().mkdir(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto holder = SingleInstanceLock::tryAcquire(folder);
    ASSERT_TRUE(holder);
    QProcess& p = startCapturingStderr({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 4);
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.startsWith("pavona: ")) << err.constData();
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
    EXPECT_FALSE(QFile::exists(socketPath()));
}

// A start while the running copy is ending: the holder lets go of the lock a moment after it
// stopped answering, and the new copy takes over instead of ending with nothing running.
TEST_F(Program, AStartWhileTheHolderIsEndingTakesOver)
{
    const QString folder = runtimeBase.filePath(QStringLiteral("pavona"));
    ASSERT_TRUE(QDir().mkdir(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto holder = SingleInstanceLock::tryAcquire(folder);
    ASSERT_TRUE(holder);
    QProcess& p = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    // Let go while the new copy still asks for the holder or waits for the lock.
    QThread::msleep(1000);
    holder.reset();
    const QJsonObject status = statusOf(p);
    EXPECT_EQ(status.value(QStringLiteral("pid")).toInteger(), p.processId());
}

// The runtime folder, or what is in it, taken away under the running copy (a cleaner, a user's
// rm -r): the copy puts its lock and socket back, so it can still be reached and a new start hands
// over to it instead of running a second copy beside it.
TEST_F(Program, ARuntimeFolderTakenAwayIsPutBackAndANewStartStillHandsOver)
{
    const struct {
        const char* name;
        void (*disturb)(const QString& folder);
    } cases[] = {
        // As rm -r does it, entries first. Whether the folder itself goes too depends on how fast
        // the copy puts its entries back, so the result is not what is tested.
        {"folder removed", [](const QString& folder) { (void)QDir(folder).removeRecursively(); }},
        {"folder moved away",
         [](const QString& folder) { ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".old"))); }},
        {"socket removed", [](const QString& folder) { ASSERT_TRUE(QFile::remove(controlSocketPath(folder))); }},
        {"lock removed",
         [](const QString& folder) { ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/instance.lock"))); }},
        {"removed twice",
         [](const QString& folder) {
             for (int i = 0; i < 2; ++i) {
                 (void)QDir(folder).removeRecursively();
                 for (int j = 0; j < 200 && !QFile::exists(controlSocketPath(folder)); ++j) QThread::msleep(20);
             }
         }},
    };
    const QString folder = runtimeBase.filePath(QStringLiteral("pavona"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess& first = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
        const qint64 firstPid = statusOf(first).value(QStringLiteral("pid")).toInteger();
        ASSERT_NE(firstPid, 0);
        c.disturb(folder);
        const QString lock = folder + QStringLiteral("/instance.lock");
        for (int i = 0; i < 200 && !(QFile::exists(lock) && QFile::exists(socketPath())); ++i) QThread::msleep(20);
        EXPECT_EQ(statusOf(first).value(QStringLiteral("pid")).toInteger(), firstPid);

        QProcess& second = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
        EXPECT_TRUE(second.waitForFinished(15000)) << "a second copy runs beside the first";
        EXPECT_EQ(second.exitCode(), 0);
        const QJsonObject status = statusOf(first);
        EXPECT_EQ(status.value(QStringLiteral("pid")).toInteger(), firstPid);
        EXPECT_TRUE(status.value(QStringLiteral("visible")).toBool()) << "the hand-over shows the running copy";

        ASSERT_TRUE(request("exit"));
        EXPECT_TRUE(first.waitForFinished(15000));
        EXPECT_EQ(first.exitCode(), 0);
        processes.clear();
        (void)QDir(folder + QStringLiteral(".old")).removeRecursively();
    }
}

// Without $XDG_RUNTIME_DIR the lock and the socket live in the user's cache folder, not in /tmp.
TEST_F(Program, WithoutARuntimeDirTheCacheFolderHoldsTheSocket)
{
    QTemporaryDir home;
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.insert(QStringLiteral("HOME"), home.path());
    QProcess& p = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    const QString socket = controlSocketPath(home.filePath(QStringLiteral(".cache/pavona-runtime")));
    std::optional<QJsonObject> reply;
    for (int i = 0; i < 100 && !reply && p.state() != QProcess::NotRunning; ++i)
        reply = sendControlRequest(socket, QJsonObject{{QStringLiteral("cmd"), QStringLiteral("status")}}, 200);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value(QStringLiteral("pid")).toInteger(), p.processId());
    ASSERT_TRUE(sendControlRequest(socket, QJsonObject{{QStringLiteral("cmd"), QStringLiteral("exit")}}, 5000));
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 0);
}

// Without a usable $XDG_RUNTIME_DIR, Qt is not left to make a runtime folder of its own (in the
// temporary folder, where another user can take the name first, or under the current folder for a
// relative value), nor to warn about it; the panel still answers in the user's cache folder.
TEST_F(Program, WithoutAUsableRuntimeDirNothingLandsInTmpOrTheCurrentFolder)
{
    const struct {
        const char* name;
        const char* value;  // nullptr: unset
    } cases[] = {{"unset", nullptr}, {"empty", ""}, {"relative", "run/user"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home, tmp, here;
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (c.value != nullptr) env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromLatin1(c.value));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *processes.back();
        p.setProcessEnvironment(withSanitizerAllowances(env));
        p.setWorkingDirectory(here.path());
        p.start(kProgram, {QStringLiteral("--simulate"), QStringLiteral("--hidden")});
        ASSERT_TRUE(p.waitForStarted(10000));
        const QString socket = controlSocketPath(home.filePath(QStringLiteral(".cache/pavona-runtime")));
        std::optional<QJsonObject> reply;
        for (int i = 0; i < 100 && !reply && p.state() != QProcess::NotRunning; ++i)
            reply = sendControlRequest(socket, QJsonObject{{QStringLiteral("cmd"), QStringLiteral("status")}}, 200);
        ASSERT_TRUE(reply);
        ASSERT_TRUE(sendControlRequest(socket, QJsonObject{{QStringLiteral("cmd"), QStringLiteral("exit")}}, 5000));
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitCode(), 0);
        const QByteArray err = p.readAllStandardError();
        EXPECT_FALSE(err.contains("XDG_RUNTIME_DIR")) << err.constData();
        EXPECT_FALSE(err.contains("runtime directory")) << err.constData();
        EXPECT_EQ(QDir(tmp.path()).entryList({QStringLiteral("runtime-*")}, QDir::AllEntries | QDir::System).join(' '),
                  QString());
        EXPECT_EQ(QDir(here.path())
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                      .join(' '),
                  QString());
        processes.clear();
    }
}

// With no private folder at all the start is refused as before, and before Qt makes a folder of
// its own in the temporary folder; an unusable command line is still told as such.
TEST_F(Program, WithoutAnyPrivateFolderTheRefusalComesBeforeQtMakesOne)
{
    const struct {
        const char* name;
        QStringList args;
        int status;
    } cases[] = {
        {"no runtime dir, cache folder nor home", {QStringLiteral("--simulate"), QStringLiteral("--hidden")}, 3},
        {"and a bad command line", {QStringLiteral("--lang"), QString()}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.remove(QStringLiteral("HOME"));
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        QProcess& p = startCapturingStderr(c.args);
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitCode(), c.status);
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.startsWith("pavona: ")) << err.constData();
        if (c.status == 3) {
            EXPECT_EQ(err.count('\n'), 1) << err.constData();
        }
        EXPECT_FALSE(err.contains("XDG_RUNTIME_DIR not set")) << err.constData();
        EXPECT_EQ(QDir(tmp.path()).entryList({QStringLiteral("runtime-*")}, QDir::AllEntries | QDir::System).join(' '),
                  QString());
    }
}

// Whether every settings file in the folder is whole: lines of sections and keys only, each with
// its line end, and every value the program writes well-formed. Empty when so, else what is not.
std::string settingsFilesProblem(const QString& folder, bool temporaryFilesAllowed)
{
    static const QRegularExpression section(QStringLiteral("^\\[[A-Za-z]+\\]$"));
    static const QRegularExpression entry(QStringLiteral("^([A-Za-z]+)=(.*)$"));
    static const QRegularExpression hexBlock(QStringLiteral("^[0-9a-fA-F]{16}$"));
    const QStringList known = {QStringLiteral("setting.ini"), QStringLiteral("UserConfig_1.ini"),
                               QStringLiteral("UserConfig_2.ini"), QStringLiteral("UserConfig_3.ini"),
                               QStringLiteral("UserConfig_4.ini")};
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(QLatin1Char('.'))) {
            if (!temporaryFilesAllowed) return "a temporary file remains: " + name.toStdString();
            continue;
        }
        if (!known.contains(name)) return "an unknown file: " + name.toStdString();
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) return "cannot read " + name.toStdString();
        const QByteArray content = file.readAll();
        if (content.isEmpty() || !content.endsWith('\n')) return name.toStdString() + " is cut short";
        int entries = 0;
        for (const QByteArray& raw : content.chopped(1).split('\n')) {
            const QString line = QString::fromLatin1(raw);
            if (section.match(line).hasMatch()) continue;
            const QRegularExpressionMatch m = entry.match(line);
            if (!m.hasMatch()) return name.toStdString() + " has a broken line: " + line.toStdString();
            ++entries;
            const QString key = m.captured(1);
            const QString value = m.captured(2);
            const bool valid = key == QLatin1String("CurrentConfig")        ? QStringList{"1", "2", "3", "4"}.contains(value)
                               : key == QLatin1String("settingToVoiceYing") ? value == QLatin1String("1")
                               : key.startsWith(QLatin1String("settingTo")) ? hexBlock.match(value).hasMatch()
                                                                             : true;
            if (!valid) return name.toStdString() + " holds " + line.toStdString();
        }
        if (entries == 0) return name.toStdString() + " holds no setting";
    }
    return "";
}

// kill -9 at random moments of a first start and of a burst of steps: every settings file is
// absent or whole, and the next start leaves no temporary file. The moments are random (from a
// fixed seed); the checks hold whatever moment the kill lands on.
TEST_F(Program, KilledAtAnyMomentItLeavesOnlyWholeSettingsFiles)
{
    constexpr int kRounds = 50;
    constexpr int kMinimumRounds = 10;
    constexpr qint64 kTimeBudgetMs = 100000;  // slow builds (sanitizers) do fewer rounds
    std::mt19937 random(7);
    std::uniform_int_distribution<int> startMoment(0, 400);
    std::uniform_int_distribution<int> burstMoment(0, 80);
    QElapsedTimer clock;
    clock.start();
    const QStringList args = {QStringLiteral("--simulate"), QStringLiteral("--hidden")};
    const QByteArray steps[] = {R"({"cmd":"step","control":"monitor-volume","direction":"up"})",
                                R"({"cmd":"step","control":"music-volume","direction":"down"})",
                                R"({"cmd":"click","control":"preset-2"})", R"({"cmd":"click","control":"preset-1"})",
                                R"({"cmd":"step","control":"effect-type","direction":"up"})"};
    int round = 0;
    for (; round < kRounds && (round < kMinimumRounds || clock.elapsed() < kTimeBudgetMs); ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        env.insert(QStringLiteral("PAVONA_CONFIG_DIR"), folder.path());

        QProcess& first = start(args);
        QThread::msleep(static_cast<unsigned long>(startMoment(random)));
        first.kill();
        ASSERT_TRUE(first.waitForFinished(10000));
        ASSERT_EQ(settingsFilesProblem(folder.path(), true), "");

        QProcess& stepped = start(args);
        for (int i = 0; i < 100 && !statusOf(stepped).value(QStringLiteral("deviceConnected")).toBool(); ++i)
            QThread::msleep(20);
        QLocalSocket burst;
        burst.connectToServer(socketPath());
        ASSERT_TRUE(burst.waitForConnected(5000));
        for (std::size_t i = 0; i < 40; ++i) burst.write(steps[i % std::size(steps)] + '\n');
        ASSERT_TRUE(burst.waitForBytesWritten(5000));
        QThread::msleep(static_cast<unsigned long>(burstMoment(random)));
        stepped.kill();
        ASSERT_TRUE(stepped.waitForFinished(10000));
        ASSERT_EQ(settingsFilesProblem(folder.path(), true), "");

        QProcess& next = start(args);
        for (int i = 0; i < 100 && !statusOf(next).value(QStringLiteral("deviceConnected")).toBool(); ++i)
            QThread::msleep(20);
        ASSERT_TRUE(request("exit"));
        ASSERT_TRUE(next.waitForFinished(15000));
        EXPECT_EQ(next.exitCode(), 0);
        ASSERT_EQ(settingsFilesProblem(folder.path(), false), "");
        ASSERT_TRUE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("setting.ini"))));
        processes.clear();
    }
    EXPECT_GE(round, kMinimumRounds);
}

}  // namespace
}  // namespace pavona
