#include "window/CTrayIcon.h"

#include "window/Logging.h"
#include "window/SessionBus.h"
#include "text/TextService.h"
#include "text/Texts.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>

namespace pavona {

SystemTrayHost::SystemTrayHost(QObject* parent) : TrayHost(parent)
{
    // A StatusNotifierItem host registering on the session bus. Without a bus there is none to
    // wait for.
    if (const std::optional<QDBusConnection> bus = sessionBusIfNamed()) {
        auto* watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), *bus,
                                                QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayHost::appeared);
    }
    // An X11 system tray that starts later is Qt's own business: it watches the tray manager
    // selection and docks an icon that is shown. Whether a tray exists is asked afresh each time.
}

bool SystemTrayHost::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

TrayIconSpec trayIconSpecFor(const TextService& texts)
{
    if (texts.language().isEnglish())
        return {texts::kTrayTipEnglish, 146, texts::kTrayMenuEnglish, texts::kTrayExitEnglish, 32772};
    return {texts.ConvertText(texts::kTrayTip), 143, texts.ConvertText(texts::kTrayMenu),
            texts.ConvertText(texts::kTrayExit), 32771};
}

CTrayIcon::CTrayIcon(TrayHost& host, QObject* parent) : QObject(parent), host_(host)
{
    connect(&host_, &TrayHost::appeared, this, [this] {
        if (!icon_) return;
        qCInfo(lcWindow) << "a notification area appeared; the panel's icon is added to it";
        add();
    });
}

CTrayIcon::~CTrayIcon()
{
    remove();
}

bool CTrayIcon::Create(QWidget* owner, const TrayIconSpec& spec, const QIcon& icon)
{
    enabled_ = false;
    if (owner == nullptr) return false;
    owner_ = owner;
    spec_ = spec;
    menu_ = std::make_unique<QMenu>();
    menu_->setTitle(spec.popupTitle);
    QAction* item = menu_->addAction(spec.itemText);
    // Drawn as the default item.
    menu_->setDefaultAction(item);
    connect(item, &QAction::triggered, this, [this] { emit commandChosen(spec_.command); });
    icon_ = std::make_unique<QSystemTrayIcon>(icon);
    icon_->setToolTip(spec.tip);
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this, &CTrayIcon::notified);
    add();
    return enabled_;
}

void CTrayIcon::add()
{
    enabled_ = host_.isAvailable();
    icon_->hide();
    // On X11 shown even without a notification area: Qt then docks the icon into one that turns
    // up. The offscreen platform has nothing to show an icon on, whatever the host says.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") || (enabled_ && platform != QLatin1String("offscreen"))) icon_->show();
    if (enabled_) ++timesAdded_;
}

void CTrayIcon::remove()
{
    if (!enabled_ && !icon_) return;
    if (icon_) icon_->hide();
    enabled_ = false;
}

QString CTrayIcon::toolTip() const
{
    return icon_ ? icon_->toolTip() : QString();
}

void CTrayIcon::setRecording(bool recording, const QString& note)
{
    if (!icon_) return;
    icon_->setToolTip(recording ? spec_.tip + QStringLiteral(" (") + note + QLatin1Char(')') : spec_.tip);
}

int CTrayIcon::OnTrayNotification(int identifier, QSystemTrayIcon::ActivationReason reason)
{
    if (identifier != spec_.identifier) return 0;
    // The context menu is the icon's own and opens on the right button by itself.
    if (reason == QSystemTrayIcon::DoubleClick && owner_ != nullptr) {
        if (owner_->isVisible()) {
            owner_->hide();
        } else {
            owner_->showNormal();
            owner_->raise();
            owner_->activateWindow();
        }
    }
    return 1;
}

}  // namespace pavona
