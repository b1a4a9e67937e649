/*
 * Turns bursts of widget changes into a single comparison of panel snapshots and publishes the
 * difference. Signals and enable events mark the panel dirty, a zero-interval timer gathers the
 * marks, and the flush compares a fresh snapshot with the last one taken. That last snapshot is
 * one baseline shared by all subscribers, which is why subscribing flushes before it adds a
 * client. Nothing can be sent until a server and a snapshot function are attached.
 */
#include "control/PanelWatch.h"

#include "control/ControlServer.h"
#include "window/WidgetControls.h"
#include "panel/ControlNames.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>

namespace pavona {

PanelWatch::PanelWatch(QObject* parent) : QObject(parent)
{
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(0);
    connect(&coalesce_, &QTimer::timeout, this, [this] {
        // Nobody listens: the comparison waits for the next subscriber.
        if (server_ && server_->subscriberCount() > 0) flush();
    });
}

void PanelWatch::attach(ControlServer& server, Snapshot snapshot)
{
    server_ = &server;
    snapshot_ = std::move(snapshot);
    server.registerCommand(QStringLiteral("subscribe"), [this](const QJsonObject&) {
        // Changes not sent yet go to the earlier subscribers first, so the new one starts from
        // the same state as they.
        flush();
        // Without a snapshot the request is refused before the client is subscribed, so a refused
        // client gets no events.
        const std::optional<QJsonObject> now = snapshot_ ? snapshot_() : std::nullopt;
        if (!now) return ControlServer::errorReply(QStringLiteral("the device layer is not running"));
        server_->subscribeCurrentClient();
        return *now;
    });
}

void PanelWatch::watchControls(WidgetControls& controls)
{
    const auto dirty = [this] { markDirty(); };
    for (const NamedControl& c : kNamedControls) {
        for (QWidget* w : {controls.widget(c.id), controls.widget(c.stepper)}) {
            if (w == nullptr) continue;
            // QWidget has no signal for a change of its enabled state, so that one is caught as an
            // event.
            w->installEventFilter(this);
            if (auto* edit = qobject_cast<QLineEdit*>(w)) connect(edit, &QLineEdit::textChanged, this, dirty);
            if (auto* button = qobject_cast<QAbstractButton*>(w)) connect(button, &QAbstractButton::toggled, this, dirty);
            if (auto* combo = qobject_cast<QComboBox*>(w))
                connect(combo, &QComboBox::currentIndexChanged, this, dirty);
        }
    }
}

void PanelWatch::markDirty()
{
    // A timer already running is left alone: ten marks before it fires still give one comparison.
    if (!coalesce_.isActive()) coalesce_.start();
}

bool PanelWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) markDirty();
    return QObject::eventFilter(watched, event);
}

void PanelWatch::flush()
{
    // A direct call covers the marks made so far, so the pending timeout would only compare the
    // same state again.
    coalesce_.stop();
    if (!server_ || !snapshot_) return;
    const std::optional<QJsonObject> now = snapshot_();
    if (!now) return;
    QJsonObject event = changes(last_, *now);
    // The baseline moves on even when nobody listens, so a first subscriber gets no changes older
    // than its starting state.
    last_ = *now;
    if (event.isEmpty() || server_->subscriberCount() == 0) return;
    event.insert(QStringLiteral("event"), QStringLiteral("change"));
    server_->publish(event);
}

// If "connected" goes from false to true and "statusLine" stays the same, only "connected" is
// returned. A key missing from before reads as undefined and so counts as changed, while a key
// missing from after is not reported.
QJsonObject PanelWatch::changes(const QJsonObject& before, const QJsonObject& after)
{
    QJsonObject changed;
    const QString controlsKey = QStringLiteral("controls");
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (it.key() == controlsKey || it.key() == QLatin1String("ok")) continue;
        if (before.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    }
    const QJsonObject was = before.value(controlsKey).toObject();
    const QJsonObject is = after.value(controlsKey).toObject();
    QJsonObject controls;
    for (auto it = is.constBegin(); it != is.constEnd(); ++it)
        if (was.value(it.key()) != it.value()) controls.insert(it.key(), it.value());
    if (!controls.isEmpty()) changed.insert(controlsKey, controls);
    return changed;
}

}  // namespace pavona
