/*
 * Ties the panel window to its notification area icon. Activations pass through notify(), which
 * moves the recorder first and then hands them to the icon; the two exit commands leave as
 * exitChosen(). The recording state is remembered here, so showRecording() may run before
 * create(), which applies it to the new icon.
 */
#include "window/PanelTray.h"

#include "companions/CompanionModules.h"
#include "text/TextService.h"
#include "window/Logging.h"

#include <QWidget>

namespace pavona {

PanelTray::PanelTray(TrayHost* host, const TextService& texts, CompanionModules& modules, QWidget& owner)
    : texts_(texts), modules_(modules), owner_(owner)
{
    if (host == nullptr) {
        // Declared before icon_, systemHost_ is destroyed after it, so the icon never outlives the
        // host it was built on.
        systemHost_ = std::make_unique<SystemTrayHost>();
        host = systemHost_.get();
    }
    icon_ = std::make_unique<CTrayIcon>(*host);
    connect(icon_.get(), &CTrayIcon::notified, this, &PanelTray::notify);
    connect(icon_.get(), &CTrayIcon::commandChosen, this, [this](int command) {
        if (command == 32771 || command == 32772) emit exitChosen();
    });
}

PanelTray::~PanelTray() = default;

void PanelTray::create(const QIcon& icon)
{
    if (!icon_->Create(&owner_, trayIconSpecFor(texts_), icon))
        qCInfo(lcWindow) << "no notification area for the panel's icon yet";
    if (recordingShown_) icon_->setRecording(true, recordingNote());
}

void PanelTray::showRecording(bool recording)
{
    if (recording == recordingShown_) return;
    recordingShown_ = recording;
    icon_->setRecording(recording, recordingNote());
}

bool PanelTray::mayHide()
{
    if (icon_->canHideOwner()) {
        // Arms the warning again: an area that disappears later is logged once more.
        toldNoTray_ = false;
        return true;
    }
    if (!toldNoTray_)
        qCWarning(lcWindow) << "no notification area shows the panel's icon: minimise and close only minimise the panel,"
                            << "so the taskbar still reaches it";
    toldNoTray_ = true;
    return false;
}

int PanelTray::notify(QSystemTrayIcon::ActivationReason reason)
{
    // The recorder follows the panel: hidden when it is about to hide, shown when it comes back.
    if (reason == QSystemTrayIcon::DoubleClick) (void)modules_.recordShowDlgHide(owner_.isVisible() ? 0 : -1);
    return icon_->OnTrayNotification(icon_->spec().identifier, reason);
}

QString PanelTray::recordingNote() const
{
    return texts_.language().isEnglish() ? QStringLiteral("recording") : texts_.ConvertText(QStringLiteral("正在录音"));
}

}  // namespace pavona
