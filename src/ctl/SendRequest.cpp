/*
 * Turns the text of one send request into the JSON object to send. Text opening with a bracket
 * must parse as a JSON object; other text is tried as a short form and, failing that, becomes the
 * command name whole. Only the JSON path can fail and set the error.
 */
#include "ctl/SendRequest.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace pavona {

std::optional<QJsonObject> shortFormRequest(const QStringList& words)
{
    // The direction is passed on unchecked: any third word is accepted here.
    if (words.size() == 3 && words[0] == QLatin1String("step"))
        return QJsonObject{{QStringLiteral("cmd"), words[0]},
                           {QStringLiteral("control"), words[1]},
                           {QStringLiteral("direction"), words[2]}};
    if (words.size() == 2 && words[0] == QLatin1String("click"))
        return QJsonObject{{QStringLiteral("cmd"), words[0]}, {QStringLiteral("control"), words[1]}};
    if (words.size() == 3 && words[0] == QLatin1String("select")) {
        bool ok = false;
        const int index = words[2].toInt(&ok);
        // "select out two" is no short form, while "select out -1" passes, since the range isn't
        // checked here.
        if (!ok) return std::nullopt;
        return QJsonObject{{QStringLiteral("cmd"), words[0]},
                           {QStringLiteral("control"), words[1]},
                           {QStringLiteral("index"), index}};
    }
    return std::nullopt;
}

std::optional<QJsonObject> sendRequestOf(const QString& text, QString* error)
{
    const QString trimmed = text.trimmed();
    // No command name starts with a bracket, so such a text was meant as JSON.
    if (trimmed.startsWith(u'{') || trimmed.startsWith(u'[')) {
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &parse);
        if (parse.error != QJsonParseError::NoError) {
            if (error)
                *error = QStringLiteral("the request is not valid JSON: %1 at character %2")
                             .arg(parse.errorString())
                             .arg(parse.offset + 1);
            return std::nullopt;
        }
        // An array such as [1] parses without error, so it needs its own refusal.
        if (!doc.isObject()) {
            if (error) *error = QStringLiteral("the request is not a JSON object");
            return std::nullopt;
        }
        return doc.object();
    }
    // Repeated spaces make no empty words: "click  out" still counts as two.
    if (const auto shortForm = shortFormRequest(text.split(u' ', Qt::SkipEmptyParts))) return shortForm;
    return QJsonObject{{QStringLiteral("cmd"), text}};
}

}  // namespace pavona
