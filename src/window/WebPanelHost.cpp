#include "window/WebPanelHost.h"

#include <QTimer>

namespace pavona {

WebPanelHost::WebPanelHost(WebAddresses addresses, QWidget* area, WebPanelKind kind, UrlOpener openUrl,
                           const QString& engineModulePath, bool loadsPages, QObject* parent)
    : QObject(parent), addresses_(std::move(addresses)),
      panel_(std::make_unique<WebPanel>(area, kind, std::move(openUrl), engineModulePath))
{
    if (!loadsPages) return;
    panel_->expectPage(addresses_.adPage);
    adTimer_ = new QTimer(this);
    adTimer_->setObjectName(QStringLiteral("adTimer"));
    adTimer_->setInterval(1000);
    // A second at the least, as a window timer would: Qt's default coarse timer may fire up to
    // 5 % early, loading the page before the second is up.
    adTimer_->setTimerType(Qt::PreciseTimer);
    connect(adTimer_, &QTimer::timeout, this, [this] { OnTimer(AdTimerId); });
    adTimer_->start();
}

void WebPanelHost::OnTimer(int id)
{
    if (id != AdTimerId || adTimer_ == nullptr || !adTimer_->isActive()) return;
    adTimer_->stop();
    panel_->Navigate(addresses_.adPage);
}

}  // namespace pavona
