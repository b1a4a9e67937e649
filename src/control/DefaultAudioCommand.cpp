#include "control/DefaultAudioCommand.h"

#include "control/ControlServer.h"
#include "device/DefaultAudioDevice.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace pavona {

namespace {

QString failureText(const DefaultAudioResult& result, const DefaultAudioOptions& options)
{
    switch (result.outcome) {
    case DefaultAudioOutcome::Set: break;
    case DefaultAudioOutcome::NoMatch:
        return QStringLiteral("no sink or source is named like \"%1\"").arg(options.nameFragment);
    case DefaultAudioOutcome::NoServer: return QStringLiteral("no sound server could be reached");
    case DefaultAudioOutcome::Refused: return QStringLiteral("the sound server refused the change");
    case DefaultAudioOutcome::TimedOut:
        return QStringLiteral("the sound server did not answer within %1 ms").arg(options.timeoutMs);
    }
    return QString();
}

QJsonObject replyFor(const DefaultAudioResult& result, const DefaultAudioOptions& options)
{
    QJsonObject reply = result.outcome == DefaultAudioOutcome::Set
                            ? QJsonObject{}
                            : ControlServer::errorReply(failureText(result, options));
    reply.insert(QStringLiteral("outcome"), outcomeName(result.outcome));
    reply.insert(QStringLiteral("sink"), result.sink);
    reply.insert(QStringLiteral("source"), result.source);
    return reply;
}

}  // namespace

void registerDefaultAudioCommand(ControlServer& server, DefaultAudioDevice& device)
{
    QPointer<DefaultAudioDevice> target(&device);
    server.registerCommand(QStringLiteral("default-audio"), [target](const QJsonObject&) {
        if (!target) return ControlServer::errorReply(QStringLiteral("the default audio device is gone"));

        // Shared with the completion, which may outlive this frame when the loop is ended from
        // outside (the program quitting).
        struct Wait {
            QEventLoop loop;
            std::optional<DefaultAudioResult> result;
        };
        auto wait = std::make_shared<Wait>();
        std::weak_ptr<Wait> weak = wait;
        target->request([weak](const DefaultAudioResult& r) {
            if (auto w = weak.lock()) {
                w->result = r;
                w->loop.quit();
            }
        });
        // The device ends every request within its time-out. Socket notifiers wait meanwhile:
        // no second control request can run inside this one, and the server's read loop is not
        // entered again for the socket it is reading. Timers, posted events and input go on.
        if (!wait->result) wait->loop.exec(QEventLoop::ExcludeSocketNotifiers);
        if (!wait->result) return ControlServer::errorReply(QStringLiteral("the program is ending"));
        return replyFor(*wait->result, target->options());
    });
}

}  // namespace pavona
