/*
 * Checks how the default audio device is set, from picking an endpoint by its description, through
 * the one-line answer of the helper program, to the request that runs that helper. The request
 * tests share a fixture with its own application object, a temporary folder, a captured log and a
 * fake clock. Processes and Qt events run in real time, while the request's time-out moves only
 * when a test advances the clock. A request therefore ends either through runUntil(), when the
 * helper finishes, or inside advance(), at the deadline; both ways must give one result and one
 * log line.
 */
#include "device/AudioEndpointChoice.h"
#include "device/DefaultAudioAnswer.h"
#include "device/DefaultAudioDevice.h"
#include "support/FakeEventPump.h"
#include "support/ProcessTree.h"
#include "support/SilentSocket.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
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
    std::optional<std::string> chosen;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }

AudioEndpoint ep(const char* name, const char* description, bool monitor = false)
{
    return AudioEndpoint{name, description, monitor};
}

class EndpointChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(EndpointChoice, FirstMatchingDescriptionWins)
{
    const ChoiceCase& c = GetParam();
    // The wanted text is fixed and must occur in the description exactly, with the same case and
    // spacing: "USB QOZ R71 Audio Device" matches, "QOZ  R71" with two blanks does not. Monitors
    // are passed over even when they match and come first, so the "a monitor never" case yields
    // "mic".
    EXPECT_EQ(firstMatchingEndpoint(c.endpoints, "QOZ R71"), c.chosen) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointChoice,
    testing::Values(
        ChoiceCase{"exact", {ep("a", "QOZ R71")}, std::string("a")},
        ChoiceCase{"between other words", {ep("x", "Speakers"), ep("a", "USB QOZ R71 Audio Device")}, std::string("a")},
        ChoiceCase{"lower case is another name", {ep("a", "qoz r71 audio"), ep("b", "Qoz R71")}, std::nullopt},
        ChoiceCase{"near misses", {ep("a", "QOZR71"), ep("b", "QOZ  R71"), ep("c", "QOZ R7"), ep("d", "QOZ RT-5")}, std::nullopt},
        ChoiceCase{"the first of two", {ep("first", "QOZ R71 Audio"), ep("second", "QOZ R71 Audio")}, std::string("first")},
        ChoiceCase{"a monitor never", {ep("m", "Monitor of QOZ R71 Audio", true), ep("mic", "QOZ R71 Mic")}, std::string("mic")},
        ChoiceCase{"only a monitor", {ep("m", "Monitor of QOZ R71 Audio", true)}, std::nullopt},
        ChoiceCase{"the name is not the description", {ep("QOZ R71", "Speakers")}, std::nullopt},
        ChoiceCase{"nothing listed", {}, std::nullopt}));

// The same words stand in the log line and in the helper's outcome field, so a changed word has to
// change in those places too.
TEST(DefaultAudioOutcome, WordsOnTheControlSocket)
{
    const std::pair<DefaultAudioOutcome, const char*> words[] = {
        {DefaultAudioOutcome::Set, "set"},           {DefaultAudioOutcome::NoMatch, "no-match"},
        {DefaultAudioOutcome::NoServer, "no-server"}, {DefaultAudioOutcome::Refused, "refused"},
        {DefaultAudioOutcome::TimedOut, "timed-out"},
    };
    for (const auto& [outcome, word] : words) EXPECT_EQ(outcomeName(outcome), QLatin1String(word));
}

// ---- the helper's answer line -----------------------------------------------------------------

TEST(DefaultAudioAnswerLine, NamesWithAnyByteSurvive)
{
    EXPECT_EQ(percentEncoded("alsa_output.usb-QOZ_R71-00~x"), "alsa_output.usb-QOZ_R71-00~x");
    // Blank, "=", "%" and line feed have a meaning in the answer line, so they must be escaped or
    // a name could end its own field. Encoding goes byte by byte: the two bytes C3 A9 become two
    // escapes, and FF survives although it is not valid UTF-8.
    EXPECT_EQ(percentEncoded("a b\xC3\xA9=%\n\xFF"), "a%20b%C3%A9%3D%25%0A%FF");
    EXPECT_EQ(percentDecoded("a%20b%C3%A9%3D%25%0A%FF"), std::optional<std::string>("a b\xC3\xA9=%\n\xFF"));
    EXPECT_EQ(percentDecoded(""), std::optional<std::string>(""));
    // The decoder takes only what the encoder writes. A bare blank or "=", a cut-off escape, a
    // digit that is not hexadecimal and lower-case hex digits are each refused, not passed
    // through.
    for (const char* bad : {"a b", "a%2", "a%", "%zz", "%2g", "a=b", "%c3"}) EXPECT_EQ(percentDecoded(bad), std::nullopt) << bad;
}

TEST(DefaultAudioAnswerLine, WholeInterruptedAndForeignLines)
{
    const DefaultAudioAnswer whole = readDefaultAudioAnswer("sink=a%20b source= outcome=refused detail=listing%20sources\n");
    EXPECT_TRUE(whole.complete);
    EXPECT_FALSE(whole.malformed);
    EXPECT_EQ(whole.sink, std::optional<std::string>("a b"));
    // An empty value is a known answer, that there is no such device, and differs from nullopt,
    // which means the field never arrived in full.
    EXPECT_EQ(whole.source, std::optional<std::string>(""));
    EXPECT_EQ(whole.outcome, std::optional<std::string>("refused"));
    EXPECT_EQ(whole.detail, "listing sources");

    // Killed after the sink's step: the sink is known, nothing else.
    for (const char* cut : {"sink=qoz_out ", "sink=qoz_out source=qoz_i", "sink=qoz_out source=qoz_in outcome=se"}) {
        const DefaultAudioAnswer a = readDefaultAudioAnswer(cut);
        EXPECT_FALSE(a.complete) << cut;
        EXPECT_FALSE(a.malformed) << cut;
        EXPECT_EQ(a.sink, std::optional<std::string>("qoz_out")) << cut;
        EXPECT_EQ(a.outcome, std::nullopt) << cut;
    }
    EXPECT_EQ(readDefaultAudioAnswer("").sink, std::nullopt);
    // A value counts only once the separator behind it has arrived. "sink=qoz_out " is settled by
    // its blank, but "sink=qoz_o" may be the front of a longer name and so gives no sink.
    EXPECT_EQ(readDefaultAudioAnswer("sink=qoz_o").sink, std::nullopt);

    // An interrupted line is the front of a good one; these can no longer become one. They lack a
    // field, have the fields in another order, carry a bare blank or a broken escape in a value,
    // or go on after the line feed.
    for (const char* foreign :
         {"hello\n", "sink=a source=b outcome=set\n", "source=b sink=a outcome=set detail=\n",
          "sink=a b source= outcome=set detail=\n", "sink=a source= outcome=set detail=\nmore",
          "sink=a source= outcome=set detail= x\n", "sink=a%2 source= outcome=set detail=\n", "sink=a\n"}) {
        const DefaultAudioAnswer a = readDefaultAudioAnswer(foreign);
        EXPECT_FALSE(a.complete) << foreign;
        EXPECT_TRUE(a.malformed) << foreign;
    }
}

// ---- the request, against servers that are not there or never answer -----------------------

std::vector<QString>* g_deviceLines = nullptr;

// Qt takes a plain function pointer as its message handler, so the list of the running test is
// reached through a global. Messages of other categories are dropped while this handler is
// installed.
void collectDeviceLines(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (g_deviceLines != nullptr && context.category != nullptr && qstrcmp(context.category, "pavona.device") == 0)
        g_deviceLines->push_back(message);
}

class DefaultAudioRequest : public testing::Test {
protected:
    DefaultAudioRequest()
    {
        // The line under test is logged at info level, so that level is switched on here and does
        // not depend on the environment's logging rules.
        QLoggingCategory::setFilterRules(QStringLiteral("pavona.device.info=true"));
        g_deviceLines = &lines;
        previousHandler = qInstallMessageHandler(collectDeviceLines);
    }
    ~DefaultAudioRequest() override
    {
        // The handler goes first, so that no message can reach the collector once its pointer is
        // cleared. This body runs before the members are destroyed, while `lines` still exists.
        qInstallMessageHandler(previousHandler);
        g_deviceLines = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }

    // Gives the address of a socket that listens but sends nothing, so a client can connect and
    // then waits. The fixture owns the socket, which keeps it open until the test has ended.
    QString silentServer()
    {
        const QString path = folder.filePath(QStringLiteral("silent"));
        silent = std::make_unique<test::SilentSocket>(path);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void; the same holds for the other helpers here that return a value.
        EXPECT_TRUE(silent->listening());
        return QStringLiteral("unix:") + path;
    }
    // Nothing creates this path, so connecting fails at once and does not wait for the deadline.
    QString missingServer() const { return QStringLiteral("unix:") + folder.filePath(QStringLiteral("nothing-here")); }

    // A stand-in for pavona-default-audio: a shell script with this body.
    QString standIn(const QString& name, const QByteArray& body)
    {
        const QString path = folder.filePath(name);
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body);
        // Closing writes out the buffered text and gives up the write handle. Both must happen
        // before the script is run, as Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        return path;
    }
    // A stand-in that writes its process id to `pidFile` after `first` and then waits for ever.
    QString hangingStandIn(const QString& pidFile, const QByteArray& first = {})
    {
        // The output comes before the process id, so whoever can read the id knows that `first`
        // has been written. `exec` turns the shell itself into `sleep`, so the id stays right and
        // killing it leaves no child behind. `first` is used as a printf format, so a percent sign
        // in it would have to be doubled.
        return standIn(QStringLiteral("hanging"), "printf '" + first + "'\necho $$ > '" + QFile::encodeName(pidFile) +
                                                      "'\nexec sleep 1000\n");
    }
    pid_t pidIn(const QString& pidFile)
    {
        pid_t pid = 0;
        EXPECT_TRUE(runUntil([&] {
            QFile f(pidFile);
            // The shell creates the file before it writes to it. An empty file reads as 0, which
            // counts as not ready, so the wait goes on. After a failed wait the result is 0, which
            // callers must check before they use it.
            return f.open(QIODevice::ReadOnly) && (pid = static_cast<pid_t>(f.readAll().trimmed().toInt())) > 0;
        }));
        return pid;
    }
    // Neither running nor a zombie waiting to be reaped.
    static bool gone(pid_t pid)
    {
        const std::vector<pid_t> children = test::childProcesses(::getpid());
        // Signal 0 delivers nothing and only asks whether the process exists. It still succeeds
        // for a zombie, and a refusal for lack of permission also means the process is there, so
        // only ESRCH counts as gone.
        return std::find(children.begin(), children.end(), pid) == children.end() && ::kill(pid, 0) != 0 && errno == ESRCH;
    }

    DefaultAudioOptions options(const QString& server)
    {
        DefaultAudioOptions o;
        o.server = server;
        // Puts the request's deadline on the fake clock and notes the length asked for. The
        // callback stays in the clock until its time comes, even if the device that asked is
        // destroyed before that.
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
        // `done` is asked before any event is handled and once more at the end, so it must bear
        // repeated calls. With at least 1 ms a round, the loop gives up after 5 seconds or
        // somewhat more.
        for (int i = 0; i < 5000 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::msleep(1);
        }
        return done();
    }
    // Gives the libpulse thread time to do whatever it would do; nothing is asserted about time.
    void settle()
    {
        // At least 100 ms of real time go by here, but the fake clock stands still, so no deadline
        // can pass during this wait.
        for (int i = 0; i < 100; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::msleep(1);
        }
    }
    void advance(int ms)
    {
        // Callbacks that fall due run inside this call, so tests can look at the result straight
        // after it without runUntil().
        clock.sleep(ms);
        clock.dispatchAll();
    }

    // QCoreApplication keeps references to both, so they must live at least as long as `app`;
    // being static they do. `app` stands before the other members so that it is created first and
    // destroyed last.
    static int argc;
    static char* argv[];
    QCoreApplication app{argc, argv};
    QTemporaryDir folder;
    std::unique_ptr<test::SilentSocket> silent;
    test::FakeEventPump clock;
    std::vector<int> timeoutsAsked;
    std::vector<QString> lines;
    QtMessageHandler previousHandler = nullptr;

    // The request ends once as NoServer with nothing set, and says so in one line that begins
    // with lineStart.
    void expectEndedWithNoServer(const DefaultAudioDevice& device, const std::vector<DefaultAudioResult>& results,
                                 const QString& lineStart)
    {
        // A fatal failure leaves only this function and not the test that called it, so callers go
        // on to ask HasFatalFailure(). The wait must succeed before results[0] is read.
        ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
        EXPECT_EQ(results[0].outcome, DefaultAudioOutcome::NoServer);
        EXPECT_EQ(results[0].sink, QString());
        EXPECT_EQ(results[0].source, QString());
        EXPECT_FALSE(device.isBusy());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].startsWith(lineStart)) << lines[0].toStdString();
    }
};

int DefaultAudioRequest::argc = 1;
char* DefaultAudioRequest::argv[] = {const_cast<char*>("device_tests"), nullptr};

TEST_F(DefaultAudioRequest, NoServerEndsQuietlyWithOneLine)
{
    // No helper is named in these options, so the request runs with the device's default helper
    // program.
    DefaultAudioDevice device(options(missingServer()));
    std::vector<DefaultAudioResult> results;
    device.request([&](const DefaultAudioResult& r) { results.push_back(r); });
    EXPECT_TRUE(results.empty()) << "the completion must not run inside request()";
    EXPECT_TRUE(device.isBusy());

    expectEndedWithNoServer(device, results,
                            QStringLiteral("default audio device \"QOZ R71\": no-server, sink none, source none"));
    if (HasFatalFailure()) return;

    // The time-out that was still on its way changes nothing.
    advance(2000);
    // Real time for anything still under way in the helper or the event queue, which could
    // otherwise bring a second result after the counts were checked.
    settle();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(lines.size(), 1u);
}

// The request runs in its helper program; without it the request ends as it does when no server
// can be reached, and says why in its line.
TEST_F(DefaultAudioRequest, WithoutTheHelperTheRequestFindsNoServer)
{
    const QString notExecutable = folder.filePath(QStringLiteral("not-executable"));
    {
        QFile f(notExecutable);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // If this file were run after all, it would report success with two names. The NoServer
        // result therefore shows that it was not started.
        f.write("#!/bin/sh\necho 'sink=a source=b outcome=set detail='\n");
    }
    // A server that is there but silent would lead to a time-out, so NoServer can only come from
    // the failed start.
    const QString server = silentServer();
    for (const QString& helper : {folder.filePath(QStringLiteral("pavona-default-audio")), notExecutable}) {
        SCOPED_TRACE(helper.toStdString());
        // Both helpers share one fixture and the check below demands exactly one line, so the line
        // of the first round must go.
        lines.clear();
        DefaultAudioOptions o = options(server);
        o.helperProgram = helper;
        DefaultAudioDevice device(o);
        std::vector<DefaultAudioResult> results;
        device.request([&](const DefaultAudioResult& r) { results.push_back(r); });
        EXPECT_TRUE(results.empty()) << "the completion must not run inside request()";

        // Only the start of the line is compared: the reason behind the last colon is left open.
        expectEndedWithNoServer(device, results,
                                QStringLiteral("default audio device \"QOZ R71\": no-server, sink none, source none (") +
                                    helper + QStringLiteral(" cannot be started: "));
        if (HasFatalFailure()) return;
        advance(2000);
        settle();
        EXPECT_EQ(results.size(), 1u);
    }
}

TEST_F(DefaultAudioRequest, ServerThatNeverAnswersTimesOutAfterTwoSeconds)
{
    DefaultAudioDevice device(options(silentServer()));
    std::vector<DefaultAudioResult> results;
    device.request([&](const DefaultAudioResult& r) { results.push_back(r); });
    EXPECT_EQ(timeoutsAsked, std::vector<int>{2000});

    // Lets the helper start and reach the silent server in real time before the clock moves, so
    // that the time-out meets a request that is really waiting.
    settle();
    // One millisecond short of the deadline nothing may have ended; the single millisecond added
    // below completes the 2000.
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

    // The helper's own end comes after the result was given and must not produce another one.
    settle();
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(DefaultAudioRequest, TheTimeOutIsAnOption)
{
    DefaultAudioOptions o = options(silentServer());
    // The limit moves with the option: still open at 349, ended at 350.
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

// Later requests join the one that is running: there is one deadline, one log line and one signal,
// yet each callback given is called once. A request without a callback joins in the same way.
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
        // Asks again only the first time, or the test would never come to rest. The finished
        // request must be put away before its callbacks run; otherwise this call would join the
        // request that is just ending, and no second result or second line would follow.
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
    // The deadline was handed to the clock before the device was destroyed, so its callback still
    // runs here and must cope with a device that no longer exists.
    advance(2000);
    settle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(lines.empty());
}

// ---- what the helper answers, through stand-ins ----------------------------------------------

struct AnswerCase {
    const char* what;
    const char* script;        // the stand-in's body
    DefaultAudioOutcome outcome;
    const char* sink;          // UTF-8
    const char* source;
    const char* lineEnd;       // how the log line ends; HELPER stands for the stand-in's path
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

class HelperAnswer : public DefaultAudioRequest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(HelperAnswer, BecomesTheResult)
{
    const AnswerCase& c = GetParam();
    DefaultAudioOptions o = options(QStringLiteral("unix:/run/x y/native"));
    o.helperProgram = standIn(QStringLiteral("stand-in"), c.script);
    DefaultAudioDevice device(o);
    std::vector<DefaultAudioResult> results;
    qputenv("PAVONA_STAND_IN_MARK", "from the panel");
    device.request([&](const DefaultAudioResult& r) { results.push_back(r); });
    qunsetenv("PAVONA_STAND_IN_MARK");
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    // Compares the words and not the enum values, so a failure names both outcomes.
    EXPECT_EQ(outcomeName(results[0].outcome), outcomeName(c.outcome));
    EXPECT_EQ(results[0].sink, QString::fromUtf8(c.sink));
    EXPECT_EQ(results[0].source, QString::fromUtf8(c.source));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8(c.lineEnd).replace(QStringLiteral("HELPER"), o.helperProgram)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("default audio device \"QOZ R71\": %1, ").arg(outcomeName(c.outcome))))
        << lines[0].toStdString();
    // The deadline of a request that has already been answered passes here and must add no second
    // result.
    advance(2000);
    settle();
    EXPECT_EQ(results.size(), 1u);
}

// The shell's printf reads its text as a format, so "%%20" reaches the panel as "%20". In the case
// that checks what the helper was given, each check has its own exit status, which the log line
// would show. The last five cases lose even names that arrived, such as sink=a before the crash: a
// helper that ends by itself counts only with a complete, known answer and status 0.
INSTANTIATE_TEST_SUITE_P(
    StandIns, HelperAnswer,
    testing::Values(
        AnswerCase{"a name with a space and a non-ASCII byte",
                   "printf 'sink=Desk%%20QOZ%%C3%%A9 source=qoz_in outcome=set detail=\\n'\n", DefaultAudioOutcome::Set,
                   "Desk QOZ\xC3\xA9", "qoz_in", "sink \"Desk QOZ\xC3\xA9\", source \"qoz_in\""},
        AnswerCase{"a refusal and its reason",
                   "printf 'sink=qoz_out source= outcome=refused detail=setting%%20the%%20default%%20source%%3A%%20Access%%20denied\\n'\n",
                   DefaultAudioOutcome::Refused, "qoz_out", "",
                   "sink \"qoz_out\", source none (setting the default source: Access denied)"},
        AnswerCase{"no match", "printf 'sink= source= outcome=no-match detail=\\n'\n", DefaultAudioOutcome::NoMatch, "", "",
                   "sink none, source none"},
        AnswerCase{"what it was given: the arguments, no stdin, this process's environment",
                   "[ \"$1|$2|$3|$#\" = 'QOZ R71|2000|unix:/run/x y/native|3' ] || exit 4\n"
                   "[ \"$(readlink /proc/self/fd/0)\" = /dev/null ] || exit 5\n"
                   "[ \"$PAVONA_STAND_IN_MARK\" = 'from the panel' ] || exit 6\n"
                   "printf 'sink=a source=b outcome=set detail=\\n'\n",
                   DefaultAudioOutcome::Set, "a", "b", "sink \"a\", source \"b\""},
        AnswerCase{"an unknown word", "printf 'sink=a source= outcome=done detail=\\n'\n", DefaultAudioOutcome::NoServer, "", "",
                   "sink none, source none (HELPER gave no readable answer)"},
        AnswerCase{"foreign output", "echo hello\n", DefaultAudioOutcome::NoServer, "", "",
                   "sink none, source none (HELPER gave no readable answer)"},
        AnswerCase{"an interrupted line", "printf 'sink=a source=b '\n", DefaultAudioOutcome::NoServer, "", "",
                   "sink none, source none (HELPER gave no readable answer)"},
        AnswerCase{"a failure after the line", "printf 'sink=a source=b outcome=set detail=\\n'\nexit 3\n",
                   DefaultAudioOutcome::NoServer, "", "", "sink none, source none (HELPER ended with status 3)"},
        AnswerCase{"a crash", "printf 'sink=a '\nkill -SEGV $$\n", DefaultAudioOutcome::NoServer, "", "",
                   "sink none, source none (HELPER crashed)"}));

// At the panel's deadline the child is killed and reaped; the steps it had reported stay.
TEST_F(DefaultAudioRequest, AHelperThatNeverAnswersIsKilledAtTheDeadline)
{
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    DefaultAudioOptions o = options(missingServer());
    o.helperProgram = hangingStandIn(pidFile, "sink=qoz_out ");
    DefaultAudioDevice device(o);
    std::vector<DefaultAudioResult> results;
    device.request([&](const DefaultAudioResult& r) { results.push_back(r); });
    // Waiting for the id also makes sure that "sink=qoz_out " was written before the clock moves;
    // without it the deadline could come before the sink is known.
    const pid_t child = pidIn(pidFile);
    ASSERT_GT(child, 0);

    advance(1999);
    settle();
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(gone(child));

    advance(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, DefaultAudioOutcome::TimedOut);
    EXPECT_EQ(results[0].sink, QStringLiteral("qoz_out"));
    EXPECT_EQ(results[0].source, QString());
    // Asked without any waiting, so the child must have been killed and reaped by the time the
    // result is handed out.
    EXPECT_TRUE(gone(child));
    ASSERT_EQ(lines.size(), 1u);
    // The sink survives although the answer was never completed, because its field had been closed
    // by a blank.
    EXPECT_EQ(lines[0], QStringLiteral("default audio device \"QOZ R71\": timed-out, sink \"qoz_out\", source none (no answer in time)"));
    EXPECT_FALSE(device.isBusy());
    settle();
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(DefaultAudioRequest, GoingAwayKillsAndReapsTheHelper)
{
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    bool called = false;
    // Declared outside the block because the process is looked for after the device has been
    // destroyed.
    pid_t child = 0;
    {
        DefaultAudioOptions o = options(missingServer());
        o.helperProgram = hangingStandIn(pidFile);
        DefaultAudioDevice device(o);
        device.request([&](const DefaultAudioResult&) { called = true; });
        child = pidIn(pidFile);
        ASSERT_GT(child, 0);
        // Without this check, a helper that had ended early would make the test pass for the wrong
        // reason.
        ASSERT_FALSE(gone(child));
    }
    // No events are run in between, so the device's destructor itself has to wait for the child to
    // be reaped.
    EXPECT_TRUE(gone(child));
    advance(2000);
    settle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(lines.empty());
}

// The helper's own deadline, for a helper whose panel no longer waits: it answers by itself.
TEST_F(DefaultAudioRequest, TheHelperEndsByItselfAtItsOwnDeadline)
{
    QProcess helper;
    // Runs the real helper with the device name, its limit in milliseconds and the server. These
    // 300 ms are real time, since the fake clock has no hold on another process.
    helper.start(QStringLiteral(PAVONA_BIN_DIR "/pavona-default-audio"), {QStringLiteral("QOZ R71"), QStringLiteral("300"), silentServer()});
    // The 30 seconds only keep a hanging helper from blocking the run; they say nothing about how
    // soon it should answer.
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    // A time-out is still a proper answer: it is told in the outcome field, while the exit status
    // stays 0.
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_EQ(helper.readAllStandardOutput(), QByteArray("sink= source= outcome=timed-out detail=no%20answer%20in%20time\n"));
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
        // The mark comes into being only when this script is run, so its mere existence tells that
        // a server was started.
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
        // A temporary folder is open to its owner alone. Unless it is handed over, the other user
        // could neither read the configuration nor leave the mark, and the test would pass without
        // having tried anything.
        ASSERT_EQ(::chown(QFile::encodeName(folder.path()).constData(), uid, gid), 0);
    }
    const QByteArray home = QFile::encodeName(folder.path());
    // This folder is only named and not created, so no server's socket can be found in it.
    const QByteArray runtime = QFile::encodeName(folder.filePath(QStringLiteral("runtime")));

    // The child's exit status: 0 no server reached and none started, 1 one was started, 2 another
    // outcome, 3 it could not become the other user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. Leaving through _exit() keeps the child from running the remaining tests or
        // removing the temporary folder that the parent still uses.
        if (uid != ::getuid() && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
        ::setenv("HOME", home.constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        ::setenv("PULSE_RUNTIME_PATH", runtime.constData(), 1);
        ::setenv("PULSE_CLIENTCONFIG", QFile::encodeName(config).constData(), 1);
        // Each of these could lead the client to a sound server or a desktop session that really
        // runs on this machine.
        for (const char* name : {"PULSE_SERVER", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) ::unsetenv(name);
        std::optional<DefaultAudioResult> result;
        {
            DefaultAudioDevice device(options(QString()));
            device.request([&](const DefaultAudioResult& r) { result = r; });
            (void)runUntil([&] { return result.has_value(); });
        }
        // The mark is looked for first, so a started server is reported whatever the outcome was.
        // If the wait gave up without a result, the status is 2.
        if (QFile::exists(mark)) ::_exit(1);
        ::_exit(result && result->outcome == DefaultAudioOutcome::NoServer ? 0 : 2);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this must hold before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Looks once more from the parent, which also catches a server that was started only after the
    // child had looked.
    EXPECT_FALSE(QFile::exists(mark));
}

}  // namespace
}  // namespace pavona
