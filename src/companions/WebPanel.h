#pragma once

#include "companions/WebPanelPages.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>



namespace pavona {

// The web engine view's module beside the program.
inline constexpr const char* kWebEngineModuleName = "pavona_web_engine.so";

// Opens an address in the desktop's browser (QDesktopServices by default); false when nothing
// could be started for it.
using UrlOpener = std::function<bool(const QUrl&)>;
[[nodiscard]] UrlOpener desktopUrlOpener();
// The engine's view tells which page has finished loading, and whether it loaded.
using LoadReport = std::function<void(const QUrl&, bool)>;

// Which views the panel may use. Local pages are always drawn by a light text view; Default
// draws a web address with the web engine where it is built in, TextView never loads the engine
// (on a platform without GPU or display, as in tests) and offers a web address as a link.
enum class WebPanelKind { Default, TextView };

// The embedded web panel inside its placeholder frame. No view exists before the first page or
// the window's first show, so a panel that never shows a page pays for nothing.
//
// The web engine draws through OpenGL, and a top-level window that gains such a child after its
// native window exists is destroyed and made again by Qt (a new window id, a black frame). So
// the engine's view is made only in windowAboutToShow(), before the window's native window
// exists, when the page it will show is a web address; a web page asked for while the window was
// never shown waits for that first show.
//
// Links followed in the page open in the desktop's browser, never inside the small view.
class WebPanel final : public QObject {
    Q_OBJECT
public:
    // engineModule: the file of the web engine's view module (built with the engine only).
    WebPanel(QWidget* frame, WebPanelKind kind, UrlOpener openLink, QString engineModule);
    ~WebPanel() override;

    // The page that Navigate will be asked for later, so the first show can make the view it needs.
    void expectPage(const QUrl& address) { expected_ = address; }
    // Call from the window's setVisible(true) before the base class creates the native window.
    void windowAboutToShow();

    void Navigate(const QUrl& address);

    [[nodiscard]] int navigations() const { return navigations_; }
    [[nodiscard]] QUrl address() const { return address_; }
    [[nodiscard]] QWidget* view() const { return view_; }
    // Whether the last page requested has finished loading successfully.
    [[nodiscard]] bool loaded() const { return loaded_; }
    // Whether the web engine's view exists and draws the panel's page.
    [[nodiscard]] bool usesWebEngine() const { return engineView_; }
    // How often the engine's view was made (at most once).
    [[nodiscard]] int engineViewsCreated() const { return engineViewsCreated_; }
    // Whether this build has the web engine at all.
    [[nodiscard]] static bool engineBuiltIn();

signals:
    void loadFinished(bool ok);

private:
    [[nodiscard]] bool wantsEngine(const QUrl& address) const;
    void createEngineView();
    void createTextView();
    void setView(QWidget* view);
    void load();
    void showAsText(const QUrl& address);

    QWidget* frame_;
    WebPanelKind kind_;
    UrlOpener openLink_;
    LoadReport loadReport_;
    QString engineModule_;
    // The frame owns the view; the panel ends it first, as the engine's reports call the panel.
    QPointer<QWidget> view_;
    bool engineView_ = false;
    bool engineMissing_ = false;
    bool windowShown_ = false;
    // Navigate was asked for a web page before the first show.
    bool waitingForShow_ = false;
    bool loaded_ = false;
    QUrl expected_;
    QUrl address_;
    int navigations_ = 0;
    int engineViewsCreated_ = 0;
};

}  // namespace pavona
