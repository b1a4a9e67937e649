/*
 * Translates control-socket requests into calls on Panel, and the outcomes back into JSON replies.
 * The commands that act on one control all take the same path: namedControl finds it, the panel
 * runs the action, and replyOf words the result. An empty object stands for success, since
 * ControlServer adds the "ok". The panel is looked up anew for each request, so the device layer
 * may come and go between requests.
 */
#include "app/PanelCommands.h"

#include "app/ControlServer.h"
#include "panel/ControlNames.h"
#include "panel/NumericParameters.h"
#include "panel/Panel.h"
#include "panel/Presets.h"
#include "panel/ValueBox.h"

#include <QJsonValue>

#include <algorithm>

namespace pavona {

namespace {

// Copies exactly size() characters, so nothing depends on a zero after the name.
QString nameOf(const NamedControl& c)
{
    return QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
}

QJsonObject describe(const NamedControl& c, const Controls& controls)
{
    // A value box takes its enabled state from its stepper, while its value is read from the box
    // itself.
    const bool enabled = controls.isEnabled(c.kind == ControlKindName::ValueBox ? c.stepper : c.id);
    switch (c.kind) {
    case ControlKindName::ValueBox:
        return {{QStringLiteral("value"), leadingDecimal(controls.text(c.id))}, {QStringLiteral("enabled"), enabled}};
    case ControlKindName::List:
        return {{QStringLiteral("index"), controls.selectedIndex(c.id)}, {QStringLiteral("enabled"), enabled}};
    case ControlKindName::Button: return {{QStringLiteral("enabled"), enabled}};
    // These kinds leave the switch for the "checked" reply below. They are listed instead of
    // covered by a default so that the compiler can warn about a kind added later.
    case ControlKindName::Radio:
    case ControlKindName::CheckBox:
    case ControlKindName::PresetBox: break;
    }
    return {{QStringLiteral("checked"), controls.isChecked(c.id)}, {QStringLiteral("enabled"), enabled}};
}

std::optional<NamedControl> namedControl(const QJsonObject& request, QJsonObject* error)
{
    // A missing or non-text "control" becomes an empty name and goes through the same lookup.
    // *error is written only when that lookup fails.
    const QString name = request.value(QStringLiteral("control")).toString();
    const auto control = controlNamed(name.toStdString());
    if (!control) *error = ControlServer::errorReply(QStringLiteral("unknown control \"%1\"").arg(name));
    return control;
}

// what: the request as the user would say it ("go up", "click", "select").
QJsonObject replyOf(Panel::Outcome outcome, const NamedControl& c, Panel& panel, const QString& what, bool connected)
{
    const QString name = nameOf(c);
    switch (outcome) {
    case Panel::Outcome::Done: return {};
    case Panel::Outcome::Busy:
        return ControlServer::errorReply(QStringLiteral("the panel is busy with another change; try again"));
    case Panel::Outcome::Refused:
        // A preset box has no value to move from, so its refusal speaks of its stored settings.
        // Other controls name the present value: with "go up" and a box showing 10, the reply ends
        // in "cannot go up from 10".
        if (c.kind == ControlKindName::PresetBox)
            return ControlServer::errorReply(
                QStringLiteral("%1 holds no valid settings; nothing was sent").arg(name));
        return ControlServer::errorReply(
            QStringLiteral("%1 cannot %2 from %3").arg(name, what).arg(leadingDecimal(panel.model().controls().text(c.id))));
    case Panel::Outcome::NotAcknowledged:
        return ControlServer::errorReply(QStringLiteral("the device did not acknowledge the change of %1").arg(name));
    case Panel::Outcome::Disabled:
        // connected does no more than choose between these two messages; it plays no part in the
        // other outcomes.
        if (!connected) return ControlServer::errorReply(QStringLiteral("%1 is disabled: no device is connected").arg(name));
        return ControlServer::errorReply(
            QStringLiteral("%1 is disabled while the microphone passes straight through (mic-mode 2)").arg(name));
    // Leaves the switch for the general reply at the end, which names the control and the request
    // but no value.
    case Panel::Outcome::NotApplicable: break;
    }
    return ControlServer::errorReply(QStringLiteral("%1 cannot %2").arg(name, what));
}

// A text field of the preset record: the text and its ending zero when it fits.
bool putRecordText(PresetRecord& record, std::size_t offset, const QByteArray& text)
{
    if (text.contains('\0')) return false;
    // The caller must pass a zeroed record: a shorter text gets its ending zero from there, and a
    // longer one is cut to the field size, so it cannot run into what follows the field.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(text.size()), kPresetRecordFieldSize);
    std::copy_n(text.constData(), n, reinterpret_cast<char*>(record.data() + offset));
    return true;
}

}  // namespace

// The handlers keep copies of both functions, so whatever these refer to must live as long as the
// server may run a command.
void registerPanelCommands(ControlServer& server, std::function<Panel*()> panel, std::function<QJsonObject()> connection)
{
    // Asked at each request, not at registration; a missing "connected" counts as false.
    const auto connected = [connection] { return connection().value(QStringLiteral("connected")).toBool(); };
    using Handler = std::function<QJsonObject(Panel&, const QJsonObject&)>;
    // Wraps a handler so that it gets a valid Panel reference: a null panel is answered here and
    // the handler does not run.
    auto withPanel = [panel](Handler f) {
        return [panel, f](const QJsonObject& request) {
            Panel* p = panel();
            if (p == nullptr) return ControlServer::errorReply(QStringLiteral("the device layer is not running"));
            return f(*p, request);
        };
    };

    server.registerCommand(QStringLiteral("panel"), withPanel([connection](Panel& p, const QJsonObject&) {
        return panelSnapshot(p, connection());
    }));

    server.registerCommand(QStringLiteral("step"), withPanel([connected](Panel& p, const QJsonObject& r) {
        QJsonObject error;
        const auto c = namedControl(r, &error);
        if (!c) return error;
        const QString direction = r.value(QStringLiteral("direction")).toString();
        // Without this check everything but "up" would step down, including a missing direction,
        // which reads as an empty text.
        if (direction != QLatin1String("up") && direction != QLatin1String("down"))
            return ControlServer::errorReply(QStringLiteral("\"direction\" must be \"up\" or \"down\""));
        const bool up = direction == QLatin1String("up");
        return replyOf(p.step(*c, up ? 1 : -1), *c, p, up ? QStringLiteral("go up") : QStringLiteral("go down"),
                       connected());
    }));

    server.registerCommand(QStringLiteral("click"), withPanel([connected](Panel& p, const QJsonObject& r) {
        QJsonObject error;
        const auto c = namedControl(r, &error);
        if (!c) return error;
        return replyOf(p.click(*c), *c, p, QStringLiteral("be clicked"), connected());
    }));

    server.registerCommand(QStringLiteral("select"), withPanel([connected](Panel& p, const QJsonObject& r) {
        QJsonObject error;
        const auto c = namedControl(r, &error);
        if (!c) return error;
        const QJsonValue index = r.value(QStringLiteral("index"));
        // Compared as a double before the cast, because a cast alone would turn 1.5 into 1. A
        // missing or non-number index becomes -1 and is refused as well.
        const double d = index.toDouble(-1);
        if (!index.isDouble() || (d != 0 && d != 1 && d != 2))
            return ControlServer::errorReply(QStringLiteral("\"index\" must be 0, 1 or 2"));
        return replyOf(p.select(*c, static_cast<int>(d)), *c, p, QStringLiteral("be selected from"), connected());
    }));

    server.registerCommand(QStringLiteral("enter"), withPanel([connected](Panel& p, const QJsonObject& r) {
        QJsonObject error;
        const auto c = namedControl(r, &error);
        if (!c) return error;
        const QJsonValue text = r.value(QStringLiteral("text"));
        if (!text.isString()) return ControlServer::errorReply(QStringLiteral("\"text\" must be a text"));
        const Panel::Outcome outcome = p.enter(*c, text.toString().toStdString());
        // Handled here because replyOf would say what the control cannot move from, while a
        // refused entry is about the typed text and the range it may have.
        if (outcome == Panel::Outcome::Refused) {
            const NumericParameter* parameter = numericParameterOfValueBox(c->id);
            // The typed text is filled in last: if it held something like "%2", a later arg()
            // would take that for a marker. The range reads 0 to 0 when the control has no numeric
            // parameter.
            return ControlServer::errorReply(
                QStringLiteral("%1 takes digits only (%2 to %3; a number beyond is clamped), not \"%4\"")
                    .arg(nameOf(*c))
                    .arg(parameter ? parameter->minValue : 0)
                    .arg(parameter ? parameter->maxValue : 0)
                    .arg(text.toString()));
        }
        return replyOf(outcome, *c, p, QStringLiteral("take typed text"), connected());
    }));

    server.registerCommand(QStringLiteral("preset-record"), withPanel([](Panel& p, const QJsonObject& r) {
        const QJsonValue voice = r.value(QStringLiteral("voice"));
        const QJsonValue effect = r.value(QStringLiteral("effect"));
        if (!voice.isString() || !effect.isString())
            return ControlServer::errorReply(QStringLiteral("\"voice\" and \"effect\" must be texts"));
        PresetRecord record{};
        // The record is local, so a refused second text leaves the panel untouched even though the
        // first is already copied.
        if (!putRecordText(record, kPresetRecordVoiceOffset, voice.toString().toUtf8()) ||
            !putRecordText(record, kPresetRecordEffectOffset, effect.toString().toUtf8()))
            return ControlServer::errorReply(QStringLiteral("the texts must not hold a zero byte"));
        const int result = p.presets().OnPresetRecord(record);
        // Any result other than 0 is reported as -1 together with "ok": false, so a client can go
        // by either member.
        if (result == 0) return QJsonObject{{QStringLiteral("result"), 0}};
        QJsonObject reply = ControlServer::errorReply(QStringLiteral(
            "the record was not applied in full: each text must be 16 hex digits, or the panel was busy"));
        reply.insert(QStringLiteral("result"), -1);
        return reply;
    }));
}

QJsonObject panelSnapshot(Panel& panel, QJsonObject connection)
{
    QJsonObject controls;
    // The connection object was passed by value, so the caller's copy does not change. QJsonObject
    // sorts by key, so the reply does not keep the order of kNamedControls.
    for (const NamedControl& c : kNamedControls) controls.insert(nameOf(c), describe(c, panel.model().controls()));
    connection.insert(QStringLiteral("controls"), controls);
    return connection;
}

}  // namespace pavona
