// pavona-ctl against the real program on its emulator, as a script runs it.
#include "ProgramFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pavona {
namespace {

// PAVONA_BIN_DIR is a string literal set by the build and joined to the name at compile time, so
// the tests run the tool in that folder and not one found on PATH.
const QString kCtl = QStringLiteral(PAVONA_BIN_DIR "/pavona-ctl");

// One run of pavona-ctl. A crash leaves exitCode at -1, which no test here expects, so it can't
// pass for one of the tool's own statuses.
struct CtlRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs pavona-ctl as a process in the fixture's environment. What a command did is then looked up
// with panel(), control() and emulatorBlock(), which go through the fixture's request() and not
// through the tool under test.
class CtlProgram : public test::ProgramFixture {
protected:
    CtlRun ctl(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kCtl, args);
        EXPECT_TRUE(p.waitForFinished(20000)) << args.join(u' ').toStdString();
        return CtlRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                   QString::fromUtf8(p.readAllStandardError())};
    }
    // Splits at spaces and knows no quoting, so an argument that holds a space can't be passed
    // this way. "set music-volume 7" becomes three arguments.
    CtlRun ctl(const char* line) { return ctl(QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts)); }

    // Starts the panel hidden on its emulator and returns once it reports a connected device, so
    // tests can send commands right away. The zh_CN language is what the status test reads back,
    // while pavona-ctl's own messages are still expected in English.
    QProcess& startPanel()
    {
        QProcess& p = start({QStringLiteral("--simulate"), QStringLiteral("--hidden"), QStringLiteral("--lang"),
                             QStringLiteral("zh_CN")});
        // A panel that exits early ends the loop at once instead of using up the 200 tries. On
        // failure the process is still returned, so the caller goes on and its own checks fail as
        // well.
        for (int i = 0; i < 200 && p.state() != QProcess::NotRunning; ++i) {
            if (const auto panel = request("panel", 500); panel && panel->value(QStringLiteral("connected")).toBool())
                return p;
            QThread::msleep(25);
        }
        ADD_FAILURE() << "the panel did not connect to its emulator";
        return p;
    }

    // An unanswered request gives an empty object, so the lookups made on it yield defaults such
    // as 0 or false instead of stopping the test.
    QJsonObject panel() { return request("panel").value_or(QJsonObject{}); }
    QJsonObject control(const char* name) { return panel()[QStringLiteral("controls")][QLatin1String(name)].toObject(); }
    QString emulatorBlock()
    {
        return request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("emulator-state")}})
            .value_or(QJsonObject{})[QStringLiteral("block")]
            .toString();
    }
};

TEST_F(CtlProgram, LinksQtCoreAndNoGuiNetworkOrDBusLibrary)
{
    // ldd also lists libraries that are drawn in by others, so an indirect link to a banned one
    // fails as well. The check for libQt6Core guards the bans: if ldd printed nothing, they alone
    // would pass.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {kCtl});
    ASSERT_TRUE(ldd.waitForFinished(10000));
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    EXPECT_TRUE(libraries.contains(QStringLiteral("libQt6Core.so"))) << libraries.toStdString();
    for (const char* banned : {"libQt6Gui", "libQt6Widgets", "libQt6Network", "libQt6DBus", "libdbus-1", "libX11", "libGL"})
        EXPECT_FALSE(libraries.contains(QLatin1String(banned))) << banned << " in\n" << libraries.toStdString();
}

// Walks through the exit statuses: 3 with no panel to talk to, 2 for a wrong command line, 1 for a
// request that can't be carried out, and 0 for success. Messages are compared whole, so a change
// of wording fails here.
TEST_F(CtlProgram, EveryExitStatusWithItsMessage)
{
    const CtlRun none = ctl("status");
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_EQ(none.err, QStringLiteral("pavona-ctl: no running panel: start pavona first\n"));
    EXPECT_EQ(none.out, QString());
    // A client only reads: finding no panel leaves no runtime folder behind.
    EXPECT_FALSE(QFileInfo::exists(runtimeBase.filePath(QStringLiteral("pavona"))));

    // Run before the panel starts: status 2 rather than 3 shows that wrong arguments are reported
    // without needing a panel. The same holds for --help.
    const CtlRun usage = ctl("set music-volume");
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err, QStringLiteral("pavona-ctl: missing arguments (see pavona-ctl set --help)\n"));

    const CtlRun help = ctl("mode --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, QStringLiteral("Usage: pavona-ctl mode music|chat|singing\nchooses the work mode.\n"));

    startPanel();
    // The cases run in order on one panel and lean on each other. mic-mode 2 disables the effects,
    // so set effect-type fails; mic-mode 0 turns them on again. ducking-level is at 8, its top,
    // until the step down near the end.
    const struct {
        const char* line;
        int exitCode;
        const char* err;
    } cases[] = {
        {"step ducking-level up", 1, "pavona-ctl: ducking-level cannot go up from 8\n"},
        {"set ducking-level 10", 2, "pavona-ctl: ducking-level takes 1 to 8, not 10 (see pavona-ctl set --help)\n"},
        {"select mic-mode 2", 0, ""},
        {"set effect-type 5", 1,
         "pavona-ctl: effect-type stopped at 1: effect-type is disabled while the microphone passes straight through "
         "(mic-mode 2)\n"},
        {"select mic-mode 0", 0, ""},
        {"preset 3", 1, "pavona-ctl: preset-3 holds no valid settings; nothing was sent\n"},
        {"emu knob monitor-volume 40", 2, "pavona-ctl: monitor-volume takes 0 to 15, not 40 (see pavona-ctl emu --help)\n"},
        {"emu knob music-volume 99", 2, "pavona-ctl: music-volume takes 0 to 15, not 99 (see pavona-ctl emu --help)\n"},
        {"emu report zz", 2, "pavona-ctl: the report is 32 hex digits (16 bytes), not \"zz\" (see pavona-ctl emu --help)\n"},
        {"set mic-mode 3", 2, "pavona-ctl: mic-mode takes 0 to 2, not 3 (see pavona-ctl set --help)\n"},
        {"select mic-mode 7", 2, "pavona-ctl: mic-mode takes 0 to 2, not 7 (see pavona-ctl select --help)\n"},
        {"--jsn status", 2, "pavona-ctl: unknown option \"--jsn\" (see pavona-ctl --help)\n"},
        {"install nosuch.zip", 1, "pavona-ctl: there is no archive nosuch.zip in the program folder\n"},
        {"emu knob work-mode 2", 0, ""},
        {"step ducking-level down", 0, ""},
        {"autostart on", 0, ""},
        {"show", 0, ""},
    };
    for (const auto& c : cases) {
        const CtlRun r = ctl(c.line);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.line;
        EXPECT_EQ(r.err.toStdString(), c.err) << c.line;
    }
    // The log-in entry went into the test's own configuration folder.
    EXPECT_TRUE(QFile::exists(configHome.filePath(QStringLiteral("autostart/org.pavona.Pavona.desktop"))));
    EXPECT_EQ(ctl("autostart off").exitCode, 0);
    EXPECT_FALSE(QFile::exists(configHome.filePath(QStringLiteral("autostart/org.pavona.Pavona.desktop"))));
}

// Judges each command by its effect on the panel or the emulator, not by its exit status alone.
// The cases build on each other, so a failed command ends the test: effect-type reaches 2 only by
// a step from 1, and mute mic toggle needs the mute set before it.
TEST_F(CtlProgram, VerbsReachTheEmulatorAndThePanel)
{
    // A second preset worth applying: the factory block with monitor volume 12.
    QFile preset(settings.filePath(QStringLiteral("UserConfig_2.ini")));
    ASSERT_TRUE(preset.open(QIODevice::WriteOnly));
    preset.write("[setting]\nsettingToVoice=0000c080acbd28fd\nsettingToXiaoguo=C869ACCECD8A67BA\n");
    preset.close();
    startPanel();
    // Fixes the starting point. If the emulator began with another block, the effects below could
    // fail, or already be there, for reasons that have nothing to do with the commands.
    ASSERT_EQ(emulatorBlock().toStdString(), "00008080adbd28fd");

    const struct {
        const char* line;
        std::function<bool()> effect;
        const char* what;
    } cases[] = {
        {"set music-volume 7",
         [this] { return control("music-volume")[QStringLiteral("value")].toInt() == 7 && emulatorBlock().endsWith(u'7'); },
         "music volume 7 on the panel and in the device's last byte"},
        {"set music-volume 9", [this] { return control("music-volume")[QStringLiteral("value")].toInt() == 9; },
         "music volume back up to 9"},
        {"mute mic on", [this] { return control("mic-mute")[QStringLiteral("checked")].toBool(); }, "mic muted"},
        {"mute mic on", [this] { return control("mic-mute")[QStringLiteral("checked")].toBool(); },
         "still muted, not turned over"},
        {"mute mic toggle", [this] { return !control("mic-mute")[QStringLiteral("checked")].toBool(); },
         "mic unmuted"},
        {"mode chat", [this] { return control("chat-mode")[QStringLiteral("checked")].toBool(); }, "chat mode"},
        {"select mic-mode 1", [this] { return control("mic-mode")[QStringLiteral("index")].toInt() == 1; },
         "microphone 3"},
        {"step effect-type up", [this] { return control("effect-type")[QStringLiteral("value")].toInt() == 2; },
         "effect 2"},
        {"preset 2",
         [this] {
             return control("preset-2")[QStringLiteral("checked")].toBool() &&
                    control("monitor-volume")[QStringLiteral("value")].toInt() == 12;
         },
         "preset 2 applied"},
        {"emu knob music-volume 4",
         [this] { return control("music-volume")[QStringLiteral("value")].toInt() == 4; }, "knob followed"},
        {"factory-reset",
         [this] { return control("monitor-volume")[QStringLiteral("value")].toInt() == 13; }, "factory volumes"},
    };
    for (const auto& c : cases) {
        const CtlRun r = ctl(c.line);
        ASSERT_EQ(r.exitCode, 0) << c.line << ": " << r.err.toStdString();
        bool seen = false;
        // The effect may show a little after the command has returned, so it is polled up to 100
        // times, 20 ms apart. The assignment inside the loop condition keeps the last result for
        // the check that follows.
        for (int i = 0; i < 100 && !(seen = c.effect()); ++i) QThread::msleep(20);
        EXPECT_TRUE(seen) << c.line << ": " << c.what;
    }
    // The device holds the factory volumes and effect volume again.
    EXPECT_EQ(emulatorBlock().mid(8).toStdString(), "adbd2dfd");
    EXPECT_EQ(ctl("emu unplug").exitCode, 0);
    // toBool(true) makes a missing field or an unanswered request count as plugged in, so this
    // can't pass without a real answer.
    EXPECT_FALSE(request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("emulator-state")}})
                     .value_or(QJsonObject{})[QStringLiteral("pluggedIn")]
                     .toBool(true));
    EXPECT_EQ(ctl("exit").exitCode, 0);
}

TEST_F(CtlProgram, StatusReadsAsLinesAndAsJson)
{
    startPanel();
    const CtlRun text = ctl("status");
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QStringList lines = text.out.split(u'\n', Qt::SkipEmptyParts);
    // Four general lines come first, then one for each of the 23 controls, so the first control is
    // at index 4 and the last at 26.
    ASSERT_EQ(lines.size(), 4 + 23) << text.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("connection         connected"));
    EXPECT_EQ(lines[2], QStringLiteral("language           zh_CN (simplified Chinese)"));
    EXPECT_EQ(lines[3], QStringLiteral("window             hidden"));
    EXPECT_EQ(lines[4], QStringLiteral("monitor-volume     13"));
    EXPECT_EQ(lines[26], QStringLiteral("mic-mode           0"));

    const CtlRun json = ctl("--json status");
    ASSERT_EQ(json.exitCode, 0);
    QJsonParseError error{};
    const QJsonObject reply = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    EXPECT_TRUE(reply[QStringLiteral("ok")].toBool());
    EXPECT_EQ(reply[QStringLiteral("language")].toString(), QStringLiteral("zh_CN"));
    EXPECT_TRUE(reply[QStringLiteral("deviceConnected")].toBool());
    EXPECT_EQ(reply[QStringLiteral("controls")].toObject().size(), 23);
    EXPECT_EQ(reply[QStringLiteral("controls")][QStringLiteral("music-volume")][QStringLiteral("value")].toInt(), 13);

    // With --json a refusal goes to standard output as an object, with the same exit status 1 as
    // in text form, so a script can parse either outcome.
    const CtlRun refused = ctl("--json step ducking-level up");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, QStringLiteral("{\"error\":\"ducking-level cannot go up from 8\",\"ok\":false}\n"));
}

TEST_F(CtlProgram, StatesReadAsLines)
{
    startPanel();
    const CtlRun panel = ctl("panel");
    ASSERT_EQ(panel.exitCode, 0) << panel.err.toStdString();
    const QStringList lines = panel.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2 + 23) << panel.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("connection         connected"));
    EXPECT_EQ(lines[2], QStringLiteral("monitor-volume     13"));
    EXPECT_TRUE(lines.contains(QStringLiteral("mic-mute           off"))) << panel.out.toStdString();

    const CtlRun autostart = ctl("autostart");
    ASSERT_EQ(autostart.exitCode, 0) << autostart.err.toStdString();
    EXPECT_TRUE(autostart.out.startsWith(QStringLiteral("enabled      no\n"))) << autostart.out.toStdString();
    EXPECT_FALSE(QFile::exists(configHome.filePath(QStringLiteral("autostart/org.pavona.Pavona.desktop"))))
        << "telling the state changes nothing";

    const CtlRun recorder = ctl("--json recorder status");
    ASSERT_EQ(recorder.exitCode, 0) << recorder.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(recorder.out.toUtf8())[QStringLiteral("state")].toString(), QStringLiteral("idle"))
        << recorder.out.toStdString();
}

// Runs two watches beside the same panel, one as text and one as JSON. The JSON one is ended with
// SIGINT and the text one by the panel's exit, and both must finish with status 0.
TEST_F(CtlProgram, WatchSeesAKnobTurnedAndEndsWithThePanelOrCtrlC)
{
    QProcess& panelProcess = startPanel();
    QProcess watch;
    watch.setProcessEnvironment(env);
    watch.start(kCtl, {QStringLiteral("watch")});
    ASSERT_TRUE(watch.waitForStarted(5000));
    QProcess jsonWatch;
    jsonWatch.setProcessEnvironment(env);
    jsonWatch.start(kCtl, {QStringLiteral("--json"), QStringLiteral("watch")});
    ASSERT_TRUE(jsonWatch.waitForStarted(5000));

    // The watch subscribes a moment after it starts; the knob turns until it is seen.
    int value = 1;
    QByteArray seen;
    QByteArray seenAsJson;
    // Each turn sets the knob one step higher, so each is a change that a watch can report. Turns
    // made before a watch has subscribed are not seen by it, so its first value may be 3, say,
    // instead of 1. The last value tried is 14.
    for (; value < 15 && !(seen.contains("music-volume") && seenAsJson.contains("music-volume")); ++value) {
        ASSERT_TRUE(request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("emulator-knob")},
                                        {QStringLiteral("knob"), QStringLiteral("music-volume")},
                                        {QStringLiteral("value"), value}}));
        if (watch.waitForReadyRead(300)) seen += watch.readAll();
        // The JSON watch gets the long wait only until its first output; after that 1 ms is enough
        // to pick up what has arrived, and the turns don't slow down.
        if (jsonWatch.waitForReadyRead(seenAsJson.isEmpty() ? 300 : 1)) seenAsJson += jsonWatch.readAll();
    }
    ASSERT_TRUE(seenAsJson.contains("music-volume")) << seenAsJson.toStdString();
    ASSERT_TRUE(seen.contains("music-volume")) << seen.toStdString();
    // Every turn after the subscription shows, in order, up to the last one.
    const QString last = QStringLiteral("music-volume %1\n").arg(value - 1);
    // The loop above raised value once more after the last turn, so the last value sent is value -
    // 1. Its line may still be on the way, hence up to 50 more waits of 100 ms.
    for (int i = 0; i < 50 && !seen.endsWith(last.toUtf8()); ++i)
        if (watch.waitForReadyRead(100)) seen += watch.readAll();
    const QStringList lines = QString::fromUtf8(seen).split(u'\n', Qt::SkipEmptyParts);
    static const QRegularExpression form(QStringLiteral("^music-volume ([0-9]+)$"));
    int previous = 0;
    for (const QString& line : lines) {
        const auto match = form.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        // The first line sets the starting value and each later one must be exactly one higher: 3,
        // 4, 5 passes and 3, 5 fails. previous can use 0 for "none yet" because the knob is never
        // turned to 0.
        EXPECT_EQ(match.captured(1).toInt(), previous == 0 ? match.captured(1).toInt() : previous + 1) << seen.toStdString();
        previous = match.captured(1).toInt();
    }
    EXPECT_EQ(previous, value - 1) << seen.toStdString();

    // Ctrl-C ends a watch cleanly.
    ::kill(static_cast<pid_t>(jsonWatch.processId()), SIGINT);
    ASSERT_TRUE(jsonWatch.waitForFinished(5000));
    EXPECT_EQ(jsonWatch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(jsonWatch.exitCode(), 0);
    const QList<QByteArray> events = (seenAsJson + jsonWatch.readAllStandardOutput()).split('\n');
    ASSERT_FALSE(events.isEmpty());
    const QJsonObject first = QJsonDocument::fromJson(events.first()).object();
    EXPECT_EQ(first[QStringLiteral("event")].toString(), QStringLiteral("change"));
    EXPECT_TRUE(first[QStringLiteral("controls")].toObject().contains(QStringLiteral("music-volume")));

    // So does the panel's end.
    EXPECT_EQ(ctl("exit").exitCode, 0);
    ASSERT_TRUE(watch.waitForFinished(10000));
    EXPECT_EQ(watch.exitCode(), 0);
    EXPECT_TRUE(panelProcess.waitForFinished(10000));
}

// A stand-in for the panel on the control socket of a runtime folder of its own: it answers each
// request line with the next of its replies, in a thread, while pavona-ctl runs as a script runs it.
class FakePanel {
public:
    // Writes one reply; false when the client went away.
    using Reply = std::function<bool(int fd)>;

    // The socket listens before the constructor returns, so a client started afterwards can
    // connect at once, even if the thread hasn't reached accept4() yet. Both folders get mode
    // 0700, as a user's runtime folder has.
    explicit FakePanel(std::vector<Reply> replies) : replies_(std::move(replies))
    {
        ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
        const QString folder = runtime_.filePath(QStringLiteral("pavona"));
        EXPECT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(controlSocketPath(folder));
        // Needs a path shorter than sun_path; the zeroed struct then supplies the terminator.
        std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakePanel()
    {
        // readable() looks at the flag at least every 50 ms, so the join is short unless a reply
        // is still sending. Such a reply ends only when its client has gone, so clients must be
        // ended before their panel.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    FakePanel(const FakePanel&) = delete;
    FakePanel& operator=(const FakePanel&) = delete;

    [[nodiscard]] QString runtimeDir() const { return runtime_.path(); }

    // Loops because a stream socket may take only part of a buffer. MSG_NOSIGNAL makes a client
    // that has gone an error return instead of a SIGPIPE, which would end the whole test program.
    static bool send(int fd, const QByteArray& bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }
    // One line of JSON, written in the test over several lines.
    static Reply line(const char* json)
    {
        // Line breaks inside the text become spaces, because a newline ends a reply, and one
        // newline is added at the end. The pointer is captured and not the text, so json must
        // outlive the reply, as string literals do.
        return [json](int fd) { return send(fd, QByteArray(json).replace('\n', ' ') + '\n'); };
    }

private:
    // Waits for the fd to be readable, giving up when the test ends.
    bool readable(int fd) const
    {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }

    // Serves a single client for the life of the object: accepts once, then for each reply waits
    // for a full request line, drops it without looking at its content, and answers. It returns
    // early when the test ends or the client leaves.
    void serve()
    {
        if (!readable(listener_)) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        QByteArray pending;
        for (const Reply& reply : replies_) {
            // Bytes after the first newline stay in pending, so two requests that arrive in one
            // read still get one reply each.
            while (!pending.contains('\n')) {
                char chunk[4096];
                const ssize_t n = readable(fd) ? ::recv(fd, chunk, sizeof(chunk), 0) : 0;
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                pending.append(chunk, n);
            }
            pending.remove(0, pending.indexOf('\n') + 1);
            if (!reply(fd)) break;
        }
        // The client ends the connection; a client that stays is ended with the test.
        char byte = 0;
        // The connection stays open after the last reply. Closing it here would look to the client
        // like the panel's end, and a watch would finish before the test has signalled it.
        while (readable(fd) && ::recv(fd, &byte, 1, 0) > 0) {
        }
        ::close(fd);
    }

    QTemporaryDir runtime_;
    int listener_ = -1;
    std::vector<Reply> replies_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// `size` bytes without a line end after `head`, in pieces, then `tail`; stops when the client goes.
FakePanel::Reply flood(QByteArray head, qint64 size, QByteArray tail)
{
    // Sends whole pieces until at least size bytes have gone, so 100 MiB takes 1600 pieces of 64
    // KiB. The same piece is sent each time, so even 64 GiB needs little memory on this side.
    return [head = std::move(head), size, tail = std::move(tail)](int fd) {
        const QByteArray piece(64 * 1024, 'a');
        if (!FakePanel::send(fd, head)) return false;
        for (qint64 sent = 0; sent < size; sent += piece.size())
            if (!FakePanel::send(fd, piece)) return false;
        return FakePanel::send(fd, tail);
    };
}

// A reply that never ends: one byte every 20 ms.
FakePanel::Reply trickle()
{
    // Each byte shows the connection to be alive but never ends the line, so only a deadline on
    // the whole reply can stop the client's wait; one that restarts with each read would not.
    return [](int fd) {
        while (FakePanel::send(fd, " ")) QThread::msleep(20);
        return false;
    };
}

// Typed as qint64 so that 64 * kGiB is computed in 64 bits. The product on this line still fits an
// int.
constexpr qint64 kGiB = 1024 * 1024 * 1024;

// What a panel that lies, floods or never finishes its reply does to pavona-ctl: every case ends,
// within its memory bound, with one clear line, and nothing a reply sends reaches the terminal raw.
TEST_F(CtlProgram, AHostilePanelCannotHoldFloodOrSteerTheClient)
{
    const char* status = R"({"ok":true,"deviceOpen":true,"deviceConnected":true,"statusLine":"\u001b[2J\u001b[Hok\r",
        "language":"en","visible":true,"minimized":false})";
    // Each row is one client with a panel of its own, and its output is compared exactly. In the
    // expected texts \\x1b is a printed backslash, x, 1 and b: control characters have to come out
    // spelled, not raw. 4294967296 is one more than 32 bits hold and must not wrap, and
    // -9007199254740993 must keep its last digit, which a double could not.
    const struct {
        const char* what;
        QStringList args;
        std::vector<FakePanel::Reply> replies;
        int exitCode;
        const char* out;
        const char* err;
    } cases[] = {
        {"a reply of 100 MiB", {QStringLiteral("emu"), QStringLiteral("state")},
         {flood(R"({"ok":true,"block":")", 100 * 1024 * 1024, "\"}\n")}, 3, "",
         "pavona-ctl: no answer: the panel's reply is longer than 1 MiB\n"},
        {"a watch on a line that never ends", {QStringLiteral("watch")},
         {flood("{\"ok\":true,\"connected\":true,\"controls\":{}}\n", 64 * kGiB, {})}, 3, "",
         "pavona-ctl: the panel sent a line longer than 1 MiB\n"},
        {"a reply that trickles in for ever", {QStringLiteral("show")}, {trickle()}, 3, "",
         "pavona-ctl: no answer: the panel did not answer within 10 s\n"},
        {"control characters in names and texts", {QStringLiteral("emu"), QStringLiteral("state")},
         {FakePanel::line(R"({"ok":true,"block":"\u001b]0;owned\u0007","t\u001b[8m":"a\u0000b\u009b2J"})")}, 0,
         "block     \\x1b]0;owned\\x07\n"
         "t\\x1b[8m  a\\x00b\\x9b2J\n",
         ""},
        {"control characters as JSON", {QStringLiteral("--json"), QStringLiteral("emu"), QStringLiteral("state")},
         {FakePanel::line(R"({"ok":true,"block":"\u001b[2J\u007f\u0085"})")}, 0,
         "{\"block\":\"\\u001b[2J\\u007f\\u0085\",\"ok\":true}\n", ""},
        {"huge numbers and a status line that would clear the screen", {QStringLiteral("status")},
         {FakePanel::line(status),
          FakePanel::line(R"({"ok":true,"controls":{"monitor-volume":{"value":1e30,"enabled":true},
              "music-volume":{"value":4294967296,"enabled":true},"mic-mode":{"index":-9007199254740993,"enabled":true}}})")},
         0,
         "connection      connected\n"
         "status line     \\x1b[2J\\x1b[Hok\\r\n"
         "language        en (English)\n"
         "window          shown\n"
         "monitor-volume  1e+30\n"
         "music-volume    4294967296\n"
         "mic-mode        -9007199254740993\n",
         ""},
        {"a refusal without a reason", {QStringLiteral("show")}, {FakePanel::line(R"({"ok":false})")}, 1, "",
         "pavona-ctl: the panel refused without giving a reason\n"},
        {"a refused value without a reason, and the box at a huge value",
         {QStringLiteral("set"), QStringLiteral("music-volume"), QStringLiteral("7")},
         {FakePanel::line(R"({"ok":false})"),
          FakePanel::line(R"({"ok":true,"controls":{"music-volume":{"value":12345678901,"enabled":true}}})")},
         1, "", "pavona-ctl: music-volume stopped at 12345678901: the panel refused without giving a reason\n"},
        {"a refusal that would ring and rewrite the line", {QStringLiteral("show")},
         {FakePanel::line(R"({"ok":false,"error":"\u0007\rall is well\u001b[K"})")}, 1, "",
         "pavona-ctl: \\x07\\rall is well\\x1b[K\n"},
        {"changes with control characters, and a line that is no JSON", {QStringLiteral("watch")},
         {[](int fd) {
             // Several messages go out in one send, so the client has to split them itself.
             // Shutting down the sending side gives it an end of stream right after the last line,
             // and the watch is expected to finish with status 0.
             return FakePanel::send(fd, "{\"ok\":true,\"controls\":{}}\n"
                                        "{\"event\":\"change\",\"statusLine\":\"\\u001b]0;owned\\u0007\"}\n"
                                        "\x1b[2J not json\n"
                                        "{\"event\":\"change\",\"controls\":{\"music-volume\":{\"value\":1e300}}}\n") &&
                    ::shutdown(fd, SHUT_WR) == 0;
         }},
         0, "status line \\x1b]0;owned\\x07\nmusic-volume 1e+300\n",
         "pavona-ctl: skipped a line of the panel that is not a JSON object\n"},
    };
    // Side by side: the trickle takes the whole deadline, the others no longer than it.
    std::vector<std::unique_ptr<FakePanel>> panels;
    // Declared after panels so that it is destroyed first: a panel's destructor joins its thread,
    // which may be busy sending until the client has gone.
    std::vector<std::unique_ptr<QProcess>> clients;
    for (const auto& c : cases) {
        panels.push_back(std::make_unique<FakePanel>(c.replies));
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), panels.back()->runtimeDir());
        clients.push_back(std::make_unique<QProcess>());
        clients.back()->setProcessEnvironment(e);
        clients.back()->start(kCtl, c.args);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        QProcess& client = *clients[i];
        SCOPED_TRACE(cases[i].what);
        // The clients were all started above, so these waits overlap and the test takes about as
        // long as its slowest case.
        EXPECT_TRUE(client.waitForFinished(30000));
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished();
            continue;
        }
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client.exitCode(), cases[i].exitCode);
        EXPECT_EQ(client.readAllStandardOutput().toStdString(), cases[i].out);
        EXPECT_EQ(client.readAllStandardError().toStdString(), cases[i].err);
    }
    clients.clear();
}

int connectRaw(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A watch run by a service manager or a script's `kill` ends on SIGTERM as on Ctrl-C: status 0,
// every line it printed out.
TEST_F(CtlProgram, SigtermEndsAWatchCleanly)
{
    FakePanel fake({[](int fd) {
        return FakePanel::send(fd, "{\"ok\":true}\n{\"event\":\"change\",\"controls\":{\"music-volume\":{\"value\":3}}}\n");
    }});
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), fake.runtimeDir());
    QProcess watch;
    watch.setProcessEnvironment(e);
    watch.start(kCtl, {QStringLiteral("watch")});
    ASSERT_TRUE(watch.waitForStarted(5000));
    QByteArray out;
    // Waits for a whole printed line before the signal is sent, which shows the watch to be under
    // way. A signal sent sooner could reach the tool while it is still starting up.
    for (int i = 0; i < 100 && !out.contains('\n'); ++i)
        if (watch.waitForReadyRead(200)) out += watch.readAllStandardOutput();
    ASSERT_EQ(out.toStdString(), "music-volume 3\n");

    ::kill(static_cast<pid_t>(watch.processId()), SIGTERM);
    ASSERT_TRUE(watch.waitForFinished(10000));
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0);
    EXPECT_EQ(watch.readAllStandardOutput().toStdString(), "");
    EXPECT_EQ(watch.readAllStandardError().toStdString(), "");
}

// A socket in the user's own runtime folder, listened on by another user (a panel started there
// before the folder was taken over, say): pavona-ctl tells it nothing and says why.
TEST_F(CtlProgram, ASocketServedByAnotherUserIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to serve the socket as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_NE(nobody->pw_uid, 0U);
    QTemporaryDir runtime;
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    const QString folder = runtime.filePath(QStringLiteral("pavona"));
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    const QString path = controlSocketPath(folder);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // Bound by the test's own user, so the socket file belongs to the user who runs the client,
    // and a check of the file's owner alone would find nothing wrong.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);

    // The peer's credentials are those of the process that listens: a child that is nobody by then.
    // It answers every line as a panel would.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // The child writes one byte here once it listens. The parent's read blocks until then, or
    // returns 0 if the child exits first and its end closes, so the client doesn't start too early
    // and a failed child can't hang the test.
    int ready[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The groups go first and the user last, because after setuid() the process may no longer
        // change its groups. _exit() keeps the child from running the test program's exit
        // handlers.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        if (::listen(listener, 4) != 0) ::_exit(2);
        if (::write(ready[1], "L", 1) != 1) ::_exit(2);
        ::close(ready[1]);
        for (;;) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) ::_exit(2);
            char chunk[4096];
            ssize_t n = 0;
            while ((n = ::recv(fd, chunk, sizeof(chunk), 0)) > 0) {
                // One answer for each newline, as a working panel would give. A client that did
                // talk to this socket would get a valid status and exit with 0, and the checks
                // below would fail.
                for (ssize_t i = 0; i < n; ++i) {
                    static const char reply[] = "{\"ok\":true,\"deviceOpen\":true,\"deviceConnected\":true}\n";
                    if (chunk[i] == '\n') (void)::send(fd, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
                }
            }
            ::close(fd);
        }
    }
    ::close(listener);
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    QProcessEnvironment e = env;
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(kCtl, {QStringLiteral("status")});
    // The outcome is kept and asserted only after the child has been killed and reaped; a failed
    // ASSERT returns from the test and would leave it running.
    const bool finished = p.waitForFinished(20000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(listening);
    ASSERT_TRUE(finished);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 3);
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), "");
    EXPECT_EQ(p.readAllStandardError().toStdString(),
              QStringLiteral("pavona-ctl: no running panel of yours: the socket %1 is served by another user\n")
                  .arg(path)
                  .toStdString());
}

// A client that asks while another client's burst of 20 000 requests is being served is
// answered before the burst is through.
TEST_F(CtlProgram, ASecondClientIsAnsweredDuringAnothersBurst)
{
    startPanel();
    const int burst = connectRaw(socketPath());
    const int other = connectRaw(socketPath());
    ASSERT_GE(burst, 0);
    ASSERT_GE(other, 0);
    // At 12 bytes a reply, the whole burst is answered with 240 000 bytes.
    constexpr int kBurst = 20000;
    QByteArray out;
    // Its replies are 12 bytes, {"ok":true}: all of them stay under the backlog a client may leave
    // unread, however slowly this test gets to read them.
    for (int i = 0; i < kBurst; ++i) out += R"({"cmd":"emulator-clear-faults"})" "\n";
    qsizetype written = 0;
    int burstReplies = -1;  // counted when the other's reply comes
    int repliesSoFar = 0;
    bool otherAsked = false;
    // Goes on until all replies to the burst are counted and the other client has its own. The
    // turn limit and the 10 s poll only end a test that hangs.
    for (int turns = 0; turns < 1000000 && (repliesSoFar < kBurst || burstReplies < 0); ++turns) {
        // POLLOUT is asked for only while requests remain to be sent; otherwise a socket with room
        // would make each poll return at once and the loop would spin.
        pollfd fds[2] = {{burst, static_cast<short>(POLLIN | (written < out.size() ? POLLOUT : 0)), 0}, {other, POLLIN, 0}};
        ASSERT_GT(::poll(fds, 2, 10000), 0) << "nothing moved; replies so far " << repliesSoFar;
        if ((fds[0].revents & POLLOUT) != 0) {
            const ssize_t n = ::send(burst, out.constData() + written, static_cast<std::size_t>(out.size() - written), MSG_NOSIGNAL);
            if (n > 0) written += n;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            char chunk[65536];
            const ssize_t n = ::recv(burst, chunk, sizeof(chunk), 0);
            if (n < 0 && errno == EAGAIN) continue;
            ASSERT_GT(n, 0) << "the burst's connection was closed: " << std::strerror(errno);
            repliesSoFar += static_cast<int>(std::count(chunk, chunk + n, '\n'));
        }
        // Asked only after 100 replies, so the burst is known to be under way. A status sent
        // earlier could be answered first without showing anything.
        if (!otherAsked && repliesSoFar >= 100) {
            const char request[] = "{\"cmd\":\"status\"}\n";
            ASSERT_EQ(::send(other, request, sizeof(request) - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(request) - 1));
            otherAsked = true;
        }
        if ((fds[1].revents & POLLIN) != 0 && burstReplies < 0) {
            char chunk[4096];
            const ssize_t n = ::recv(other, chunk, sizeof(chunk), 0);
            ASSERT_GT(n, 0);
            EXPECT_TRUE(QByteArray(chunk, n).startsWith("{")) << "the reply to status";
            // The burst's replies are read before the other client's in each turn, so this count
            // tells how far the burst had come. Anything from 100 to 19 999 passes; 20 000 means
            // the other client had to wait for all of it.
            burstReplies = repliesSoFar;
        }
    }
    ::close(burst);
    ::close(other);
    EXPECT_EQ(repliesSoFar, kBurst);
    ASSERT_GE(burstReplies, 100);
    EXPECT_LT(burstReplies, kBurst) << "the other client waited for the whole burst";
}

}  // namespace
}  // namespace pavona
