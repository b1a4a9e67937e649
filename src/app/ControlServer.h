#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace pavona {

// The running copy's per-user control socket: one JSON object per line each way. Each request
// names a command in "cmd"; the reply always carries "ok", and "error" when ok is false.
// Only connections from the same user are served.
class ControlServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QJsonObject(const QJsonObject& request)>;

    static constexpr qsizetype kMaxRequestBytes = 64 * 1024;

    explicit ControlServer(QObject* parent = nullptr);
    ~ControlServer() override;

    // Takes over the socket path; only the holder of the single-instance lock may call this,
    // since a socket left by a crashed copy is removed first.
    [[nodiscard]] bool listen(const QString& socketPath);
    [[nodiscard]] QString socketPath() const;

    // The handler's object is the reply; "ok": true is added when it has no "ok".
    void registerCommand(const QString& name, Handler handler);

    // Decodes and runs one request line; public so the protocol can be tested without a socket.
    [[nodiscard]] QJsonObject handleLine(const QByteArray& line) const;

    [[nodiscard]] static QJsonObject errorReply(const QString& message);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QLocalServer* server_;
    QHash<QString, Handler> handlers_;
};

}  // namespace pavona
