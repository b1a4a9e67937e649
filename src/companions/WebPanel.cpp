#include "companions/WebPanel.h"

#include "companions/CompanionLog.h"
#include "settings/Profile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include <QGuiApplication>
#include <QLibrary>
#include <QOpenGLContext>

#include <unistd.h>

namespace pavona {

namespace {

constexpr std::string_view kWebSection = "web";
constexpr std::string_view kAdPageKey = "adPage";
constexpr std::string_view kHelpPageKey = "helpPage";

QUrl addressOr(const std::filesystem::path& settingIni, std::string_view key, const QString& fallback)
{
    const QString text = QString::fromStdString(readProfileString(settingIni, kWebSection, key)).trimmed();
    if (text.isEmpty()) return QUrl::fromLocalFile(fallback);
    // A plain path names a local page as well.
    const QUrl url = QUrl::fromUserInput(text, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid()) {
        qCWarning(lcCompanions) << "web address" << key.data() << "is not usable:" << text;
        return QUrl::fromLocalFile(fallback);
    }
    return url;
}

#if PAVONA_WEB_PANEL
}  // namespace
}  // namespace pavona

// QtGui's own, exported for the web engine; there is no public way to set it after start.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace pavona {
namespace {

// The engine draws through the application's shared OpenGL context. Asked for before start
// (Qt::AA_ShareOpenGLContexts), it would load the OpenGL driver at every start, about 100 ms and
// 60 MB on a software renderer, in the English state too; so it is made with the first page.
bool provideSharedOpenGLContext()
{
    if (qt_gl_global_share_context() != nullptr) return true;
    auto* context = new QOpenGLContext(qApp);
    if (!context->create()) {
        delete context;
        return false;
    }
    // The engine still notes that the attribute was not set before start; the context it needs
    // is there all the same.
    qt_gl_set_global_share_context(context);
    return true;
}

void turnSandboxOffForRoot()
{
    // Chromium refuses to start its sandbox for root; nobody else loses it.
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qCWarning(lcCompanions) << "running as root: the web panel's sandbox is turned off";
}
#endif

}  // namespace

WebAddresses readWebAddresses(const std::filesystem::path& settingIni, const QString& programDir)
{
    return {addressOr(settingIni, kAdPageKey, programDir + QStringLiteral("/web/panel.html")),
            addressOr(settingIni, kHelpPageKey, programDir + QStringLiteral("/web/help.html"))};
}

UrlOpener desktopUrlOpener()
{
    return [](const QUrl& url) {
        // The result does not matter: a desktop without a browser just shows nothing.
        if (!QDesktopServices::openUrl(url)) qCInfo(lcCompanions) << "the desktop did not open" << url;
    };
}

WebPanel::WebPanel(QWidget* frame, WebPanelKind kind, UrlOpener openLink, QString engineModule)
    : frame_(frame), kind_(kind), openLink_(std::move(openLink)), engineModule_(std::move(engineModule))
{
    connect(this, &WebPanel::loadFinished, this, [this](bool ok) { loaded_ = ok; });
}

WebPanel::~WebPanel() = default;

bool WebPanel::engineBuiltIn()
{
    return PAVONA_WEB_PANEL != 0;
}

bool WebPanel::usesWebEngine() const
{
    return engineBuiltIn() && kind_ == WebPanelKind::Default && !engineMissing_;
}

QWidget* WebPanel::createEngineView()
{
#if PAVONA_WEB_PANEL
    using Create = QWidget* (*)(QWidget*, const UrlOpener*);
    QLibrary module(engineModule_);
    const auto create = reinterpret_cast<Create>(module.resolve("pavonaCreateWebEngineView"));
    if (create == nullptr) {
        qCWarning(lcCompanions) << "web engine module unusable, showing the page as text:" << module.errorString();
        return nullptr;
    }
    if (!provideSharedOpenGLContext()) {
        qCWarning(lcCompanions) << "no OpenGL for the web engine, showing the page as text";
        return nullptr;
    }
    turnSandboxOffForRoot();
    // The module stays loaded for the program's life: its view lives that long.
    QWidget* view = create(frame_, &openLink_);
    connect(view, SIGNAL(loadFinished(bool)), this, SIGNAL(loadFinished(bool)));
    return view;
#else
    return nullptr;
#endif
}

void WebPanel::createView()
{
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(1, 1, 1, 1);
    if (usesWebEngine()) {
        if (QWidget* view = createEngineView()) {
            layout->addWidget(view);
            view_ = view;
            engineView_ = true;
            return;
        }
        engineMissing_ = true;
    }
    auto* text = new QTextBrowser(frame_);
    text->setOpenLinks(false);
    text->setFrameShape(QFrame::NoFrame);
    connect(text, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { openLink_(address_.resolved(link)); });
    layout->addWidget(text);
    view_ = text;
}

void WebPanel::showAsText(const QUrl& address)
{
    auto* text = qobject_cast<QTextBrowser*>(view_);
    QFile file(address.toLocalFile());
    if (address.isLocalFile() && file.open(QIODevice::ReadOnly)) {
        text->setHtml(QString::fromUtf8(file.readAll()));
        emit loadFinished(true);
        return;
    }
    // Without the engine a web address can only be offered as a link.
    text->setHtml(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(address.toString(QUrl::FullyEncoded).toHtmlEscaped(), address.toDisplayString().toHtmlEscaped()));
    emit loadFinished(!address.isLocalFile());
}

void WebPanel::Navigate(const QUrl& address)
{
    ++navigations_;
    address_ = address;
    loaded_ = false;
    if (view_ == nullptr) createView();
    if (engineView_) {
        view_->setProperty("url", address);
        return;
    }
    showAsText(address);
}

}  // namespace pavona
