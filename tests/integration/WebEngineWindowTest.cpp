// The panel's window with its web panel on a real X server: the top-level window keeps its native
// window (the same X window) while the web panel's page comes, for a local page and for a web
// page that brings the engine, and a hidden panel makes nothing of the engine until it is shown.

#include "WindowFixture.h"
#include "control/WindowState.h"

#include "settings/Profile.h"
#include "support/LocalHttpServer.h"
#include "support/ProcessTree.h"

#include <QDirIterator>
#include <QTest>
#include <QTextBrowser>

#include <unistd.h>

#include <algorithm>

namespace pavona::test {
namespace {

int engineHelpers()
{
    const auto names = childCommands(::getpid());
    return static_cast<int>(std::count(names.begin(), names.end(), std::string("QtWebEngineProc")));
}

// Counts the native windows a widget is given: one for its whole life.
class WinIdChanges final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WinIdChange) ++count;
        return QObject::eventFilter(watched, event);
    }
};

class WebWindow : public WindowFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PAVONA_TEST_X_DISPLAY"))
            GTEST_SKIP() << "no X server for tests (PAVONA_TEST_X_DISPLAY)";
        if (!WebPanel::engineBuiltIn()) GTEST_SKIP() << "built without the web engine (PAVONA_WEB_PANEL=OFF)";
        ASSERT_TRUE(server.listening());
        makeProgramFolder();
        // The pages and the engine's module, as the build installs them beside the program.
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("web")));
        for (QDirIterator it(QStringLiteral(PAVONA_BIN_DIR "/web"), QDir::Files); it.hasNext();) {
            it.next();
            ASSERT_TRUE(QFile::copy(it.filePath(), programDir.filePath(QStringLiteral("web/") + it.fileName())));
        }
        ASSERT_TRUE(QFile::copy(QStringLiteral(PAVONA_BIN_DIR "/") + QLatin1String(kWebEngineModuleName),
                                programDir.filePath(QLatin1String(kWebEngineModuleName))));
        webPanelKind = WebPanelKind::Default;
    }
    void useRemotePage()
    {
        ASSERT_TRUE(writeProfileString(settingsDir.filePath(QStringLiteral("setting.ini")).toStdString(), "web",
                                       "adPage", server.url()));
    }
    void start()
    {
        dlg = makeDialog(Language::SimplifiedChinese);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->installEventFilter(&changes);
    }
    void showAndWait()
    {
        dlg->showNormalAndActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    // The engine answers from processes of its own; the page comes when it comes.
    void waitForThePage()
    {
        for (int i = 0; i < 1200 && !dlg->webPanel().loaded(); ++i) QTest::qWait(50);
        ASSERT_TRUE(dlg->webPanel().loaded()) << "the page did not load";
        // A frame or two drawn after the load: a window made again would be made by now.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        QTest::qWait(0);
    }

    LocalHttpServer server{"<!DOCTYPE html><html><head><title>Remote panel</title></head><body>panel</body></html>"};
    WinIdChanges changes;
    std::unique_ptr<CPavonaDlg> dlg;
};

TEST_F(WebWindow, LocalPageKeepsTheWindowAndNeedsNoEngine)
{
    const int helpersBefore = engineHelpers();
    start();
    showAndWait();
    const WId before = dlg->winId();
    dlg->OnTimer(CPavonaDlg::AdTimerId);
    waitForThePage();
    EXPECT_EQ(dlg->winId(), before);
    EXPECT_EQ(changes.count, 1);
    EXPECT_NE(qobject_cast<QTextBrowser*>(dlg->webPanel().view()), nullptr);
    EXPECT_FALSE(dlg->webPanel().usesWebEngine());
    EXPECT_EQ(dlg->webPanel().engineViewsCreated(), 0);
    EXPECT_EQ(engineHelpers(), helpersBefore);
}

TEST_F(WebWindow, WebPageBringsTheEngineWithoutMakingTheWindowAgain)
{
    useRemotePage();
    start();
    showAndWait();
    const WId before = dlg->winId();
    // Made at the first show, before the window existed; the page itself comes a second later.
    EXPECT_EQ(dlg->webPanel().engineViewsCreated(), 1);
    dlg->OnTimer(CPavonaDlg::AdTimerId);
    waitForThePage();
    EXPECT_EQ(dlg->winId(), before);
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(dlg->webPanel().usesWebEngine());
    EXPECT_EQ(dlg->webPanel().engineViewsCreated(), 1);
    EXPECT_EQ(server.pageRequests(), 1);
    EXPECT_EQ(windowStatus(*dlg).value(QStringLiteral("webPanel")).toObject().value(QStringLiteral("engine")).toBool(),
              true);
}

TEST_F(WebWindow, HiddenPanelMakesTheEngineOnceAtItsFirstShow)
{
    useRemotePage();
    const int helpersBefore = engineHelpers();
    start();
    // Started hidden: the page is asked for a second after start all the same.
    dlg->OnTimer(CPavonaDlg::AdTimerId);
    QTest::qWait(0);
    EXPECT_EQ(dlg->webPanel().view(), nullptr);
    EXPECT_FALSE(dlg->webPanel().usesWebEngine());
    EXPECT_FALSE(dlg->webPanel().loaded());
    EXPECT_EQ(dlg->webPanel().address(), QUrl(QString::fromStdString(server.url())));
    EXPECT_EQ(dlg->webPanel().engineViewsCreated(), 0);
    EXPECT_EQ(server.pageRequests(), 0);
    EXPECT_EQ(engineHelpers(), helpersBefore);
    EXPECT_FALSE(dlg->testAttribute(Qt::WA_WState_Created));

    showAndWait();
    const WId before = dlg->winId();
    waitForThePage();
    EXPECT_EQ(dlg->winId(), before);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(dlg->webPanel().engineViewsCreated(), 1);
    EXPECT_EQ(server.pageRequests(), 1);

    // Hidden and shown again: the same view, the same window.
    dlg->hide();
    showAndWait();
    EXPECT_EQ(dlg->winId(), before);
    EXPECT_EQ(dlg->webPanel().engineViewsCreated(), 1);
    EXPECT_EQ(dlg->webPanel().navigations(), 1);
}

}  // namespace
}  // namespace pavona::test
