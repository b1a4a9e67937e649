/*
 * Turns an install message into an update request and hands it to the installer, answering from
 * what the submission reports. The message gives either a plain package name or an encoded
 * request; both forms end in the same submission. The handler keeps a reference to the installer,
 * which must outlive it.
 */
#include "control/UpdateCommands.h"

#include "control/ControlServer.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <span>

namespace pavona {

namespace {

// The request the message carries, or the reason it carries none.
std::optional<UpdateRequest> requestOf(const QJsonObject& message, QString& problem)
{
    const QJsonValue name = message.value(QStringLiteral("name"));
    const QJsonValue encoded = message.value(QStringLiteral("request"));
    // Equal means both members are present or both absent. A JSON null counts as present, so a
    // null "name" alone passes here and is refused below as not a string.
    if (name.isUndefined() == encoded.isUndefined()) {
        problem = QStringLiteral("give either \"name\" or \"request\"");
        return std::nullopt;
    }
    if (!name.isUndefined()) {
        if (!name.isString()) {
            problem = QStringLiteral("\"name\" must be a string");
            return std::nullopt;
        }
        const QByteArray bytes = name.toString().toUtf8();
        // The view borrows from bytes, which must stay alive while it is used. Its length counts
        // UTF-8 bytes, not characters.
        const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (const auto reason = packageNameProblem(text)) {
            problem = QString::fromStdString(*reason);
            return std::nullopt;
        }
        return UpdateRequest::fromPackageName(text);
    }
    if (!encoded.isString()) {
        problem = QStringLiteral("\"request\" must be a base64 string");
        return std::nullopt;
    }
    // With this option one stray character fails the whole decoding; by default Qt skips it and
    // returns whatever bytes the rest gives.
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        problem = QStringLiteral("\"request\" is not valid base64");
        return std::nullopt;
    }
    const QByteArray& data = *decoded;
    return UpdateRequest::fromData(std::span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                             static_cast<std::size_t>(data.size())));
}

}  // namespace

void registerUpdateCommands(ControlServer& server, UpdateInstaller& installer)
{
    server.registerCommand(QStringLiteral("install"), [&installer](const QJsonObject& message) {
        QString problem;
        const std::optional<UpdateRequest> request = requestOf(message, problem);
        if (!request) return ControlServer::errorReply(problem);
        // A refused submission carries its own reason, which goes back to the client unchanged.
        const SubmitResult result = installer.submit(*request);
        if (!result.taken) return ControlServer::errorReply(QString::fromStdString(result.problem));
        QJsonObject reply{{QStringLiteral("name"), QString::fromStdString(result.packageName)}};
        if (result.joined) reply.insert(QStringLiteral("joined"), true);
        return reply;
    });
}

}  // namespace pavona
