/*
 * Lets a control client drive the emulated device with JSON requests: read its state, turn knobs,
 * press keys, send raw reports, plug or unplug it and inject faults. Each handler is wrapped so
 * that it first asks for the current emulator and answers with an error when there is none.
 * Arguments are checked in full before the emulator is touched, so a rejected request changes
 * nothing. Handlers that only act return an empty object, which ControlServer::handleLine turns
 * into a reply with "ok": true.
 */
#include "control/EmulatorCommands.h"

#include "control/ControlServer.h"
#include "core/EmulatorKnobs.h"
#include "device/emulator/EmulatorDeviceAccess.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace pavona {

namespace {

QString hex(const BlockBytes& bytes)
{
    // The bytes are copied into a QByteArray first; toHex then writes two lowercase digits for
    // each, so 0x0A becomes "0a".
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size()))
                                   .toHex());
}

// The match is exact and case-sensitive; a missing or non-string "knob" arrives here as an empty
// string, matches no entry and yields nothing.
std::optional<FirmwareModel::Knob> knobNamed(const QString& name)
{
    using K = FirmwareModel::Knob;
    static const std::pair<const char*, K> names[] = {
        {"monitor-volume", K::MonitorVolume},     {"music-volume", K::MusicVolume},
        {"record-volume", K::RecordVolume},       {"effect-type", K::EffectType},
        {"effect-volume", K::EffectVolume},       {"ducking-speed", K::DuckingSpeed},
        {"ducking-threshold", K::DuckingThreshold}, {"ducking-level", K::DuckingLevel},
        {"work-mode", K::WorkMode},
    };
    for (const auto& [n, k] : names)
        if (name == QLatin1String(n)) return k;
    return std::nullopt;
}

// These strings are the accepted values of "fault" in a request, so renaming one breaks the
// clients that send it.
std::optional<FaultKind> faultNamed(const QString& name)
{
    static const std::pair<const char*, FaultKind> names[] = {
        {"no-reply", FaultKind::NoReply},       {"late-reply", FaultKind::LateReply},
        {"wrong-code", FaultKind::WrongCode},   {"bad-check-byte", FaultKind::BadCheckByte},
        {"garbage", FaultKind::Garbage},        {"unplug-mid-exchange", FaultKind::UnplugMidExchange},
    };
    for (const auto& [n, k] : names)
        if (name == QLatin1String(n)) return k;
    return std::nullopt;
}

// An integer member within [lo, hi]; nothing when absent, not an integer or out of range.
std::optional<int> intMember(const QJsonObject& o, const char* key, int lo, int hi, std::optional<int> fallback = {})
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only an absent key gets the fallback, which is not checked against the range. A JSON null is
    // present, so it fails the next test instead.
    if (v.isUndefined()) return fallback;
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // The range is checked on the double: converting 1e30 to int first is undefined.
    if (!(d >= lo && d <= hi) || d != std::floor(d)) return std::nullopt;
    // Exact by now: 3.0 gives 3, while 2.5 was turned away because its floor is 2.
    return static_cast<int>(d);
}

QJsonObject badArgument(const char* key, int lo, int hi)
{
    return ControlServer::errorReply(QStringLiteral("\"%1\" must be an integer from %2 to %3").arg(QLatin1String(key)).arg(lo).arg(hi));
}

}  // namespace

void registerEmulatorCommands(ControlServer& server, std::function<EmulatorDeviceAccess*()> emulator)
{
    // Each handler keeps its own copy of the emulator callable and calls it once per request, so
    // the pointer is never held from one request to the next and the device may come or go in
    // between.
    auto withEmulator = [emulator](std::function<QJsonObject(EmulatorDeviceAccess&, const QJsonObject&)> f) {
        return [emulator, f](const QJsonObject& request) {
            EmulatorDeviceAccess* e = emulator();
            if (e == nullptr) return ControlServer::errorReply(QStringLiteral("not running on the emulator"));
            return f(*e, request);
        };
    };

    server.registerCommand(QStringLiteral("emulator-state"), withEmulator([](EmulatorDeviceAccess& e, const QJsonObject&) {
        const FirmwareState s = e.state();
        QJsonObject reply{{QStringLiteral("block"), hex(s.block)},
                          {QStringLiteral("table"), hex(s.effectTable)},
                          {QStringLiteral("pluggedIn"), e.isPluggedIn()}};
        // The key is left out when there is no notice, so a client must test for its presence.
        if (const auto notice = e.lastHostNotice()) reply.insert(QStringLiteral("lastHostNotice"), *notice);
        return reply;
    }));

    server.registerCommand(QStringLiteral("emulator-knob"), withEmulator([](EmulatorDeviceAccess& e, const QJsonObject& r) {
        const QString name = r.value(QStringLiteral("knob")).toString();
        const auto knob = knobNamed(name);
        if (!knob) return ControlServer::errorReply(QStringLiteral("unknown knob \"%1\"").arg(name));
        // A knob has to be known twice: the table above gives the enumerator, this lookup gives
        // the allowed range. A name added in only one place is still answered as unknown.
        const auto range = emulatorKnobNamed(name.toStdString());
        if (!range) return ControlServer::errorReply(QStringLiteral("unknown knob \"%1\"").arg(name));
        // No fallback is passed, so a missing "value" gets the same error as one out of range.
        const auto value = intMember(r, "value", range->minValue, range->maxValue);
        if (!value)
            return ControlServer::errorReply(QStringLiteral("%1 takes an integer from %2 to %3")
                                                 .arg(name)
                                                 .arg(range->minValue)
                                                 .arg(range->maxValue));
        e.turnKnob(*knob, *value);
        return QJsonObject{};
    }));

    server.registerCommand(QStringLiteral("emulator-key"), withEmulator([](EmulatorDeviceAccess& e, const QJsonObject& r) {
        // All three are required. When several are bad, the reply names the first in the order
        // kind, b, p. The 0 to 255 limit is what keeps the casts to a byte below from losing
        // anything.
        const auto kind = intMember(r, "kind", 0, 255);
        const auto b = intMember(r, "b", 0, 255);
        const auto p = intMember(r, "p", 0, 255);
        if (!kind) return badArgument("kind", 0, 255);
        if (!b) return badArgument("b", 0, 255);
        if (!p) return badArgument("p", 0, 255);
        e.pressKey(static_cast<std::uint8_t>(*kind), static_cast<std::uint8_t>(*b), static_cast<std::uint8_t>(*p));
        return QJsonObject{};
    }));

    server.registerCommand(QStringLiteral("emulator-report"), withEmulator([](EmulatorDeviceAccess& e, const QJsonObject& r) {
        const QString text = r.value(QStringLiteral("report")).toString();
        // The check must come before decoding, since fromHex skips characters that are not hex
        // digits and could return fewer bytes than copy_n reads for the report.
        static const QRegularExpression hex32(QStringLiteral("^[0-9A-Fa-f]{32}$"));
        if (!hex32.match(text).hasMatch())
            return ControlServer::errorReply(QStringLiteral("\"report\" must be 32 hex digits (16 bytes)"));
        const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
        Report report{};
        std::copy_n(bytes.constData(), report.size(), reinterpret_cast<char*>(report.data()));
        e.sendReport(report);
        return QJsonObject{};
    }));

    server.registerCommand(QStringLiteral("emulator-unplug"), withEmulator([](EmulatorDeviceAccess& e, const QJsonObject&) {
        e.unplug();
        return QJsonObject{};
    }));
    server.registerCommand(QStringLiteral("emulator-plug"), withEmulator([](EmulatorDeviceAccess& e, const QJsonObject&) {
        e.plugIn();
        return QJsonObject{};
    }));

    server.registerCommand(QStringLiteral("emulator-fault"), withEmulator([](EmulatorDeviceAccess& e, const QJsonObject& r) {
        const QString name = r.value(QStringLiteral("fault")).toString();
        const auto kind = faultNamed(name);
        if (!kind) return ControlServer::errorReply(QStringLiteral("unknown fault \"%1\"").arg(name));
        // These three are optional: {"fault":"late-reply","delayMs":200} injects one late reply
        // with delay 200 and code 0. A value that is present but bad is still an error, so
        // "delayMs": 70000 does not fall back to 0.
        const auto replies = intMember(r, "replies", 1, 1000, 1);
        const auto delay = intMember(r, "delayMs", 0, 60000, 0);
        const auto code = intMember(r, "code", 0, 255, 0);
        if (!replies) return badArgument("replies", 1, 1000);
        if (!delay) return badArgument("delayMs", 0, 60000);
        if (!code) return badArgument("code", 0, 255);
        e.injectFault(Fault{*kind, *replies, *delay, static_cast<std::uint8_t>(*code)});
        return QJsonObject{};
    }));
    server.registerCommand(QStringLiteral("emulator-clear-faults"), withEmulator([](EmulatorDeviceAccess& e, const QJsonObject&) {
        e.clearFaults();
        return QJsonObject{};
    }));
}

}  // namespace pavona
