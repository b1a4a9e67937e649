#include "companions/WebPanelPages.h"

#include "companions/CompanionLog.h"
#include "settings/AtomicFile.h"
#include "settings/IniDocument.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <optional>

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

// Longer than any page address a person sets; past it the value is taken as damaged.
constexpr qsizetype kMaxAddressChars = 8192;
// A DNS name is at most 253 characters; a longer host is no host a browser could reach.
constexpr qsizetype kMaxHostChars = 253;
// What of a refused value goes into the log: enough to recognise it, never a flood of it.
constexpr qsizetype kLoggedChars = 200;

std::optional<QString> homeFolder(const EnvironmentLookup& environment)
{
    const auto home = environment("HOME");
    if (!home || home->empty()) return std::nullopt;
    const QString path = QFile::decodeName(QByteArray::fromStdString(*home));
    if (!QDir::isAbsolutePath(path)) return std::nullopt;
    return path;
}

// The page a settings value names, or nullopt when it names none the panel may show. A value
// with a scheme is an address; anything else is a path, "~/" being the home folder and a relative
// path being taken from the settings folder, where the value was written (never from whatever
// folder the panel happened to start in).
std::optional<QUrl> addressFromSetting(const QString& text, const QString& settingsFolder,
                                       const EnvironmentLookup& environment)
{
    if (text.size() > kMaxAddressChars) return std::nullopt;
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
        const auto home = homeFolder(environment);
        if (!home) return std::nullopt;
        return QUrl::fromLocalFile(QDir::cleanPath(*home + text.mid(1)));
    }
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!scheme.match(text).hasMatch()) {
        const QString path = QDir::isAbsolutePath(text) ? text : settingsFolder + QLatin1Char('/') + text;
        return QUrl::fromLocalFile(QDir::cleanPath(path));
    }
    const QUrl url(text);  // tolerant: spaces and the like are encoded, not refused
    if (!url.isValid()) return std::nullopt;
    if (isWebAddress(url)) {
        const QString host = url.host(QUrl::FullyEncoded);
        if (host.isEmpty() || host.size() > kMaxHostChars) return std::nullopt;
        return url;
    }
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        // Only a file of this machine, named from the root.
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return std::nullopt;
        if (!url.path().startsWith(QLatin1Char('/'))) return std::nullopt;
        // Qt would read file://localhost/x as a network share's //localhost/x.
        QUrl local = url;
        local.setHost(QString());
        return local;
    }
    return std::nullopt;
}

QUrl addressOr(const std::filesystem::path& settingIni, std::string_view key, const QString& fallback,
               const EnvironmentLookup& environment)
{
    // Read whole, not through the profile's 127-character values: the addresses are no setting of
    // the device's other software, and an address cut short would name some other page.
    const IniDocument document(readWholeFile(settingIni).value_or(std::string()));
    const std::optional<std::string_view> value = document.value(kWebSection, key);
    const QString text =
        value ? QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size())).trimmed() : QString();
    if (text.isEmpty()) return QUrl::fromLocalFile(fallback);
    const QString settingsFolder = QFile::decodeName(QByteArray::fromStdString(settingIni.parent_path().string()));
    if (const auto url = addressFromSetting(text, settingsFolder, environment)) return *url;
    qCWarning(lcCompanions).noquote() << "web address" << key.data()
                                      << "is not a valid web page or local file, the local page is shown instead:"
                                      << (text.size() > kLoggedChars ? text.left(kLoggedChars) + QStringLiteral("…")
                                                                     : text);
    return QUrl::fromLocalFile(fallback);
}

}  // namespace

QString localPanelPage(const QString& programDir, Language language)
{
    const Language script = language == Language::SimplifiedChinese ? language : Language::TraditionalChinese;
    return programDir + QStringLiteral("/web/panel-") + stateSuffix(script) + QStringLiteral(".html");
}

QString localGuidePage(const QString& programDir, Language language, bool englishCaptions)
{
    const QString variant =
        englishCaptions && language == Language::English ? QStringLiteral("-captions") : QString();
    return programDir + QStringLiteral("/web/guide-") + stateSuffix(language) + variant + QStringLiteral(".html");
}

WebAddresses readWebAddresses(const std::filesystem::path& settingIni, const QString& programDir, Language language,
                              const EnvironmentLookup& environment, bool englishCaptions)
{
    return {addressOr(settingIni, kAdPageKey, localPanelPage(programDir, language), environment),
            addressOr(settingIni, kHelpPageKey, localGuidePage(programDir, language, englishCaptions), environment)};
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
