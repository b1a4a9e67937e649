#include "control/WindowCommands.h"

#include "control/ControlServer.h"
#include "text/MessageService.h"

#include <QTimer>

#include <memory>

namespace pavona {

void registerWindowCommands(ControlServer& server, WindowCommandTargets t)
{
    server.registerCommand(QStringLiteral("show"), [t](const QJsonObject&) {
        // A copy on its way out cannot show itself; the one asking waits for the lock instead.
        if (t.ending()) return ControlServer::errorReply(QStringLiteral("the running copy is ending"));
        t.show();
        return QJsonObject{};
    });
    server.registerCommand(QStringLiteral("status"), [t](const QJsonObject&) { return t.status(); });
    server.registerCommand(QStringLiteral("exit"), [t](const QJsonObject&) {
        // Replied to first: the exit itself waits for the device.
        QTimer::singleShot(0, t.window, t.exit);
        return QJsonObject{};
    });
    // A test message box is asked for or open.
    auto pending = std::make_shared<bool>(false);
    server.registerCommand(QStringLiteral("test-message"), [t, pending](const QJsonObject&) {
        // One box at a time: each box runs a modal loop, and pipelined requests would nest them
        // until the stack ran out.
        if (*pending || t.messages->isShowing())
            return ControlServer::errorReply(QStringLiteral("a message box is open already"));
        if (t.ending()) return ControlServer::errorReply(QStringLiteral("the running copy is ending"));
        *pending = true;
        // Answered at once; the box then waits for the user like any modal box.
        QTimer::singleShot(0, t.window, [t, pending] {
            t.showTestMessage();
            *pending = false;
        });
        return QJsonObject{{QStringLiteral("result"), 1}};
    });
}

}  // namespace pavona
