// The web panel in the running program, on a real X server: the page arrives about a second
// after start in the Chinese states, drawn by the web engine, and the program keeps running.

#include "ProgramFixture.h"

#include "companions/WebPanel.h"

#include <QDir>

namespace pavona::test {
namespace {

using WebPanelProgram = ProgramFixture;

TEST_F(WebPanelProgram, ShowsTheLocalPageInTheChineseStates)
{
    const QByteArray display = qgetenv("PAVONA_TEST_X_DISPLAY");
    if (display.isEmpty()) GTEST_SKIP() << "no X server for tests (PAVONA_TEST_X_DISPLAY)";
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --disable-dev-shm-usage"));
    const QString page =
        QUrl::fromLocalFile(QDir::cleanPath(QStringLiteral(PAVONA_BIN_DIR "/web/panel.html"))).toString();

    for (const char* lang : {"zh_CN", "zh_TW"}) {
        SCOPED_TRACE(lang);
        QProcess& p = start({QStringLiteral("--simulate"), QStringLiteral("--lang"), QString::fromLatin1(lang)});
        QJsonObject web = statusOf(p).value(QStringLiteral("webPanel")).toObject();
        // The page is asked for a second after start; the engine may take a while to come up.
        // (Waiting for the end is what notices a crash.)
        bool ended = false;
        for (int i = 0; i < 600 && !web.value(QStringLiteral("loaded")).toBool(); ++i) {
            if ((ended = p.waitForFinished(50))) break;
            web = statusOf(p).value(QStringLiteral("webPanel")).toObject();
        }
        ASSERT_FALSE(ended) << "the program ended while loading its web panel";
        EXPECT_TRUE(web.value(QStringLiteral("loaded")).toBool());
        EXPECT_EQ(web.value(QStringLiteral("address")).toString(), page);
        EXPECT_EQ(web.value(QStringLiteral("engine")).toBool(), WebPanel::engineBuiltIn());
        ASSERT_TRUE(request("exit"));
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitCode(), 0);
    }
}

}  // namespace
}  // namespace pavona::test
