#include "update/UpdateInfo.h"

#include "settings/Profile.h"
#include "settings/SettingsFiles.h"
#include "update/Logging.h"

#include <QCoreApplication>
#include <QFile>

namespace pavona {

std::string mainExeName(const std::filesystem::path& executablePath)
{
    const std::string fileName = executablePath.filename().string();
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return {};
    return fileName.substr(0, dot);
}

void WriteUpdateInfo(const SettingsFiles& files, const std::filesystem::path& executablePath)
{
    const std::filesystem::path file = files.updateIniPath();
    const bool nameWritten = writeProfileString(file, kUpdateSection, kMainExeNameKey, mainExeName(executablePath));
    const bool modelWritten = writeProfileString(file, kUpdateSection, kModelIdKey, kModelId);
    if (!nameWritten || !modelWritten) qCDebug(lcUpdate, "could not write %s", file.c_str());
}

void WriteUpdateInfo(const SettingsFiles& files)
{
    const QByteArray path = QFile::encodeName(QCoreApplication::applicationFilePath());
    WriteUpdateInfo(files, std::filesystem::path(path.toStdString()));
}

}  // namespace pavona
