#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace pavona {

// The shell's short forms of the control commands, as `pavona --send` takes them: "step NAME
// up|down", "click NAME", "select NAME INDEX". Nothing for any other text.
[[nodiscard]] std::optional<QJsonObject> shortFormRequest(const QStringList& words);

// What `--send TEXT` asks the running copy: a whole JSON request when TEXT opens with "{", a short
// form, else the command of that name. Text that opens as JSON but is no JSON object is refused
// with the parser's reason in *error, rather than sent on as a command nobody knows.
[[nodiscard]] std::optional<QJsonObject> sendRequestOf(const QString& text, QString* error);

}  // namespace pavona
