// pavona-ctl: the command-line client of the running panel, for scripts and key bindings. It
// loads QtCore only, so a call costs a few milliseconds rather than the GUI libraries' start.

#include "runtime/RuntimeFolder.h"
#include "ctl/ControlClient.h"
#include "ctl/Format.h"
#include "ctl/Invocation.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace pavona::ctl;

constexpr int kReplyTimeoutMs = 10000;

int interruptPipe[2] = {-1, -1};

void onInterrupt(int)
{
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(interruptPipe[1], &byte, 1);
}

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
}

int refused(const QJsonObject& reply)
{
    std::fprintf(stderr, "pavona-ctl: %s\n", qPrintable(refusalText(reply)));
    return kExitRefused;
}

class Session {
public:
    explicit Session(const Invocation& inv) : inv_(inv) {}

    int connect()
    {
        // A client only looks: it makes no folder, so a call without a panel leaves nothing behind.
        const pavona::FoundRuntimeFolder folder = pavona::findRuntimeFolder(pavona::processEnvironment());
        switch (folder.state) {
        case pavona::FoundRuntimeFolder::State::Usable: break;
        case pavona::FoundRuntimeFolder::State::Missing:
            std::fputs("pavona-ctl: no running panel: start pavona first\n", stderr);
            return kExitNoPanel;
        case pavona::FoundRuntimeFolder::State::Refused:
            std::fprintf(stderr, "pavona-ctl: no running panel: %s\n", qPrintable(folder.error));
            return kExitNoPanel;
        }
        QString error;
        const QString path = pavona::controlSocketPath(folder.path);
        switch (client_.connectTo(path, &error)) {
        case ControlClient::Connect::Done: break;
        case ControlClient::Connect::AnotherUser:
            std::fprintf(stderr, "pavona-ctl: no running panel of yours: %s\n", qPrintable(error));
            return kExitNoPanel;
        case ControlClient::Connect::NothingListens:
            std::fputs("pavona-ctl: no running panel: start pavona first\n", stderr);
            return kExitNoPanel;
        }
        return kExitDone;
    }

    // The reply, or nothing when the panel went away (the reason already printed).
    std::optional<QJsonObject> ask(const QJsonObject& request)
    {
        QString error;
        auto reply = client_.request(request, kReplyTimeoutMs, &error);
        if (!reply) std::fprintf(stderr, "pavona-ctl: no answer: %s\n", qPrintable(error));
        return reply;
    }

    int run()
    {
        switch (inv_.kind) {
        case Invocation::Kind::Request: return request();
        case Invocation::Kind::Panel: return request(panelText);
        case Invocation::Kind::Shortcuts: return request(shortcutsText);
        case Invocation::Kind::Status: return status();
        case Invocation::Kind::Set: return set();
        case Invocation::Kind::Mute: return mute();
        case Invocation::Kind::Watch: return watch();
        case Invocation::Kind::Help:
        case Invocation::Kind::Usage: break;
        }
        return kExitUsage;
    }

private:
    int request(QString (*text)(const QJsonObject&) = replyText)
    {
        const auto reply = ask(inv_.request);
        if (!reply) return kExitNoPanel;
        if (inv_.json) printLine(jsonLine(*reply));
        if (!reply->value(QStringLiteral("ok")).toBool()) return refused(*reply);
        if (!inv_.json) std::fputs(qPrintable(text(*reply)), stdout);
        return kExitDone;
    }

    int status()
    {
        const auto state = ask(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("status")}});
        if (!state) return kExitNoPanel;
        if (!state->value(QStringLiteral("ok")).toBool()) return refused(*state);
        // Without a device layer the panel has no controls to show; the status still stands.
        const auto panel = ask(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("panel")}});
        if (!panel) return kExitNoPanel;
        if (inv_.json) {
            QJsonObject both = *state;
            for (auto it = panel->constBegin(); it != panel->constEnd(); ++it)
                if (it.key() != QLatin1String("ok") && it.key() != QLatin1String("error")) both.insert(it.key(), it.value());
            printLine(jsonLine(both));
        } else {
            std::fputs(qPrintable(statusText(*state, *panel)), stdout);
        }
        return kExitDone;
    }

    // The control's entry in a fresh panel reply; nothing when the panel refuses or is gone.
    std::optional<QJsonObject> controlState(int* exitStatus)
    {
        const auto panel = ask(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("panel")}});
        if (!panel) {
            *exitStatus = kExitNoPanel;
            return std::nullopt;
        }
        if (!panel->value(QStringLiteral("ok")).toBool()) {
            *exitStatus = refused(*panel);
            return std::nullopt;
        }
        return panel->value(QStringLiteral("controls")).toObject().value(inv_.control).toObject();
    }

    // One entry, as a number typed into the box: the panel clamps nothing here (the range was
    // checked), sends the change once and shows what the device took.
    int set()
    {
        const auto reply = ask(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("enter")},
                                           {QStringLiteral("control"), inv_.control},
                                           {QStringLiteral("text"), QString::number(inv_.target)}});
        if (!reply) return kExitNoPanel;
        if (!reply->value(QStringLiteral("ok")).toBool()) {
            if (inv_.json) printLine(jsonLine(*reply));
            const QString reason = refusalText(*reply);
            // The value the box went back to, for the message.
            const auto panel = ask(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("panel")}});
            const QJsonValue value =
                panel ? panel->value(QStringLiteral("controls"))[inv_.control][QLatin1String("value")] : QJsonValue();
            if (value.isDouble())
                std::fprintf(stderr, "pavona-ctl: %s stopped at %s: %s\n", qPrintable(inv_.control),
                             qPrintable(numberText(value)), qPrintable(reason));
            else
                std::fprintf(stderr, "pavona-ctl: %s: %s\n", qPrintable(inv_.control), qPrintable(reason));
            return kExitRefused;
        }
        if (inv_.json) {
            int exitStatus = kExitDone;
            const auto control = controlState(&exitStatus);
            if (!control) return exitStatus;
            printLine(jsonLine(QJsonObject{{QStringLiteral("ok"), true}, {inv_.control, *control}}));
        }
        return kExitDone;
    }

    int mute()
    {
        if (inv_.mute != Invocation::Switch::Toggle) {
            int exitStatus = kExitDone;
            const auto control = controlState(&exitStatus);
            if (!control) return exitStatus;
            // A mute box is checked while its channel is muted.
            const bool muted = control->value(QStringLiteral("checked")).toBool();
            if (muted == (inv_.mute == Invocation::Switch::On)) {
                if (inv_.json) printLine(jsonLine(QJsonObject{{QStringLiteral("ok"), true}, {inv_.control, *control}}));
                return kExitDone;
            }
        }
        inv_.request = QJsonObject{{QStringLiteral("cmd"), QStringLiteral("click")}, {QStringLiteral("control"), inv_.control}};
        return request();
    }

    int watch()
    {
        const auto reply = ask(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("subscribe")}});
        if (!reply) return kExitNoPanel;
        if (!reply->value(QStringLiteral("ok")).toBool()) return refused(*reply);
        if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return kExitRefused;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
        std::fflush(stdout);
        for (;;) {
            QByteArray line;
            switch (client_.readLine(&line, -1, interruptPipe[0])) {
            case ControlClient::Wait::Line: break;
            case ControlClient::Wait::TooLong:
                std::fprintf(stderr, "pavona-ctl: the panel sent a line longer than %d MiB\n",
                             static_cast<int>(ControlClient::kMaxLineBytes / (1024 * 1024)));
                return kExitNoPanel;
            // Ctrl-C, the end of the panel and a reader that went away all end the watch cleanly.
            case ControlClient::Wait::Closed:
            case ControlClient::Wait::TimedOut:
            case ControlClient::Wait::Interrupted: return kExitDone;
            }
            const QJsonDocument event = QJsonDocument::fromJson(line);
            // Printed as it was parsed, never as it came: only then is every control escaped.
            if (!event.isObject()) {
                std::fputs("pavona-ctl: skipped a line of the panel that is not a JSON object\n", stderr);
                continue;
            }
            if (inv_.json) {
                printLine(jsonLine(event.object()));
            } else {
                for (const QString& change : changeLines(event.object())) printLine(change.toUtf8());
            }
            if (std::fflush(stdout) != 0) return kExitDone;
        }
    }

    Invocation inv_;
    ControlClient client_;
};

}  // namespace

int main(int argc, char** argv)
{
    // A reader of the output that goes away (| head) ends the program through a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const Invocation inv = parseInvocation(arguments);
    if (inv.kind == Invocation::Kind::Help) {
        std::fputs(qPrintable(inv.text), stdout);
        return kExitDone;
    }
    if (inv.kind == Invocation::Kind::Usage) {
        std::fputs(qPrintable(inv.text), stderr);
        return kExitUsage;
    }
    Session session(inv);
    if (const int status = session.connect(); status != kExitDone) return status;
    return session.run();
}
