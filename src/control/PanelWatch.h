#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

namespace pavona {

class ControlServer;
class WidgetControls;

// The control socket's `subscribe`: the connection stays open and gets one line per change of
// the panel's state, {"event":"change", and those of "connected", "statusLine" and "controls"
// (each changed control whole) that changed}. Nothing polls: every change of a device
// control's widget (text, check, selection, enabled) and every connection change marks the
// panel dirty, and one comparison per turn of the event loop sends what changed in it.
class PanelWatch final : public QObject {
    Q_OBJECT
public:
    // The `panel` reply; nothing while the device layer is missing.
    using Snapshot = std::function<std::optional<QJsonObject>()>;

    explicit PanelWatch(QObject* parent = nullptr);

    // Registers `subscribe`.
    void attach(ControlServer& server, Snapshot snapshot);
    // Follows the widgets of every named device control, once they exist.
    void watchControls(WidgetControls& controls);
    void markDirty();

    // The members of `after` that differ from `before`; controls one by one.
    [[nodiscard]] static QJsonObject changes(const QJsonObject& before, const QJsonObject& after);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sends what changed since the last look to the subscribers.
    void flush();

    QPointer<ControlServer> server_;
    Snapshot snapshot_;
    QJsonObject last_;
    QTimer coalesce_;
};

}  // namespace pavona
