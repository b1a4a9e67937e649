// The web panel in the running program: the local page of each Chinese state arrives about a
// second after start in the text view, without the web engine; a web page set by the user brings
// the engine, and a hidden start loads none of it until the window is shown.

#include "ProgramFixture.h"

#include "companions/WebPanel.h"
#include "settings/Profile.h"
#include "support/LocalHttpServer.h"
#include "support/ProcessTree.h"

#include <QDir>
#include <QThread>

#include <algorithm>

namespace pavona::test {
namespace {

class WebPanelProgram : public ProgramFixture {
protected:
    // The web panel's part of the status reply once `done` holds, or when the program ended.
    QJsonObject waitForWebPanel(QProcess& p, const std::function<bool(const QJsonObject&)>& done)
    {
        QJsonObject web = statusOf(p).value(QStringLiteral("webPanel")).toObject();
        // The page is asked for a second after start; the engine may take a while to come up.
        // (Waiting for the end is what notices a crash.)
        for (int i = 0; i < 600 && !done(web); ++i) {
            if (p.waitForFinished(50)) {
                ADD_FAILURE() << "the program ended while loading its web panel";
                return web;
            }
            web = statusOf(p).value(QStringLiteral("webPanel")).toObject();
        }
        return web;
    }
    static bool loaded(const QJsonObject& web) { return web.value(QStringLiteral("loaded")).toBool(); }
    void exitProgram(QProcess& p)
    {
        ASSERT_TRUE(request("exit"));
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitCode(), 0);
    }
    static bool engineLoaded(const QProcess& p)
    {
        const auto pid = static_cast<pid_t>(p.processId());
        return mapsFile(pid, kWebEngineModuleName) || mapsFile(pid, "libQt6WebEngineCore");
    }
};

// Offscreen as much as on a display: the text view needs neither GPU nor engine.
TEST_F(WebPanelProgram, LocalPageOfEachChineseStateWithoutTheEngine)
{
    for (const char* lang : {"zh_CN", "zh_TW"}) {
        SCOPED_TRACE(lang);
        QProcess& p = start({QStringLiteral("--simulate"), QStringLiteral("--lang"), QString::fromLatin1(lang)});
        const QJsonObject web = waitForWebPanel(p, loaded);
        EXPECT_TRUE(loaded(web));
        const QString page = QStringLiteral(PAVONA_BIN_DIR "/web/panel-") + QLatin1String(lang) + QStringLiteral(".html");
        EXPECT_EQ(web.value(QStringLiteral("address")).toString(),
                  QUrl::fromLocalFile(QDir::cleanPath(page)).toString());
        EXPECT_FALSE(web.value(QStringLiteral("engine")).toBool());
        EXPECT_FALSE(engineLoaded(p));
        EXPECT_TRUE(childProcesses(static_cast<pid_t>(p.processId())).empty());
        exitProgram(p);
    }
}

TEST_F(WebPanelProgram, HiddenStartLoadsTheEngineForAWebPageOnlyOnceShown)
{
    const QByteArray display = qgetenv("PAVONA_TEST_X_DISPLAY");
    if (display.isEmpty()) GTEST_SKIP() << "no X server for tests (PAVONA_TEST_X_DISPLAY)";
    if (!WebPanel::engineBuiltIn()) GTEST_SKIP() << "built without the web engine (PAVONA_WEB_PANEL=OFF)";
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --disable-dev-shm-usage"));
    LocalHttpServer server("<!DOCTYPE html><html><head><title>Remote panel</title></head><body>panel</body></html>");
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(writeProfileString(settings.filePath(QStringLiteral("setting.ini")).toStdString(), "web", "adPage",
                                   server.url()));
    const QString address = QString::fromStdString(server.url());

    QProcess& p = start({QStringLiteral("--simulate"), QStringLiteral("--lang"), QStringLiteral("zh_CN"),
                         QStringLiteral("--hidden")});
    // The page is asked for a second after start, and waits for the window.
    QJsonObject web = waitForWebPanel(
        p, [&](const QJsonObject& w) { return w.value(QStringLiteral("address")).toString() == address; });
    EXPECT_EQ(web.value(QStringLiteral("address")).toString(), address);
    EXPECT_FALSE(web.value(QStringLiteral("engine")).toBool());
    EXPECT_FALSE(loaded(web));
    EXPECT_FALSE(statusOf(p).value(QStringLiteral("visible")).toBool());
    EXPECT_FALSE(engineLoaded(p));
    EXPECT_TRUE(childProcesses(static_cast<pid_t>(p.processId())).empty());
    EXPECT_EQ(server.pageRequests(), 0);

    ASSERT_TRUE(request("show"));
    web = waitForWebPanel(p, loaded);
    EXPECT_TRUE(loaded(web));
    EXPECT_TRUE(web.value(QStringLiteral("engine")).toBool());
    EXPECT_TRUE(engineLoaded(p));
    EXPECT_EQ(server.pageRequests(), 1);
    const auto helpers = childCommands(static_cast<pid_t>(p.processId()));
    EXPECT_NE(std::find(helpers.begin(), helpers.end(), std::string("QtWebEngineProc")), helpers.end());
    exitProgram(p);
}

// The engine says nothing on the terminal (it used to give its start-up report and OpenGL
// advice, more as root) unless the program's own debug logging is asked for.
TEST_F(WebPanelProgram, TheEngineIsQuietUnlessDebugLoggingIsAskedFor)
{
    const QByteArray display = qgetenv("PAVONA_TEST_X_DISPLAY");
    if (display.isEmpty()) GTEST_SKIP() << "no X server for tests (PAVONA_TEST_X_DISPLAY)";
    if (!WebPanel::engineBuiltIn()) GTEST_SKIP() << "built without the web engine (PAVONA_WEB_PANEL=OFF)";
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    LocalHttpServer server("<!DOCTYPE html><html><head><title>Remote panel</title></head><body>panel</body></html>");
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(writeProfileString(settings.filePath(QStringLiteral("setting.ini")).toStdString(), "web", "adPage",
                                   server.url()));
    // The suite's X server is shared: another test's panel may hold the mute key, and the line
    // that says so is the program's own, not the engine's.
    ASSERT_TRUE(writeProfileString(settings.filePath(QStringLiteral("setting.ini")).toStdString(), "shortcuts",
                                   "micMute", ""));
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "with pavona.companions.debug" : "by default");
        if (debug)
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pavona.companions.debug=true"));
        else
            env.remove(QStringLiteral("QT_LOGGING_RULES"));
        QProcess& p = startCapturingStderr({QStringLiteral("--simulate"), QStringLiteral("--lang"), QStringLiteral("zh_CN")});
        const QJsonObject web = waitForWebPanel(p, loaded);
        ASSERT_TRUE(loaded(web));
        ASSERT_TRUE(web.value(QStringLiteral("engine")).toBool());
        exitProgram(p);
        const QByteArray err = p.readAllStandardError();
        if (debug)
            EXPECT_TRUE(err.contains("qt.webenginecontext")) << "the engine's report is shown when asked for:\n" << err.constData();
        else
            EXPECT_EQ(err.toStdString(), "");
    }
}

}  // namespace
}  // namespace pavona::test
