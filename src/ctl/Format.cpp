#include "ctl/Format.h"

#include "panel/ControlNames.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <utility>
#include <vector>

namespace pavona::ctl {

namespace {

using Lines = std::vector<std::pair<QString, QString>>;

QString aligned(const Lines& lines)
{
    qsizetype width = 0;
    for (const auto& [name, value] : lines) width = std::max(width, name.size());
    QString text;
    for (const auto& [name, value] : lines) text += name.leftJustified(width + 2) + value + u'\n';
    return text;
}

QString valueText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case QJsonValue::Double: return QString::number(v.toDouble());
    case QJsonValue::String: return v.toString();
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("-");
}

// The panel's own order first; names it does not know yet after them.
QStringList controlOrder(const QJsonObject& controls)
{
    QStringList names;
    for (const NamedControl& c : kNamedControls) {
        const QString name = QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
        if (controls.contains(name)) names << name;
    }
    for (const QString& name : controls.keys())
        if (!names.contains(name)) names << name;
    return names;
}

QString connectionText(const QJsonObject& status)
{
    if (status.value(QStringLiteral("deviceConnected")).toBool() && status.value(QStringLiteral("deviceOpen")).toBool())
        return QStringLiteral("connected");
    if (status.value(QStringLiteral("deviceOpen")).toBool()) return QStringLiteral("connecting");
    return QStringLiteral("no device");
}

QString languageText(const QString& code)
{
    if (code == QLatin1String("zh_CN")) return QStringLiteral("zh_CN (simplified Chinese)");
    if (code == QLatin1String("zh_TW")) return QStringLiteral("zh_TW (traditional Chinese)");
    if (code == QLatin1String("en")) return QStringLiteral("en (English)");
    return code;
}

}  // namespace

QString controlText(const QJsonObject& control)
{
    QString text;
    if (control.contains(QStringLiteral("value"))) text = QString::number(control.value(QStringLiteral("value")).toInt());
    else if (control.contains(QStringLiteral("index"))) text = QString::number(control.value(QStringLiteral("index")).toInt());
    else if (control.contains(QStringLiteral("checked")))
        text = control.value(QStringLiteral("checked")).toBool() ? QStringLiteral("on") : QStringLiteral("off");
    const bool enabled = control.value(QStringLiteral("enabled")).toBool(true);
    // A button has nothing to show but whether it can be pressed.
    if (text.isEmpty()) return enabled ? QStringLiteral("enabled") : QStringLiteral("disabled");
    if (!enabled) text += QStringLiteral(" (disabled)");
    return text;
}

QString statusText(const QJsonObject& status, const QJsonObject& panel)
{
    Lines lines;
    lines.emplace_back(QStringLiteral("connection"), connectionText(status));
    const QString problem = status.value(QStringLiteral("deviceAccessProblem")).toString();
    if (!problem.isEmpty()) lines.emplace_back(QStringLiteral("device problem"), problem);
    lines.emplace_back(QStringLiteral("status line"), status.value(QStringLiteral("statusLine")).toString());
    lines.emplace_back(QStringLiteral("language"), languageText(status.value(QStringLiteral("language")).toString()));
    const bool visible = status.value(QStringLiteral("visible")).toBool();
    const bool minimized = status.value(QStringLiteral("minimized")).toBool();
    lines.emplace_back(QStringLiteral("window"), !visible ? QStringLiteral("hidden")
                                                 : minimized ? QStringLiteral("minimized")
                                                             : QStringLiteral("shown"));
    const QJsonObject controls = panel.value(QStringLiteral("controls")).toObject();
    for (const QString& name : controlOrder(controls)) lines.emplace_back(name, controlText(controls.value(name).toObject()));
    return aligned(lines);
}

QString replyText(const QJsonObject& reply)
{
    Lines lines;
    for (auto it = reply.constBegin(); it != reply.constEnd(); ++it)
        if (it.key() != QLatin1String("ok")) lines.emplace_back(it.key(), valueText(it.value()));
    return aligned(lines);
}

QStringList changeLines(const QJsonObject& event)
{
    QStringList lines;
    if (event.contains(QStringLiteral("connected")))
        lines << QStringLiteral("connection %1").arg(event.value(QStringLiteral("connected")).toBool()
                                                         ? QStringLiteral("connected")
                                                         : QStringLiteral("lost"));
    if (event.contains(QStringLiteral("statusLine")))
        lines << QStringLiteral("status line %1").arg(event.value(QStringLiteral("statusLine")).toString());
    const QJsonObject controls = event.value(QStringLiteral("controls")).toObject();
    for (const QString& name : controlOrder(controls))
        lines << name + u' ' + controlText(controls.value(name).toObject());
    return lines;
}

}  // namespace pavona::ctl
