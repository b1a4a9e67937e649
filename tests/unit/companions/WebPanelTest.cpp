// The web panel's addresses and its views, without a display: local pages never load the web
// engine, and a web page waits for the window's first show.

#include "companions/WebPanel.h"
#include "settings/Profile.h"
#include "support/ProcessTree.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

namespace pavona {
namespace {

// Full path of the engine module in the build tree. makePanel hands it to each panel, so a panel
// that did load the engine would take it from there, and engineMapped looks for the same module
// name.
const QString kEngineModule = QStringLiteral(PAVONA_BIN_DIR "/") + QLatin1String(kWebEngineModuleName);

// Asks about this process's own mappings under two names, the module's and the start of Qt's
// engine libraries, so the engine counts as loaded whichever of the two is found.
bool engineMapped()
{
    return test::mapsFile(::getpid(), kWebEngineModuleName) || test::mapsFile(::getpid(), "libQt6WebEngine");
}

// The fixture is built anew for each test, so each test has its own temporary folder. ini() only
// names a file in it; nothing exists there until a test writes a value.
class WebAddressesTest : public testing::Test {
protected:
    std::filesystem::path ini() const { return settings.filePath(QStringLiteral("setting.ini")).toStdString(); }
    QTemporaryDir settings;
    const QString program = QStringLiteral("/opt/pavona");
};

TEST_F(WebAddressesTest, LocalPagesOfEachState)
{
    const struct {
        Language language;
        const char* panel;
        const char* guide;
    } cases[] = {
        {Language::SimplifiedChinese, "/opt/pavona/web/panel-zh_CN.html", "/opt/pavona/web/guide-zh_CN.html"},
        {Language::TraditionalChinese, "/opt/pavona/web/panel-zh_TW.html", "/opt/pavona/web/guide-zh_TW.html"},
        // Never shown in English; its captions are traditional, and so would be the page.
        {Language::English, "/opt/pavona/web/panel-zh_TW.html", "/opt/pavona/web/guide-en.html"},
    };
    // Nothing has been written to ini() here, so both addresses must come from the program folder
    // and the language alone.
    for (const auto& c : cases) {
        const WebAddresses a = readWebAddresses(ini(), program, c.language);
        EXPECT_EQ(a.adPage, QUrl::fromLocalFile(QString::fromLatin1(c.panel))) << c.panel;
        EXPECT_EQ(a.helpPage, QUrl::fromLocalFile(QString::fromLatin1(c.guide))) << c.guide;
    }
}

// Web pages and local files are taken; an address the desktop would hand to some other program
// is not.
TEST_F(WebAddressesTest, OnlyWebPagesAndLocalFilesFromTheSettings)
{
    const struct {
        const char* value;
        const char* taken;  // nullptr: the local page instead
    } cases[] = {
        {"https://panel.example.org/ad?x=1", "https://panel.example.org/ad?x=1"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {"/srv/pages/panel.html", "file:///srv/pages/panel.html"},
        {"file:///srv/pages/panel.html", "file:///srv/pages/panel.html"},
        {"javascript:alert(1)", nullptr},
        {"ftp://files.example.org/panel.html", nullptr},
        {"mailto:someone@example.org", nullptr},
        {"steam://run/10", nullptr},
    };
    for (const auto& c : cases) {
        // The same two keys are rewritten on each pass, so a case sees its own value and not the
        // one before. A failed write ends the test, since the read after it would check the wrong
        // value.
        ASSERT_TRUE(writeProfileString(ini(), "web", "adPage", c.value));
        ASSERT_TRUE(writeProfileString(ini(), "web", "helpPage", c.value));
        const WebAddresses a = readWebAddresses(ini(), program, Language::SimplifiedChinese);
        const QUrl expectedAd = c.taken != nullptr ? QUrl(QString::fromLatin1(c.taken))
                                                   : QUrl::fromLocalFile(QStringLiteral("/opt/pavona/web/panel-zh_CN.html"));
        const QUrl expectedHelp = c.taken != nullptr
                                      ? QUrl(QString::fromLatin1(c.taken))
                                      : QUrl::fromLocalFile(QStringLiteral("/opt/pavona/web/guide-zh_CN.html"));
        EXPECT_EQ(a.adPage, expectedAd) << c.value;
        EXPECT_EQ(a.helpPage, expectedHelp) << c.value;
    }
}

// What a person types as an address: a damaged one shows the local page (and says so in the log),
// "~/" is the home folder, and a relative path is taken from the settings folder, wherever the
// panel was started from.
TEST(WebAddresses, PathsAndDamagedAddresses)
{
    QTemporaryDir base;
    const QString b = base.path();
    // The folder lies exactly four levels below the temporary base (home, ann, .config, pavona).
    // The "relative path upwards" case depends on this: its four "../" steps end at the base,
    // giving base/etc/hostname. Change the depth and that case must change too.
    const QString settingsFolder = b + QStringLiteral("/home/ann/.config/pavona");
    ASSERT_TRUE(QDir().mkpath(settingsFolder));
    const std::filesystem::path ini = (settingsFolder + QStringLiteral("/setting.ini")).toStdString();
    // Stands in for the real environment, so the "~" cases give /home/ann whoever runs the test.
    // The name is compared as a string_view because comparing the pointers would not compare the
    // text.
    const EnvironmentLookup environment = [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME") return "/home/ann";
        return std::nullopt;
    };
    const QString localPanel = QStringLiteral("file:///opt/pavona/web/panel-zh_CN.html");
    // Labels of 63 characters, as DNS allows, and a last one that makes up the length.
    const auto hostOf = [](int length) {
        // Each pass adds 64 characters, a label and its dot, while more than 64 are missing. For
        // 253 that is three passes (192 characters) and a last label of 61; for 254 the last label
        // is 62. Both hosts therefore have labels of allowed length and differ only in total
        // length, which is what the two cases test.
        QString host;
        while (length - host.size() > 64) host += QString(63, QLatin1Char('h')) + QLatin1Char('.');
        return host + QString(length - host.size(), QLatin1Char('t'));
    };
    // One label of 102400 characters. Besides being refused, it puts the limit on the log line's
    // length to the test.
    const QString hundredKilobyteHost =
        QStringLiteral("http://") + QString(100 * 1024, QLatin1Char('a')) + QStringLiteral("/ad");
    const struct {
        const char* name;
        QString value;
        QString taken;  // empty: the local page, with a log line
    } cases[] = {
        {"unclosed IPv6 bracket", QStringLiteral("http://[::1"), QString()},
        {"100 KB host", hundredKilobyteHost, QString()},
        {"host past 253 characters", QStringLiteral("https://") + hostOf(254) + QStringLiteral("/"), QString()},
        {"host of 253 characters", QStringLiteral("https://") + hostOf(253) + QStringLiteral("/"),
         QStringLiteral("https://") + hostOf(253) + QStringLiteral("/")},
        {"no host", QStringLiteral("http:///ad"), QString()},
        {"bad port", QStringLiteral("http://example.org:99999999/"), QString()},
        {"IPv6 host", QStringLiteral("http://[::1]:8080/ad"), QStringLiteral("http://[::1]:8080/ad")},
        {"file of another machine", QStringLiteral("file://server/share/panel.html"), QString()},
        {"file of this machine by name", QStringLiteral("file://localhost/srv/panel.html"),
         QStringLiteral("file:///srv/panel.html")},
        {"relative file address", QStringLiteral("file:panel.html"), QString()},
        {"relative path", QStringLiteral("pages/panel.html"),
         QStringLiteral("file://") + settingsFolder + QStringLiteral("/pages/panel.html")},
        {"relative path upwards", QStringLiteral("../../../../etc/hostname"),
         QStringLiteral("file://") + b + QStringLiteral("/etc/hostname")},
        {"home folder", QStringLiteral("~/pages/panel.html"), QStringLiteral("file:///home/ann/pages/panel.html")},
        {"home folder alone", QStringLiteral("~"), QStringLiteral("file:///home/ann")},
    };
    // Collects Qt's log messages while it lives and puts the former handler back when it goes,
    // also when an ASSERT leaves the test early. Captured messages are not passed on to the former
    // handler.
    struct LogCapture {
        LogCapture()
        {
            previous = qInstallMessageHandler(&LogCapture::handler);
            lines().clear();
        }
        ~LogCapture() { qInstallMessageHandler(previous); }
        // Qt takes a plain function as handler, which has no object to store into, so the list is
        // static. It sits inside a function because a local class cannot have static data members.
        // Being shared by all cases, it is cleared by the constructor.
        static QStringList& lines()
        {
            static QStringList l;
            return l;
        }
        static void handler(QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); }
        QtMessageHandler previous = nullptr;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeProfileString(ini, "web", "adPage", c.value.toStdString()));
        // Installed after the settings are written and just before the read, so that the lines
        // counted belong to the read.
        LogCapture log;
        const WebAddresses a =
            readWebAddresses(ini, QStringLiteral("/opt/pavona"), Language::SimplifiedChinese, environment);
        // Copied at once, so that a message logged later in this pass, such as by the checks
        // themselves, does not change the count.
        const QStringList lines = LogCapture::lines();
        if (c.taken.isEmpty()) {
            EXPECT_EQ(a.adPage, QUrl(localPanel)) << a.adPage.toString().left(200).toStdString();
            EXPECT_EQ(lines.size(), 1);
            // EXPECT_EQ does not stop the test, so the first line is looked at only if there is
            // one.
            if (!lines.isEmpty()) {
                EXPECT_TRUE(lines[0].contains(QStringLiteral("adPage"))) << lines[0].toStdString();
                EXPECT_LT(lines[0].size(), 400) << "a flood of a value is not copied into the log";
            }
        } else {
            EXPECT_EQ(a.adPage, QUrl(c.taken)) << a.adPage.toString().toStdString();
            EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// Widgets need a QApplication, so the suite makes one before the first fixture, with its QFrame,
// is built, and drops it after the last is gone.
class WebPanelTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // If an application already exists it is used as it is; app_ then stays empty and the
        // teardown leaves that application alone.
        if (QCoreApplication::instance() != nullptr) return;
        // The platform is chosen when QApplication is constructed, so this must come first. A
        // platform set by the caller is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_.data());
    }
    static void TearDownTestSuite() { app_.reset(); }

    // The callback replaces the desktop's browser: it notes the address in opened and reports
    // success. It holds this fixture's pointer, so the panel must not outlive the fixture; the
    // tests keep it in a local variable.
    std::unique_ptr<WebPanel> makePanel(WebPanelKind kind)
    {
        return std::make_unique<WebPanel>(&frame, kind, [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        }, kEngineModule);
    }

    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static.
    // argv_ ends in a null pointer that argc_ does not count.
    static inline int argc_ = 1;
    static inline char name_[] = "web_panel_test";
    static inline std::vector<char*> argv_{name_, nullptr};
    static inline std::unique_ptr<QApplication> app_;

    QFrame frame;
    std::vector<QUrl> opened;
    const QUrl localPage = QUrl::fromLocalFile(QStringLiteral(PAVONA_BIN_DIR "/web/panel-zh_CN.html"));
    const QUrl webPage = QUrl(QStringLiteral("https://panel.example.org/ad"));
};

TEST_F(WebPanelTest, LocalPageIsTextAndLoadsNoEngine)
{
    // Mappings belong to the whole process. Had the engine been loaded already, the same check at
    // the end would say nothing about this panel.
    ASSERT_FALSE(engineMapped());
    auto panel = makePanel(WebPanelKind::Default);
    panel->expectPage(localPage);
    panel->windowAboutToShow();
    // Announcing a page and showing the window build no view for a local page; Navigate does that.
    EXPECT_EQ(panel->view(), nullptr);
    panel->Navigate(localPage);
    auto* text = qobject_cast<QTextBrowser*>(panel->view());
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("常用设置 1–4")));
    EXPECT_TRUE(panel->loaded());
    EXPECT_FALSE(panel->usesWebEngine());
    EXPECT_EQ(panel->engineViewsCreated(), 0);
    EXPECT_FALSE(engineMapped());

    // The page's own link resolves beside it and goes to the desktop's browser.
    emit text->anchorClicked(QUrl(QStringLiteral("guide-zh_CN.html")));
    // Stops here if nothing was opened, because the next line reads the first entry.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral(PAVONA_BIN_DIR "/web/guide-zh_CN.html")));
}

// windowAboutToShow is deliberately not called. The request must still be remembered and counted,
// though no view exists and the page does not count as loaded.
TEST_F(WebPanelTest, WebPageAskedForBeforeTheFirstShowMakesNothing)
{
    auto panel = makePanel(WebPanelKind::Default);
    panel->expectPage(webPage);
    panel->Navigate(webPage);
    EXPECT_EQ(panel->view(), nullptr);
    EXPECT_EQ(panel->address(), webPage);
    EXPECT_EQ(panel->navigations(), 1);
    EXPECT_FALSE(panel->loaded());
    EXPECT_FALSE(panel->usesWebEngine());
    EXPECT_FALSE(engineMapped());
}

// Where the engine may not run, a web address is offered as a link, and a missing local page
// is not "loaded".
TEST_F(WebPanelTest, TextViewOffersAWebAddressAsALink)
{
    auto panel = makePanel(WebPanelKind::TextView);
    panel->expectPage(webPage);
    panel->windowAboutToShow();
    panel->Navigate(webPage);
    auto* text = qobject_cast<QTextBrowser*>(panel->view());
    ASSERT_NE(text, nullptr);
    // The visible text must be the address and nothing else; trimming drops the blank space around
    // it.
    EXPECT_EQ(text->toPlainText().trimmed(), webPage.toString());
    EXPECT_TRUE(panel->loaded());
    EXPECT_FALSE(panel->usesWebEngine());
    EXPECT_FALSE(engineMapped());

    // The same panel goes from a loaded page to a missing one, so loaded() must fall back to
    // false. The failed attempt is still counted, which makes two navigations.
    panel->Navigate(QUrl::fromLocalFile(QStringLiteral("/nonexistent/panel.html")));
    EXPECT_FALSE(panel->loaded());
    EXPECT_EQ(panel->navigations(), 2);
}

}  // namespace
}  // namespace pavona
