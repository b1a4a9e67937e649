#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>

class QWidget;

namespace pavona {

// The two addresses of the web panel: section "web" of setting.ini, keys "adPage" and
// "helpPage". Without them, the local pages installed in the program folder's "web" folder, so
// nothing reaches the network unless the user sets an address.
struct WebAddresses {
    QUrl adPage;
    QUrl helpPage;
};
[[nodiscard]] WebAddresses readWebAddresses(const std::filesystem::path& settingIni, const QString& programDir);

// The web engine view's module beside the program.
inline constexpr const char* kWebEngineModuleName = "pavona_web_engine.so";

// Opens an address in the desktop's browser (QDesktopServices by default).
using UrlOpener = std::function<void(const QUrl&)>;
[[nodiscard]] UrlOpener desktopUrlOpener();

// How the page is shown: the embedded web engine, or a plain text view of a local page where
// the engine is not built in (or not wanted, as in tests on a platform without GPU or display).
enum class WebPanelKind { Default, TextView };

// The embedded web panel inside its placeholder frame. The view is created by the first
// Navigate, not at start-up, so a panel that never shows a page never pays for the engine.
// Links followed in the page open in the desktop's browser, never inside the small view.
class WebPanel final : public QObject {
    Q_OBJECT
public:
    // engineModule: the file of the web engine's view module (built with the engine only).
    WebPanel(QWidget* frame, WebPanelKind kind, UrlOpener openLink, QString engineModule);
    ~WebPanel() override;

    void Navigate(const QUrl& address);

    [[nodiscard]] int navigations() const { return navigations_; }
    [[nodiscard]] QUrl address() const { return address_; }
    [[nodiscard]] QWidget* view() const { return view_; }
    // Whether the last page requested has finished loading successfully.
    [[nodiscard]] bool loaded() const { return loaded_; }
    [[nodiscard]] bool usesWebEngine() const;
    // Whether this build has the web engine at all.
    [[nodiscard]] static bool engineBuiltIn();

signals:
    void loadFinished(bool ok);

private:
    void createView();
    [[nodiscard]] QWidget* createEngineView();
    void showAsText(const QUrl& address);

    QWidget* frame_;
    WebPanelKind kind_;
    UrlOpener openLink_;
    QString engineModule_;
    QWidget* view_ = nullptr;
    bool engineView_ = false;
    bool engineMissing_ = false;
    bool loaded_ = false;
    QUrl address_;
    int navigations_ = 0;
};

}  // namespace pavona
