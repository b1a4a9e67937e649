/*
 * Carries out one recorder action per request and answers with the recorder's status read again
 * after the action. The status is also read beforehand, to refuse the request when there is no
 * recorder, and after a failed start, to learn the reason. The handler keeps a reference to the
 * modules, which must outlive it.
 */
#include "control/RecorderCommand.h"

#include "control/ControlServer.h"
#include "companions/CompanionModules.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <utility>

namespace pavona {

namespace {

// Missing text, text that does not parse and JSON that is not an object all give nothing.
std::optional<QJsonObject> recorderStatus(CompanionModules& modules)
{
    const std::optional<QByteArray> text = modules.recordRecorderStatus();
    if (!text) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*text);
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

// On a name present in both, the status's value replaces the reply's; other members, such as an
// error set earlier, stay.
QJsonObject withStatus(QJsonObject reply, const QJsonObject& status)
{
    for (auto it = status.begin(); it != status.end(); ++it) reply.insert(it.key(), it.value());
    return reply;
}

}  // namespace

void registerRecorderCommand(ControlServer& server, CompanionModules& modules, std::function<void()> openWindow,
                             std::function<void()> afterwards)
{
    server.registerCommand(QStringLiteral("recorder"), [&modules, open = std::move(openWindow),
                                                      after = std::move(afterwards)](const QJsonObject& request) {
        const QString action = request.value(QStringLiteral("action")).toString();
        if (action != QLatin1String("open") && action != QLatin1String("start") && action != QLatin1String("stop") &&
            action != QLatin1String("status"))
            return ControlServer::errorReply(QStringLiteral("action must be open, start, stop or status"));
        std::optional<QJsonObject> status = recorderStatus(modules);
        if (!status) return ControlServer::errorReply(QStringLiteral("the recording module has no recorder"));

        QJsonObject reply;
        if (action == QLatin1String("open")) {
            if (!status->value(QStringLiteral("windowOpen")).toBool() && open) open();
        } else if (action == QLatin1String("start")) {
            // No answer from the module counts as a failed start, just like false.
            if (!modules.recordStartRecording().value_or(false)) {
                status = recorderStatus(modules);
                const QString why = status ? status->value(QStringLiteral("failureText")).toString() : QString();
                reply = ControlServer::errorReply(why.isEmpty() ? QStringLiteral("no recording began") : why);
            }
        } else if (action == QLatin1String("stop")) {
            (void)modules.recordStopRecording();
        }
        // Runs for "status" and after a failed start too, but not after the two early refusals.
        if (after) after();
        status = recorderStatus(modules);
        return status ? withStatus(reply, *status) : reply;
    });
}

}  // namespace pavona
