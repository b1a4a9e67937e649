#include "companions/WebPanel.h"

#include "companions/CompanionLog.h"

#include <QDesktopServices>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include <QGuiApplication>
#include <QLibrary>
#include <QOpenGLContext>

#include <cstring>
#include <unistd.h>

namespace pavona {

namespace {

const QString kBlankPage = QStringLiteral("about:blank");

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
    qCInfo(lcCompanions) << "running as root: the web panel's sandbox is turned off";
}

QtMessageHandler g_outerHandler = nullptr;

// While the engine starts it reports, uncategorised, advice on OpenGL that does not apply to an
// engine loaded from a module, and that the sandbox is off. The program's own messages all have
// a category, so these are the engine's.
void dropEngineChatter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool chatter = type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg;
    if (chatter && (context.category == nullptr || std::strcmp(context.category, "default") == 0)) return;
    if (g_outerHandler != nullptr) g_outerHandler(type, context, message);
}

// Keeps the engine's start-up report, its OpenGL advice, Chromium's own error lines and the
// page's console off the terminal, unless the program's debug logging asks for everything
// (QT_LOGGING_RULES="pavona.companions.debug=true"). Rules and flags a user sets win: their
// QT_LOGGING_RULES is applied over these rules, and their QTWEBENGINE_CHROMIUM_FLAGS is kept.
class QuietEngineStart {
public:
    QuietEngineStart() : quiet_(!lcCompanions().isDebugEnabled())
    {
        if (!quiet_) return;
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\n"
                                                        "qt.webenginecontext.info=false\n"
                                                        "js.debug=false\njs.info=false\njs.warning=false"));
        // Read once, while the engine starts; unset again so that programs the panel starts
        // later (a browser) do not inherit it.
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3");
            flagsSet_ = true;
        }
        g_outerHandler = qInstallMessageHandler(dropEngineChatter);
    }
    ~QuietEngineStart()
    {
        if (!quiet_) return;
        qInstallMessageHandler(g_outerHandler);
        if (flagsSet_) qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    }
    QuietEngineStart(const QuietEngineStart&) = delete;
    QuietEngineStart& operator=(const QuietEngineStart&) = delete;

private:
    bool quiet_;
    bool flagsSet_ = false;
};
#endif

}  // namespace

UrlOpener desktopUrlOpener()
{
    return [](const QUrl& url) {
        const bool opened = QDesktopServices::openUrl(url);
        if (!opened) qCInfo(lcCompanions) << "the desktop did not open" << url;
        return opened;
    };
}

WebPanel::WebPanel(QWidget* frame, WebPanelKind kind, UrlOpener openLink, QString engineModule)
    : frame_(frame), kind_(kind), openLink_(std::move(openLink)), engineModule_(std::move(engineModule))
{
    connect(this, &WebPanel::loadFinished, this, [this](bool ok) { loaded_ = ok; });
    // The empty page that readies the engine is no page of the panel's, even when it finishes
    // after the panel's page was asked for.
    loadReport_ = [this](const QUrl& url, bool ok) {
        if (url != QUrl(kBlankPage)) emit loadFinished(ok);
    };
}

WebPanel::~WebPanel()
{
    delete view_;
}

bool WebPanel::engineBuiltIn()
{
    return PAVONA_WEB_PANEL != 0;
}

bool WebPanel::wantsEngine(const QUrl& address) const
{
    return engineBuiltIn() && kind_ == WebPanelKind::Default && !engineMissing_ && isWebAddress(address);
}

void WebPanel::windowAboutToShow()
{
    if (windowShown_) return;
    windowShown_ = true;
    if (!engineView_ && (wantsEngine(expected_) || (waitingForShow_ && wantsEngine(address_)))) {
        createEngineView();
        // The engine makes the widget it draws into only when a page starts loading; an empty
        // page now puts that widget into the window before the window is made.
        if (engineView_ && !waitingForShow_) view_->setProperty("url", QUrl(kBlankPage));
    }
    if (waitingForShow_) {
        waitingForShow_ = false;
        load();
    }
}

void WebPanel::setView(QWidget* view)
{
    if (frame_->layout() == nullptr) {
        auto* layout = new QVBoxLayout(frame_);
        layout->setContentsMargins(1, 1, 1, 1);
    }
    if (view_ != nullptr) view_->deleteLater();
    frame_->layout()->addWidget(view);
    view_ = view;
}

void WebPanel::createEngineView()
{
#if PAVONA_WEB_PANEL
    // Made once: a second engine view would mean a second set of engine processes.
    using Create = QWidget* (*)(QWidget*, const UrlOpener*, const LoadReport*);
    // The engine's library speaks as soon as it is loaded, and again while the view starts it.
    const QuietEngineStart quiet;
    QLibrary module(engineModule_);
    const auto create = reinterpret_cast<Create>(module.resolve("pavonaCreateWebEngineView"));
    if (create == nullptr) {
        qCWarning(lcCompanions) << "web engine module unusable, a web page is offered as a link:" << module.errorString();
        engineMissing_ = true;
        return;
    }
    if (!provideSharedOpenGLContext()) {
        qCWarning(lcCompanions) << "no OpenGL for the web engine, a web page is offered as a link";
        engineMissing_ = true;
        return;
    }
    if (frame_->window()->testAttribute(Qt::WA_WState_Created))
        qCWarning(lcCompanions) << "the web engine joins a window that exists already: Qt makes that window again";
    turnSandboxOffForRoot();
    // The module stays loaded for the program's life: its view lives that long.
    QWidget* view = create(frame_, &openLink_, &loadReport_);
    setView(view);
    engineView_ = true;
    ++engineViewsCreated_;
#endif
}

void WebPanel::createTextView()
{
    auto* text = new QTextBrowser(frame_);
    text->setOpenLinks(false);
    text->setFrameShape(QFrame::NoFrame);
    connect(text, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { (void)openLink_(address_.resolved(link)); });
    setView(text);
}

void WebPanel::showAsText(const QUrl& address)
{
    if (qobject_cast<QTextBrowser*>(view_) == nullptr) createTextView();
    auto* text = qobject_cast<QTextBrowser*>(view_);
    QFile file(address.toLocalFile());
    if (address.isLocalFile() && file.open(QIODevice::ReadOnly)) {
        text->document()->setBaseUrl(address);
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

void WebPanel::load()
{
    if (engineView_) {
        view_->setProperty("url", address_);
        return;
    }
    showAsText(address_);
}

void WebPanel::Navigate(const QUrl& address)
{
    ++navigations_;
    address_ = address;
    loaded_ = false;
    if (wantsEngine(address) && !engineView_) {
        // Before the first show the window has no native window yet; the view is made then.
        if (!windowShown_) {
            waitingForShow_ = true;
            return;
        }
        createEngineView();
    }
    load();
}

}  // namespace pavona
