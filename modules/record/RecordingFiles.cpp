#include "RecordingFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace pavona::record {

// QStrings are built with fromUtf8, never QStringLiteral, as everywhere in the modules.

const char* extensionOf(FileFormat format)
{
    return format == FileFormat::Wav ? "wav" : "flac";
}

namespace {

QString fromConfigFile(const QString& home)
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config)) config = home + QString::fromUtf8("/.config");
    QFile file(config + QString::fromUtf8("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QString key = QString::fromUtf8("XDG_MUSIC_DIR=");
    const QString homePrefix = QString::fromUtf8("$HOME");
    QTextStream in(&file);
    QString found;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.startsWith(key)) continue;
        QString value = line.mid(key.size());
        // The file's own format: a double-quoted path, absolute or starting with $HOME.
        if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"'))) continue;
        value = value.mid(1, value.size() - 2);
        if (value.startsWith(homePrefix) && (value.size() == homePrefix.size() || value.at(homePrefix.size()) == QLatin1Char('/')))
            value = home + value.mid(homePrefix.size());
        if (!QDir::isAbsolutePath(value)) continue;
        found = value;  // the last line wins, as when the file is sourced by a shell
    }
    // A Music folder set to the home folder itself means the user switched it off.
    if (!found.isEmpty() && QDir::cleanPath(found) == QDir::cleanPath(home)) return {};
    return found;
}

bool goodStem(const QString& stem)
{
    if (stem.trimmed().isEmpty() || stem.startsWith(QLatin1Char('.'))) return false;
    for (const QChar c : stem) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) return false;
    }
    return true;
}

}  // namespace

QString musicFolder(const QString& home)
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_MUSIC_DIR");
    if (QDir::isAbsolutePath(fromEnvironment)) return QDir::cleanPath(fromEnvironment);
    const QString fromFile = fromConfigFile(home);
    if (!fromFile.isEmpty()) return QDir::cleanPath(fromFile);
    return QDir::cleanPath(home + QString::fromUtf8("/Music"));
}

QString recordingsFolder(const QString& home)
{
    return musicFolder(home) + QString::fromUtf8("/Pavona");
}

QString newRecordingPath(const QString& folder, const QDateTime& start, FileFormat format)
{
    const QString stem = start.toString(QString::fromUtf8("yyyy-MM-dd HH-mm-ss"));
    const QString extension = QString::fromUtf8(extensionOf(format));
    QString path = folder + QLatin1Char('/') + stem + QLatin1Char('.') + extension;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + QLatin1Char('/') + stem + QString::fromUtf8(" (%1).").arg(n) + extension;
    return path;
}

QFileInfoList listRecordings(const QString& folder)
{
    QDir dir(folder);
    return dir.entryInfoList({QString::fromUtf8("*.flac"), QString::fromUtf8("*.wav")}, QDir::Files, QDir::Time);
}

RenameResult renameRecording(const QString& path, const QString& newStem, QString* newPath)
{
    if (!goodStem(newStem)) return RenameResult::BadName;
    const QFileInfo old(path);
    const QString target = old.absolutePath() + QLatin1Char('/') + newStem + QLatin1Char('.') + old.suffix();
    if (newPath != nullptr) *newPath = target;
    if (target == old.absoluteFilePath()) return RenameResult::Unchanged;
    if (QFileInfo::exists(target)) return RenameResult::Exists;
    return QFile::rename(path, target) ? RenameResult::Renamed : RenameResult::Failed;
}

DeleteResult deleteRecording(const QString& path)
{
    if (!QFileInfo::exists(path)) return DeleteResult::Failed;
    if (QFile::moveToTrash(path)) return DeleteResult::Trashed;
    return QFile::remove(path) ? DeleteResult::Deleted : DeleteResult::Failed;
}

}  // namespace pavona::record
