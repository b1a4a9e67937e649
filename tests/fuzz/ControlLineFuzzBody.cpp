#include "FuzzBodies.h"

#include "control/ControlServer.h"
#include "control/EmulatorCommands.h"
#include "device/emulator/EmulatorDeviceAccess.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace pavona::fuzz {

namespace {

// The command table as the running program has it: the emulator's commands on a real emulator,
// the window's own ones faked (each answers as the window does, without a window).
struct CommandTable {
    CommandTable()
    {
        registerEmulatorCommands(server, [this] { return &emulator; });
        server.registerCommand(QStringLiteral("show"), [](const QJsonObject&) { return QJsonObject{}; });
        server.registerCommand(QStringLiteral("status"), [](const QJsonObject&) {
            return QJsonObject{{QStringLiteral("visible"), false}, {QStringLiteral("deviceConnected"), true}};
        });
        server.registerCommand(QStringLiteral("exit"), [](const QJsonObject&) { return QJsonObject{}; });
        server.registerCommand(QStringLiteral("test-message"), [](const QJsonObject&) {
            return QJsonObject{{QStringLiteral("result"), 1}};
        });
    }
    EmulatorDeviceAccess emulator;
    ControlServer server;
};

CommandTable& table()
{
    static CommandTable* t = new CommandTable;  // one per process: the emulator runs a thread
    return *t;
}

}  // namespace

std::string checkControlLine(const std::uint8_t* data, std::size_t size)
{
    CommandTable& t = table();
    const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonObject reply = t.server.handleLine(line);
    const QJsonValue ok = reply.value(QStringLiteral("ok"));
    if (!ok.isBool()) return "a reply without a boolean \"ok\"";
    if (!ok.toBool() && reply.value(QStringLiteral("error")).toString().isEmpty()) return "a refusal without a reason";
    const QJsonDocument request = QJsonDocument::fromJson(line);
    if (ok.toBool() && (!request.isObject() || !request.object().value(QStringLiteral("cmd")).isString()))
        return "a line that is no request was accepted";
    if (reply.value(QStringLiteral("error")).toString().size() > 512) return "an error text without bound";

    // Whatever the line did, the emulator still answers with a whole state.
    const QJsonObject state = t.server.handleLine(R"({"cmd":"emulator-state"})");
    if (state.value(QStringLiteral("block")).toString().size() != 16) return "the emulator state broke";
    if (!ok.toBool()) return "";
    // An accepted fault stays only for this line.
    (void)t.server.handleLine(R"({"cmd":"emulator-clear-faults"})");
    (void)t.server.handleLine(R"({"cmd":"emulator-plug"})");
    return "";
}

}  // namespace pavona::fuzz
