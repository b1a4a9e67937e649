#include "companions/WebPanelPages.h"

#include "companions/CompanionLog.h"
#include "settings/Profile.h"

#include <QDir>

#include <string_view>

namespace pavona {

namespace {

constexpr std::string_view kWebSection = "web";
constexpr std::string_view kAdPageKey = "adPage";
constexpr std::string_view kHelpPageKey = "helpPage";

QString stateSuffix(Language language)
{
    switch (language) {
    case Language::SimplifiedChinese: return QStringLiteral("zh_CN");
    case Language::TraditionalChinese: return QStringLiteral("zh_TW");
    case Language::English: return QStringLiteral("en");
    }
    return QStringLiteral("en");
}

QUrl addressOr(const std::filesystem::path& settingIni, std::string_view key, const QString& fallback)
{
    const QString text = QString::fromStdString(readProfileString(settingIni, kWebSection, key)).trimmed();
    if (text.isEmpty()) return QUrl::fromLocalFile(fallback);
    // A plain path names a local page as well.
    const QUrl url = QUrl::fromUserInput(text, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid() || !(isWebAddress(url) || url.isLocalFile())) {
        qCWarning(lcCompanions) << "web address" << key.data() << "is not a web page or a local file:" << text;
        return QUrl::fromLocalFile(fallback);
    }
    return url;
}

}  // namespace

QString localPanelPage(const QString& programDir, Language language)
{
    const Language script = language == Language::SimplifiedChinese ? language : Language::TraditionalChinese;
    return programDir + QStringLiteral("/web/panel-") + stateSuffix(script) + QStringLiteral(".html");
}

QString localGuidePage(const QString& programDir, Language language)
{
    return programDir + QStringLiteral("/web/guide-") + stateSuffix(language) + QStringLiteral(".html");
}

WebAddresses readWebAddresses(const std::filesystem::path& settingIni, const QString& programDir, Language language)
{
    return {addressOr(settingIni, kAdPageKey, localPanelPage(programDir, language)),
            addressOr(settingIni, kHelpPageKey, localGuidePage(programDir, language))};
}

bool isWebAddress(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString helpNoticeTemplate(Language language)
{
    if (language == Language::English) return QStringLiteral("No web browser could be started. The guide is at %1");
    return QStringLiteral("无法打开浏览器。使用说明在 %1");
}

QString displayedPage(const QUrl& page)
{
    return page.isLocalFile() ? QDir::toNativeSeparators(page.toLocalFile()) : page.toDisplayString();
}

}  // namespace pavona
