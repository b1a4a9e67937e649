#pragma once

#include "core/LanguageState.h"
#include "settings/SettingsFolder.h"

#include <QString>
#include <QUrl>

#include <filesystem>
#include <string>

namespace pavona {

// The pages installed with the program in its folder's "web" folder: the web panel's page in
// simplified and in traditional characters, and the user guide in each language state. The
// English state shows no panel page (its window ends above the panel); it would get the
// traditional one, as its captions are traditional too.
[[nodiscard]] QString localPanelPage(const QString& programDir, Language language);
// With English captions the English guide names the controls by them.
[[nodiscard]] QString localGuidePage(const QString& programDir, Language language, bool englishCaptions = false);

// The two addresses of the web panel: section "web" of setting.ini, keys "adPage" and
// "helpPage". Without them, the local pages of the language state, so nothing reaches the
// network unless the user sets an address. Only web addresses (http, https) and local files are
// taken; anything else (a javascript: or a custom scheme's address, which the desktop would hand
// to whatever program claims it) falls back to the local page, as does an address that cannot be
// parsed or whose host is longer than a DNS name (253 characters), with a log line. A path is a
// local file: "~/" is the home folder ($HOME from `environment`), and a relative path is taken
// from the folder of setting.ini.
struct WebAddresses {
    QUrl adPage;
    QUrl helpPage;
};
[[nodiscard]] WebAddresses readWebAddresses(const std::filesystem::path& settingIni, const QString& programDir,
                                            Language language,
                                            const EnvironmentLookup& environment = processEnvironment(),
                                            bool englishCaptions = false);

// Whether an address is a web page (http, https), which only the web engine can draw.
[[nodiscard]] bool isWebAddress(const QUrl& address);

// What the status line says when no browser could be started for the guide: simplified Chinese
// (the text service converts it for the traditional state) or English. "%1" stands for the page,
// put in after the conversion.
[[nodiscard]] QString helpNoticeTemplate(Language language);
// The page as a person would type it: a local file's path, else the address.
[[nodiscard]] QString displayedPage(const QUrl& page);

}  // namespace pavona
