#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace pavona::ctl {

// Texts a person reads, made from the panel's replies.

// The status and panel replies as aligned "name  value" lines: connection, language, window,
// then every device control in the panel's own order.
[[nodiscard]] QString statusText(const QJsonObject& status, const QJsonObject& panel);
// Any other reply: its members but "ok", one aligned line each; empty for a bare "ok".
[[nodiscard]] QString replyText(const QJsonObject& reply);
// One line per change in an event of `subscribe`.
[[nodiscard]] QStringList changeLines(const QJsonObject& event);
// One control of the panel reply: "13", "on", "off", "2", " (disabled)" added when it is; a
// button "enabled" or "disabled".
[[nodiscard]] QString controlText(const QJsonObject& control);

}  // namespace pavona::ctl
