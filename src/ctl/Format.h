#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace pavona::ctl {

// Texts a person reads, made from the panel's replies. Every text taken from a reply goes
// through printable(), so a reply can neither move the cursor, ring the bell nor rewrite a line
// of the terminal it is printed on.

// The text with each control character (C0, DEL, C1) written out: \n, \r, \t, else \xHH.
[[nodiscard]] QString printable(const QString& text);
// A number of a reply as it was sent: whole numbers in digits, others in the shortest form that
// reads back as the same number (1e+30, 0.1).
[[nodiscard]] QString numberText(const QJsonValue& number);
// The reason of a refusal: its "error", or that the panel gave none.
[[nodiscard]] QString refusalText(const QJsonObject& reply);
// The reply as one line of compact JSON for --json, with DEL and the C1 controls escaped as
// well (QJsonDocument escapes only those below 0x20), so that no raw control reaches a terminal.
[[nodiscard]] QByteArray jsonLine(const QJsonObject& reply);

// The status and panel replies as aligned "name  value" lines: connection, language, window,
// then every device control in the panel's own order.
[[nodiscard]] QString statusText(const QJsonObject& status, const QJsonObject& panel);
// The panel reply as aligned lines: the connection, the status line, then one line per control.
[[nodiscard]] QString panelText(const QJsonObject& panel);
// The shortcuts command's reply: an action a line, its trigger and how it is bound.
[[nodiscard]] QString shortcutsText(const QJsonObject& reply);
// Any other reply: its members but "ok", one aligned line each; empty for a bare "ok".
[[nodiscard]] QString replyText(const QJsonObject& reply);
// One line per change in an event of `subscribe`.
[[nodiscard]] QStringList changeLines(const QJsonObject& event);
// One control of the panel reply: "13", "on", "off", "2", " (disabled)" added when it is; a
// button "enabled" or "disabled".
[[nodiscard]] QString controlText(const QJsonObject& control);

}  // namespace pavona::ctl
