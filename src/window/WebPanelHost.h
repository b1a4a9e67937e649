#pragma once

#include "companions/WebPanel.h"
#include "companions/WebPanelPages.h"

#include <QObject>

#include <memory>

class QTimer;
class QWidget;

namespace pavona {

// The web panel in its area of the window, its addresses, and timer 3, which loads the
// advertising page once, a second after start-up (a panel too short to show it loads none).
class WebPanelHost final : public QObject {
public:
    static constexpr int AdTimerId = 3;

    WebPanelHost(WebAddresses addresses, QWidget* area, WebPanelKind kind, UrlOpener openUrl,
                 const QString& engineModulePath, bool loadsPages, QObject* parent);

    [[nodiscard]] WebPanel& panel() { return *panel_; }
    [[nodiscard]] const WebAddresses& addresses() const { return addresses_; }
    [[nodiscard]] QTimer* adTimer() const { return adTimer_; }
    // Once: a stopped timer has nothing more to deliver.
    void OnTimer(int id);

private:
    WebAddresses addresses_;
    std::unique_ptr<WebPanel> panel_;
    QTimer* adTimer_ = nullptr;
};

}  // namespace pavona
