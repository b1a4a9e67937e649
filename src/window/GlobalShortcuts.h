#pragma once

#include "panel/ShortcutActions.h"

#include <QAbstractNativeEventFilter>
#include <QDBusMessage>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace pavona {

// How one action is bound, for the control socket.
struct ShortcutBinding {
    QString trigger;  // empty: unbound
    bool bound = false;
    QString problem;  // why binding failed; empty when it did not
};

// Global shortcuts for the panel's actions: through the desktop portal where the session bus
// offers it, else a key grab on the X11 root window for the triggers of setting.ini. Nothing here
// blocks on the portal: its answers come as signals.
class GlobalShortcuts final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    using Activate = std::function<void(ShortcutAction)>;
    GlobalShortcuts(Activate activate, QObject* parent = nullptr);
    ~GlobalShortcuts() override;
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // The triggers in the order of kShortcutActions.
    void start(const std::array<std::string, kShortcutActions.size()>& triggers);

    // "portal", "key grab", "none", or "starting" while the portal has not answered.
    [[nodiscard]] QString via() const { return via_; }
    [[nodiscard]] const std::array<ShortcutBinding, kShortcutActions.size()>& bindings() const { return bindings_; }
    [[nodiscard]] QJsonObject describe() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private slots:
    void onPortalResponse(const QDBusMessage& message);
    void onPortalActivated(const QDBusMessage& message);

private:
    void startPortal();
    void bindPortalShortcuts();
    void startKeyGrab();
    void noService(const QString& why);
    [[nodiscard]] QString requestPath(const QString& token) const;
    void callPortal(const QString& method, const QList<QVariant>& arguments, const QString& token);
    void activate(ShortcutAction action);
    void ungrabAll();

    Activate activate_;
    std::array<ShortcutBinding, kShortcutActions.size()> bindings_;
    QString via_ = QStringLiteral("starting");
    // The portal's conversation: the request awaited and the session once made.
    QString pendingRequest_;
    QString pendingMethod_;
    QString session_;
    int tokenCount_ = 0;
    // The key grab: the keycode and modifiers of each bound action.
    struct Grab {
        ShortcutAction action;
        std::uint8_t keycode;
        std::uint16_t modifiers;
    };
    std::vector<Grab> grabs_;
    void* x11_ = nullptr;  // the xcb connection of the application
    std::uint32_t root_ = 0;
    bool filtering_ = false;
};

}  // namespace pavona
