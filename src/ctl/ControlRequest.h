#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// What a client of the running copy needs: QtCore only, so the launcher answers --send without
// loading the window's libraries.
namespace pavona {

// One request to the running copy's control socket; the reply object, or nothing when no copy
// answered within the time. A copy that holds the lock may still be starting, so connecting is
// retried until the time is up.
[[nodiscard]] std::optional<QJsonObject> sendControlRequest(const QString& socketPath, const QJsonObject& request,
                                                            int timeoutMs);

}  // namespace pavona
