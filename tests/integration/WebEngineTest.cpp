// The web panel on the real web engine, on a real X server.

#include "companions/WebPanel.h"

#include <QFrame>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace pavona::test {
namespace {

class WebEngine : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PAVONA_TEST_X_DISPLAY"))
            GTEST_SKIP() << "no X server for tests (PAVONA_TEST_X_DISPLAY); the web engine does not run offscreen";
        if (!WebPanel::engineBuiltIn()) GTEST_SKIP() << "built without the web engine (PAVONA_WEB_PANEL=OFF)";
        frame.resize(420, 100);
        frame.show();
    }

    QFrame frame;
    std::vector<QUrl> opened;
};

TEST_F(WebEngine, ShowsTheLocalPageAndSendsLinksToTheBrowser)
{
    WebPanel panel(
        &frame, WebPanelKind::Default, [this](const QUrl& url) { opened.push_back(url); },
        QStringLiteral(PAVONA_BIN_DIR "/") + QLatin1String(kWebEngineModuleName));
    QSignalSpy finished(&panel, &WebPanel::loadFinished);
    const QUrl page = QUrl::fromLocalFile(QStringLiteral(PAVONA_BIN_DIR "/web/panel.html"));
    panel.Navigate(page);
    ASSERT_TRUE(panel.usesWebEngine());
    auto* view = qobject_cast<QWebEngineView*>(panel.view());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(finished.wait(60000)) << "the page did not load";
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(view->title(), QStringLiteral("Pavona panel"));
    // Root cannot have the engine's sandbox, everybody else keeps it.
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX") == "1", ::geteuid() == 0);

    // A followed link goes to the desktop's browser; the view stays on its page.
    view->page()->runJavaScript(QStringLiteral("document.getElementById('help').click();"));
    for (int i = 0; i < 600 && opened.empty(); ++i) QTest::qWait(50);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral(PAVONA_BIN_DIR "/web/help.html")));
    EXPECT_EQ(view->url(), page);
    EXPECT_EQ(panel.navigations(), 1);
}

// Without its module the panel still shows the local page, as text.
TEST_F(WebEngine, MissingModuleFallsBackToText)
{
    WebPanel panel(
        &frame, WebPanelKind::Default, [this](const QUrl& url) { opened.push_back(url); },
        QStringLiteral("/nonexistent/pavona_web_engine.so"));
    panel.Navigate(QUrl::fromLocalFile(QStringLiteral(PAVONA_BIN_DIR "/web/panel.html")));
    EXPECT_FALSE(panel.usesWebEngine());
    ASSERT_NE(qobject_cast<QTextBrowser*>(panel.view()), nullptr);
    EXPECT_TRUE(qobject_cast<QTextBrowser*>(panel.view())->toPlainText().contains(QStringLiteral("工作模式")));
}

}  // namespace
}  // namespace pavona::test
