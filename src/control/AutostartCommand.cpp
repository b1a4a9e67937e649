/*
 * Answers the "autostart" control command by turning a JSON request into calls on one
 * AutostartEntry and its resulting state back into JSON. The shorter overload works out the entry
 * folders and the start command for the running process, then hands over to the other. When either
 * cannot be had, it registers a handler that replies with the reason, so the command exists in
 * both cases. Folders and command are fixed at registration, while the entry files are read again
 * on each request.
 */
#include "control/AutostartCommand.h"

#include "control/ControlServer.h"
#include "control/Logging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>

#include <memory>

namespace pavona {

namespace {

QJsonObject stateReply(const AutostartEntry::State& state)
{
    return QJsonObject{
        {QStringLiteral("enabled"), state.enabled},
        {QStringLiteral("userEntry"), QString::fromStdString(state.userEntry.string())},
        {QStringLiteral("systemEntry"), QString::fromStdString(state.systemEntry.string())},
    };
}

}  // namespace

void registerAutostartCommand(ControlServer& server, AutostartEntry entry)
{
    // The handler runs after this function has returned, so it shares ownership of the entry. The
    // pointer also lets the non-mutable lambda call the non-const setEnabled().
    auto shared = std::make_shared<AutostartEntry>(std::move(entry));
    server.registerCommand(QStringLiteral("autostart"), [shared](const QJsonObject& request) {
        const QJsonValue enabled = request.value(QStringLiteral("enabled"));
        // Without the key the request is a plain query; an explicit null counts as present and is
        // refused as not a bool.
        if (!enabled.isUndefined()) {
            if (!enabled.isBool()) return ControlServer::errorReply(QStringLiteral("\"enabled\" must be true or false"));
            std::string error;
            if (!shared->setEnabled(enabled.toBool(), &error)) {
                qCWarning(lcControl) << "log-in start not switched:" << QString::fromStdString(error);
                return ControlServer::errorReply(QString::fromStdString(error));
            }
        }
        return stateReply(shared->state());
    });
}

void registerAutostartCommand(ControlServer& server)
{
    const std::optional<AutostartPlaces> places = autostartPlaces(processEnvironment());
    const QString program = QCoreApplication::applicationFilePath();
    // The bare name keeps the entry valid across upgrades and moves of an installed copy; a copy
    // run from elsewhere (a build folder) is named by its path.
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pavona"));
    // Canonical paths resolve symbolic links, so a link on the PATH that leads to this executable
    // counts as the same program.
    const bool sameProgram = !onPath.isEmpty() && !program.isEmpty() &&
                             QFileInfo(onPath).canonicalFilePath() == QFileInfo(program).canonicalFilePath();
    const std::optional<std::string> command = autostartCommand(program.toStdString(), sameProgram);
    if (!places || !command) {
        const QString why = !places ? QStringLiteral("no folder for log-in start entries: neither $XDG_CONFIG_HOME nor $HOME is set")
                                    : QStringLiteral("the program's path cannot go into a desktop entry");
        server.registerCommand(QStringLiteral("autostart"),
                               [why](const QJsonObject&) { return ControlServer::errorReply(why); });
        return;
    }
    registerAutostartCommand(server, AutostartEntry(*places, *command));
}

}  // namespace pavona
