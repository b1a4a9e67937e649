/*
 * Turns changes of the device's state into short desktop notifications sent over D-Bus. Each
 * notice method checks its setting, builds a text in the panel's language and hands it to show,
 * which drops it if it is empty or the window is in sight. One call at most is in flight: a text
 * that arrives meanwhile is parked in waiting_, and the reply handler in send passes it on. The id
 * from each successful reply is kept in lastId_ for the next call.
 */
#include "window/NoticeService.h"

#include "settings/Profile.h"
#include "window/Logging.h"
#include "window/SessionBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace pavona {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Long enough to read three words, short enough not to linger over a call.
constexpr int kExpireMs = 3000;

bool enabled(const std::filesystem::path& settingIni, std::string_view key)
{
    return readProfileFlag(settingIni, "notices", key, true);
}

}  // namespace

NoticeSettings NoticeSettings::read(const std::filesystem::path& settingIni)
{
    // Filled by position, so the order must follow the members of NoticeSettings. All four are
    // bool, so a swap would compile without a word.
    return {enabled(settingIni, "micMute"), enabled(settingIni, "workMode"), enabled(settingIni, "preset"),
            enabled(settingIni, "device")};
}

NoticeService::NoticeService(const TextService& texts, NoticeSettings settings, WindowInSight inSight,
                             std::optional<QDBusConnection> bus, QObject* parent)
    : QObject(parent), texts_(texts), settings_(settings), inSight_(std::move(inSight)), bus_(std::move(bus))
{
}

NoticeService::NoticeService(const TextService& texts, const std::filesystem::path& settingIni, QWidget* window)
    : NoticeService(texts, NoticeSettings::read(settingIni),
                    [window] { return window->isVisible() && !window->isMinimized(); }, std::nullopt, window)
{
    // The delegated constructor leaves this true, meaning that the bus it was given is final, even
    // if it is none. False makes send look up the session bus on its first call.
    busLookedUp_ = false;
}

QString NoticeService::chinese(const QString& simplified) const
{
    return texts_.ConvertText(simplified);
}

QString NoticeService::micMuteText(bool muted) const
{
    if (texts_.language().isEnglish())
        return muted ? QStringLiteral("Microphone muted") : QStringLiteral("Microphone unmuted");
    return chinese(muted ? QStringLiteral("话筒已静音") : QStringLiteral("话筒已取消静音"));
}

QString NoticeService::workModeText(int mode) const
{
    static const char* const english[] = {"Music mode", "Chat mode", "Singing mode"};
    static const char* const simplified[] = {"音乐模式", "聊天模式", "唱歌模式"};
    // Also catches the -1 of a snapshot with no radio checked. The empty text is dropped by show.
    if (mode < 0 || mode > 2) return {};
    if (texts_.language().isEnglish()) return QString::fromLatin1(english[mode]);
    return chinese(QString::fromUtf8(simplified[mode]));
}

QString NoticeService::presetText(int preset) const
{
    // A snapshot with no preset box checked holds 0, so leaving a preset without entering another
    // shows nothing.
    if (preset < 1 || preset > 4) return {};
    // The number goes in after the conversion, which knows the text with its place holder.
    if (texts_.language().isEnglish()) return QStringLiteral("Preset %1").arg(preset);
    return chinese(QStringLiteral("常用设置组 %1")).arg(preset);
}

QString NoticeService::deviceText(bool plugged) const
{
    if (texts_.language().isEnglish())
        return plugged ? QStringLiteral("Device plugged in") : QStringLiteral("Device unplugged");
    return chinese(plugged ? QStringLiteral("设备已插入") : QStringLiteral("设备已拔出"));
}

QString NoticeService::noDeviceText() const
{
    if (texts_.language().isEnglish()) return QStringLiteral("No device connected");
    return chinese(QStringLiteral("未连接设备"));
}

void NoticeService::noticeNoDevice()
{
    if (settings_.device) show(noDeviceText());
}

void NoticeService::noticeMicMute(bool muted)
{
    if (settings_.micMute) show(micMuteText(muted));
}

void NoticeService::noticeWorkMode(int mode)
{
    if (settings_.workMode) show(workModeText(mode));
}

void NoticeService::noticePreset(int preset)
{
    if (settings_.preset) show(presetText(preset));
}

void NoticeService::noticeDevice(bool plugged)
{
    if (settings_.device) show(deviceText(plugged));
}

NoticeService::Snapshot NoticeService::snapshotOf(const Controls& controls)
{
    Snapshot s;
    s.micMuted = controls.isChecked(ControlId::MicMuteCheck);
    // The index becomes the mode, so this order must match the name tables in workModeText. With
    // SingModeRadio checked, mode is 2; with none checked it stays -1.
    const ControlId radios[] = {ControlId::MusicModeRadio, ControlId::ChatModeRadio, ControlId::SingModeRadio};
    for (int i = 0; i < 3; ++i)
        if (controls.isChecked(radios[i])) s.mode = i;
    const ControlId presets[] = {ControlId::Preset1Box, ControlId::Preset2Box, ControlId::Preset3Box,
                                 ControlId::Preset4Box};
    for (int i = 0; i < 4; ++i)
        if (controls.isChecked(presets[i])) s.preset = i + 1;
    return s;
}

void NoticeService::followDeviceChange(const Controls& controls, const std::function<void()>& change)
{
    const Snapshot before = snapshotOf(controls);
    // The change must have updated the controls by the time it returns, since the second snapshot
    // is taken at once.
    change();
    const Snapshot after = snapshotOf(controls);
    // With no call pending and all three changed, the mute text is sent, the mode text is parked
    // and the preset text then takes its place.
    if (after.micMuted != before.micMuted) noticeMicMute(after.micMuted);
    if (after.mode != before.mode) noticeWorkMode(after.mode);
    if (after.preset != before.preset) noticePreset(after.preset);
}

void NoticeService::followConnection(bool connected, bool unplugged)
{
    if (connected == connected_) return;
    connected_ = connected;
    if (!connected) {
        // A close without an unplug leaves awaitingReplug_ alone, so the reconnect after it is
        // silent too.
        if (!unplugged) return;
        awaitingReplug_ = true;
        noticeDevice(false);
        return;
    }
    // Calls of (true, false), (false, true) and (true, false) give nothing, then "unplugged", then
    // "plugged in".
    if (!awaitingReplug_) return;
    awaitingReplug_ = false;
    noticeDevice(true);
}

void NoticeService::show(const QString& summary)
{
    // An empty inSight_ counts as out of sight, so the notice goes out.
    if (summary.isEmpty() || (inSight_ && inSight_())) return;
    if (pending_) {
        // Only the newest matters; it goes out with the id the unanswered call brings back.
        waiting_ = summary;
        return;
    }
    send(summary);
}

void NoticeService::send(const QString& summary)
{
    if (!busLookedUp_) {
        bus_ = sessionBusIfNamed();
        // Set whatever the lookup returned, so a missing bus is not looked up again.
        busLookedUp_ = true;
    }
    if (!bus_ || !bus_->isConnected()) {
        if (!toldNoService_) qCInfo(lcWindow) << "no session bus: no desktop notices";
        toldNoService_ = true;
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The C++ type of each argument decides its D-Bus type, so lastId_ must stay a uint and
    // kExpireMs an int. An id of 0 asks for a new bubble, any other replaces that one.
    call.setArguments({QStringLiteral("pavona"), lastId_, QStringLiteral("org.pavona.Pavona"), summary, QString(),
                       QStringList(), QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("org.pavona.Pavona")}},
                       kExpireMs});
    pending_ = true;
    // As a child of this service the watcher goes with it, so no answer reaches a destroyed
    // object.
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // Deferred, because the watcher is still emitting its signal and its reply is read just
        // below.
        w->deleteLater();
        pending_ = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            if (!toldNoService_)
                qCInfo(lcWindow) << "no desktop notification service:" << reply.error().message();
            toldNoService_ = true;
        } else {
            lastId_ = reply.value();
        }
        if (waiting_.isEmpty()) return;
        const QString next = waiting_;
        // Cleared before sending, or the next answer would send the same text again.
        waiting_.clear();
        send(next);
    });
}

}  // namespace pavona
