#include "update/UpdateInfo.h"

#include "settings/Profile.h"
#include "settings/SettingsFiles.h"
#include "update/Logging.h"


namespace pavona {

std::string mainExeName(const std::filesystem::path& executablePath)
{
    const std::string fileName = executablePath.filename().string();
    // The name without its extension. Programs on Linux have none: then the whole name, which
    // the updater needs to find the program (cutting at a missing "." would leave nothing).
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) return fileName;
    return fileName.substr(0, dot);
}

void WriteUpdateInfo(const SettingsFiles& files, const std::filesystem::path& executablePath)
{
    const std::filesystem::path file = files.updateIniPath();
    const std::string name = mainExeName(executablePath);
    // Both keys in one replacement: every start pays for the file's flush to disk once, not twice.
    if (!writeProfileStrings(file, kUpdateSection, {{kMainExeNameKey, name}, {kModelIdKey, kModelId}}))
        qCDebug(lcUpdate, "could not write %s", file.c_str());
}

void WriteUpdateInfo(const SettingsFiles& files)
{
    // The running executable itself, whoever started it and by whatever link.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    WriteUpdateInfo(files, self);
}

}  // namespace pavona
