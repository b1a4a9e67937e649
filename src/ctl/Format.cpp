/*
 * Turns the panel's JSON replies and events into text for a terminal. The status, panel, shortcuts
 * and general reply texts are collected as name and value pairs, which aligned then lays out in
 * two columns; changeLines returns separate lines without padding. Controls go through
 * controlOrder and controlText in both the full listings and the events, so a control reads the
 * same in each. jsonLine stands apart: it keeps the reply as JSON and only adds escapes. No state
 * is kept between calls.
 */
#include "ctl/Format.h"

#include "panel/ControlNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace pavona::ctl {

namespace {

using Lines = std::vector<std::pair<QString, QString>>;

// The value column starts two spaces after the longest name: with "window" and "connection" the
// width is 10, so both names are padded to 12. Names must be free of raw line breaks by now, or
// the columns would break. An empty list gives an empty text.
QString aligned(const Lines& lines)
{
    qsizetype width = 0;
    for (const auto& [name, value] : lines) width = std::max(width, name.size());
    QString text;
    for (const auto& [name, value] : lines) text += name.leftJustified(width + 2) + value + u'\n';
    return text;
}

// The JSON writer has already escaped the controls below 0x20, so printable finds just DEL and the
// C1 range left to replace.
QString compactText(const QJsonDocument& doc)
{
    return printable(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
}

// Booleans read as yes or no here; controlText handles "checked" itself to get on or off. Null and
// undefined both become "-", so a caller that must tell an absent member apart has to test for it
// first, as memberText does.
QString valueText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case QJsonValue::Double: return numberText(v);
    case QJsonValue::String: return printable(v.toString());
    case QJsonValue::Array: return compactText(QJsonDocument(v.toArray()));
    case QJsonValue::Object: return compactText(QJsonDocument(v.toObject()));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("-");
}

// The panel's own order first; names it does not know yet after them.
QStringList controlOrder(const QJsonObject& controls)
{
    QStringList names;
    // Walking the table and asking the object keeps the order fixed even when an event carries
    // just a few controls.
    for (const NamedControl& c : kNamedControls) {
        const QString name = QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
        if (controls.contains(name)) names << name;
    }
    // QJsonObject returns its keys sorted, so the names missing from the table follow in that
    // order.
    for (const QString& name : controls.keys())
        if (!names.contains(name)) names << name;
    return names;
}

// A member of a control: numbers and texts as valueText shows them, nothing when absent.
QString memberText(const QJsonObject& control, const QString& name)
{
    // A member that is present but null gives "-", not an empty text, so controlText takes it as a
    // value and looks no further.
    const QJsonValue v = control.value(name);
    return v.isUndefined() ? QString() : valueText(v);
}

QString connectionText(const QJsonObject& status)
{
    // Both flags are needed for "connected". An open device that is not connected yet reads
    // "connecting", and without deviceOpen the answer is "no device" whatever deviceConnected
    // says.
    if (status.value(QStringLiteral("deviceConnected")).toBool() && status.value(QStringLiteral("deviceOpen")).toBool())
        return QStringLiteral("connected");
    if (status.value(QStringLiteral("deviceOpen")).toBool()) return QStringLiteral("connecting");
    return QStringLiteral("no device");
}

// A code without a description here is still shown as it came, so a new language needs no change
// to be readable.
QString languageText(const QString& code)
{
    if (code == QLatin1String("zh_CN")) return QStringLiteral("zh_CN (simplified Chinese)");
    if (code == QLatin1String("zh_TW")) return QStringLiteral("zh_TW (traditional Chinese)");
    if (code == QLatin1String("en")) return QStringLiteral("en (English)");
    return printable(code);
}

}  // namespace

// Works on UTF-16 units. The halves of a surrogate pair have a category of their own and pass
// unchanged, so characters beyond the basic plane survive. A backslash is not doubled: the result
// is for reading, not for turning back into the original.
QString printable(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        // Two hex digits, padded with a zero, are enough because control characters end at 0x9f:
        // escape becomes \x1b and bell \x07.
        default: out += QStringLiteral("\\x%1").arg(static_cast<uint>(c.unicode()), 2, 16, QChar(u'0')); break;
        }
    }
    return out;
}

QString numberText(const QJsonValue& number)
{
    // The parser keeps a whole number that fits 64 bits exactly; a double would round it.
    if (const QVariant exact = number.toVariant(); exact.typeId() == QMetaType::LongLong)
        return QString::number(exact.toLongLong());
    // Fractions and numbers too large for 64 bits get here.
    const double d = number.toDouble();
    // Up to 2^53 every whole number is a double of its own, so its digits say no more than it holds.
    if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) return QString::number(static_cast<qint64>(d));
    // 0.5 fails the trunc test and 1e30 the size test, so both are written in the shortest form.
    // The size test also keeps the cast above within the range of qint64.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Absent, null and empty all count as no reason. An error that is not a string, such as an object,
// is still shown, as valueText can write any JSON type.
QString refusalText(const QJsonObject& reply)
{
    const QJsonValue error = reply.value(QStringLiteral("error"));
    if (error.isUndefined() || error.isNull() || (error.isString() && error.toString().isEmpty()))
        return QStringLiteral("the panel refused without giving a reason");
    return valueText(error);
}

QByteArray jsonLine(const QJsonObject& reply)
{
    const QByteArray compact = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    QByteArray line;
    line.reserve(compact.size());
    // Outside strings compact JSON is ASCII without controls, so every byte matched here is inside
    // a string, where an escape by code point means the same character.
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const auto byte = static_cast<unsigned char>(compact[i]);
        // The 0 used after the last byte lies outside 0x80 to 0x9f, so a final byte is never taken
        // for the start of a pair.
        const auto next = i + 1 < compact.size() ? static_cast<unsigned char>(compact[i + 1]) : 0u;
        if (byte == 0x7f) {
            line += "\\u007f";
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            line += QByteArray("\\u00") + QByteArray::number(next, 16);
            ++i;
        } else {
            line += static_cast<char>(byte);
        }
    }
    return line;
}

QString controlText(const QJsonObject& control)
{
    // The first member with a text wins, in the order value, index, checked. An empty text means
    // there was nothing to show, so the next one is tried.
    QString text = memberText(control, QStringLiteral("value"));
    if (text.isEmpty()) text = memberText(control, QStringLiteral("index"));
    if (text.isEmpty()) {
        // A boolean gives on or off; another type falls back to valueText, and an absent member
        // leaves the text empty, which marks the control as a button below.
        const QJsonValue checked = control.value(QStringLiteral("checked"));
        if (checked.isBool()) text = checked.toBool() ? QStringLiteral("on") : QStringLiteral("off");
        else text = memberText(control, QStringLiteral("checked"));
    }
    // A control that does not mention "enabled" counts as enabled, so {"value": 13} gives "13",
    // and with "enabled": false it gives "13 (disabled)".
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
    // This line appears only when there is a problem to tell, while the status line below is
    // printed even when it is empty.
    const QString problem = status.value(QStringLiteral("deviceAccessProblem")).toString();
    if (!problem.isEmpty()) lines.emplace_back(QStringLiteral("device problem"), printable(problem));
    lines.emplace_back(QStringLiteral("status line"), printable(status.value(QStringLiteral("statusLine")).toString()));
    lines.emplace_back(QStringLiteral("language"), languageText(status.value(QStringLiteral("language")).toString()));
    // Only the English state has a choice of captions (English or traditional Chinese).
    if (status.value(QStringLiteral("language")).toString() == QLatin1String("en") &&
        status.contains(QStringLiteral("captions")))
        lines.emplace_back(QStringLiteral("captions"), languageText(status.value(QStringLiteral("captions")).toString()));
    // Hidden takes precedence over minimized: a window with both visible false and minimized true
    // reads "hidden".
    const bool visible = status.value(QStringLiteral("visible")).toBool();
    const bool minimized = status.value(QStringLiteral("minimized")).toBool();
    lines.emplace_back(QStringLiteral("window"), !visible ? QStringLiteral("hidden")
                                                 : minimized ? QStringLiteral("minimized")
                                                             : QStringLiteral("shown"));
    // When "controls" is missing or is not an object this is empty, and the text simply ends after
    // the window line.
    const QJsonObject controls = panel.value(QStringLiteral("controls")).toObject();
    for (const QString& name : controlOrder(controls))
        lines.emplace_back(printable(name), controlText(controls.value(name).toObject()));
    return aligned(lines);
}

QString panelText(const QJsonObject& panel)
{
    Lines lines;
    // The panel reply has one flag for the connection, so there is no "connecting" state as in
    // statusText.
    lines.emplace_back(QStringLiteral("connection"), panel.value(QStringLiteral("connected")).toBool()
                                                         ? QStringLiteral("connected")
                                                         : QStringLiteral("no device"));
    lines.emplace_back(QStringLiteral("status line"), printable(panel.value(QStringLiteral("statusLine")).toString()));
    const QJsonObject controls = panel.value(QStringLiteral("controls")).toObject();
    for (const QString& name : controlOrder(controls))
        lines.emplace_back(printable(name), controlText(controls.value(name).toObject()));
    return aligned(lines);
}

QString shortcutsText(const QJsonObject& reply)
{
    Lines lines;
    // One value for the whole reply, repeated on each bound line.
    const QString via = reply.value(QStringLiteral("via")).toString();
    for (const QJsonValue v : reply.value(QStringLiteral("shortcuts")).toArray()) {
        const QJsonObject s = v.toObject();
        const QString trigger = printable(s.value(QStringLiteral("trigger")).toString());
        QString text;
        // "bound" decides first, so a problem is reported just for an action that is not bound. A
        // bound action may still lack a trigger and then reads "no key yet". Both texts go into
        // one arg call, so a "%2" inside a trigger is not replaced by the second.
        if (s.value(QStringLiteral("bound")).toBool())
            text = QStringLiteral("%1 (%2)").arg(trigger.isEmpty() ? QStringLiteral("no key yet") : trigger, via);
        else if (s.contains(QStringLiteral("problem")))
            text = QStringLiteral("%1 not bound: %2").arg(trigger, printable(s.value(QStringLiteral("problem")).toString()));
        else
            text = QStringLiteral("unbound");
        lines.emplace_back(printable(s.value(QStringLiteral("action")).toString()), text);
    }
    return aligned(lines);
}

QString replyText(const QJsonObject& reply)
{
    Lines lines;
    // Members come in key order, since QJsonObject keeps its keys sorted.
    for (auto it = reply.constBegin(); it != reply.constEnd(); ++it)
        if (it.key() != QLatin1String("ok")) lines.emplace_back(printable(it.key()), valueText(it.value()));
    return aligned(lines);
}

QStringList changeLines(const QJsonObject& event)
{
    // An event names just what changed, so each member is tested for presence: a missing
    // "connected" means no change, while false means the connection was lost. An event with none
    // of the three members gives an empty list.
    QStringList lines;
    if (event.contains(QStringLiteral("connected")))
        lines << QStringLiteral("connection %1").arg(event.value(QStringLiteral("connected")).toBool()
                                                         ? QStringLiteral("connected")
                                                         : QStringLiteral("lost"));
    if (event.contains(QStringLiteral("statusLine")))
        lines << QStringLiteral("status line ") + printable(event.value(QStringLiteral("statusLine")).toString());
    const QJsonObject controls = event.value(QStringLiteral("controls")).toObject();
    for (const QString& name : controlOrder(controls))
        lines << printable(name) + u' ' + controlText(controls.value(name).toObject());
    return lines;
}

}  // namespace pavona::ctl
