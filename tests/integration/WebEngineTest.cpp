// The web panel on the real web engine, on a real X server: the engine draws web addresses only,
// is made before its window's first show, and sends followed links to the desktop's browser.

#include "companions/WebPanel.h"
#include "support/LocalHttpServer.h"
#include "support/ProcessTree.h"

#include <QFile>
#include <QFrame>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace pavona::test {
namespace {

const QString kEngineModule = QStringLiteral(PAVONA_BIN_DIR "/") + QLatin1String(kWebEngineModuleName);

int engineHelpers()
{
    const auto names = childCommands(::getpid());
    return static_cast<int>(std::count(names.begin(), names.end(), std::string("QtWebEngineProc")));
}

class WebEngine : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PAVONA_TEST_X_DISPLAY"))
            GTEST_SKIP() << "no X server for tests (PAVONA_TEST_X_DISPLAY); the web engine does not run offscreen";
        if (!WebPanel::engineBuiltIn()) GTEST_SKIP() << "built without the web engine (PAVONA_WEB_PANEL=OFF)";
        ASSERT_TRUE(server.listening());
        // Shown by each test, after the panel had its chance to prepare.
        frame.resize(420, 100);
    }
    void show(WebPanel& panel)
    {
        panel.windowAboutToShow();
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    LocalHttpServer server{
        "<!DOCTYPE html><html><head><title>Remote panel</title></head>"
        "<body><a id=\"more\" href=\"/more\">more</a></body></html>"};
    QFrame frame;
    std::vector<QUrl> opened;
};

TEST_F(WebEngine, WebAddressWaitsForTheFirstShowAndLinksGoToTheBrowser)
{
    WebPanel panel(
        &frame, WebPanelKind::Default,
        [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        },
        kEngineModule);
    QSignalSpy finished(&panel, &WebPanel::loadFinished);
    const QUrl page(QString::fromStdString(server.url()));
    panel.Navigate(page);
    // Not shown yet: nothing is made and nothing is asked of the server.
    EXPECT_EQ(panel.view(), nullptr);
    EXPECT_FALSE(panel.usesWebEngine());
    EXPECT_EQ(panel.address(), page);

    show(panel);
    ASSERT_TRUE(panel.usesWebEngine());
    EXPECT_EQ(panel.engineViewsCreated(), 1);
    auto* view = qobject_cast<QWebEngineView*>(panel.view());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(finished.wait(60000)) << "the page did not load";
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_TRUE(panel.loaded());
    EXPECT_EQ(view->title(), QStringLiteral("Remote panel"));
    EXPECT_EQ(server.pageRequests(), 1);
    // Root cannot have the engine's sandbox, everybody else keeps it.
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX") == "1", ::geteuid() == 0);

    // A followed link goes to the desktop's browser; the view stays on its page.
    view->page()->runJavaScript(QStringLiteral("document.getElementById('more').click();"));
    for (int i = 0; i < 600 && opened.empty(); ++i) QTest::qWait(50);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], page.resolved(QUrl(QStringLiteral("/more"))));
    EXPECT_EQ(view->url(), page);
    EXPECT_EQ(panel.navigations(), 1);
    EXPECT_EQ(panel.engineViewsCreated(), 1);
}

// A local page is drawn by the text view even where the engine is at hand.
TEST_F(WebEngine, LocalPageNeverStartsTheEngine)
{
    const int helpersBefore = engineHelpers();
    WebPanel panel(
        &frame, WebPanelKind::Default, [](const QUrl&) { return true; }, kEngineModule);
    panel.expectPage(QUrl::fromLocalFile(QStringLiteral(PAVONA_BIN_DIR "/web/panel-zh_CN.html")));
    show(panel);
    panel.Navigate(QUrl::fromLocalFile(QStringLiteral(PAVONA_BIN_DIR "/web/panel-zh_CN.html")));
    EXPECT_FALSE(panel.usesWebEngine());
    EXPECT_EQ(panel.engineViewsCreated(), 0);
    auto* text = qobject_cast<QTextBrowser*>(panel.view());
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("常用设置 1–4")));
    EXPECT_TRUE(panel.loaded());
    QTest::qWait(0);
    EXPECT_EQ(engineHelpers(), helpersBefore);
}

// Without its module the panel offers the web address as a link.
TEST_F(WebEngine, MissingModuleOffersTheAddressAsALink)
{
    WebPanel panel(
        &frame, WebPanelKind::Default, [](const QUrl&) { return true; },
        QStringLiteral("/nonexistent/pavona_web_engine.so"));
    const QUrl page(QString::fromStdString(server.url()));
    panel.expectPage(page);
    show(panel);
    panel.Navigate(page);
    EXPECT_FALSE(panel.usesWebEngine());
    auto* text = qobject_cast<QTextBrowser*>(panel.view());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText().trimmed(), page.toString());
    EXPECT_EQ(server.pageRequests(), 0);
}

// The desktop's opener says whether it could start anything: false without xdg-open, true when
// xdg-open is there, which then gets the page.
TEST(DesktopOpener, ReportsWhetherABrowserCouldBeStarted)
{
    if (qEnvironmentVariableIsEmpty("PAVONA_TEST_X_DISPLAY")) GTEST_SKIP() << "no X server for tests";
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir none;
    QTemporaryDir tools;
    const QString got = tools.filePath(QStringLiteral("opened"));
    QFile script(tools.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(got).toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QUrl guide = QUrl::fromLocalFile(QStringLiteral(PAVONA_BIN_DIR "/web/guide-en.html"));

    // Qt remembers the opener it found, so the failure comes first.
    qputenv("PATH", none.path().toUtf8());
    EXPECT_FALSE(desktopUrlOpener()(guide));
    qputenv("PATH", tools.path().toUtf8() + ":/usr/bin:/bin");
    EXPECT_TRUE(desktopUrlOpener()(guide));
    qputenv("PATH", path);
    // The opener runs on its own; wait for what it was given.
    for (int i = 0; i < 200 && !QFile::exists(got); ++i) QTest::qWait(50);
    QFile opened(got);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QUrl::fromUserInput(QString::fromUtf8(opened.readAll())), guide);
}

}  // namespace
}  // namespace pavona::test
