// The web panel's engine view, in a module of its own: the program maps the web engine's
// libraries only when the panel first shows a page, so start-up and the English state (which
// never shows one) do not carry them.

#include "companions/WebPanel.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

using pavona::LoadReport;
using pavona::UrlOpener;

// Links open in the desktop's browser; the page itself may still load what it embeds.
class ExternalLinkPage : public QWebEnginePage {
public:
    ExternalLinkPage(UrlOpener openLink, QObject* parent, bool popup = false)
        : QWebEnginePage(parent), openLink_(std::move(openLink)), popup_(popup)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (popup_) {
            openLink_(url);
            deleteLater();
            return false;
        }
        if (isMainFrame && type == NavigationTypeLinkClicked) {
            openLink_(url);
            return false;
        }
        return true;
    }
    // A link that asks for a window of its own (target="_blank", window.open) lands here: the
    // first navigation of that window goes to the browser and the page goes away again.
    QWebEnginePage* createWindow(WebWindowType) override { return new ExternalLinkPage(openLink_, this, true); }

private:
    UrlOpener openLink_;
    bool popup_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* pavonaCreateWebEngineView(QWidget* parent,
                                                                                     const UrlOpener* openLink,
                                                                                     const LoadReport* loaded)
{
    auto* view = new QWebEngineView(parent);
    auto* page = new ExternalLinkPage(*openLink, view);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // Each load says which address it was for; a load given up for the next one says nothing.
    QObject::connect(page, &QWebEnginePage::loadingChanged, view, [report = *loaded](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            report(info.url(), true);
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            report(info.url(), false);
    });
    return view;
}
