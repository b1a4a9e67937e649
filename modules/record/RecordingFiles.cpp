#include "RecordingFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

// The trash, after freedesktop.org's trash rules. Every folder of a trash is opened from its
// parent's descriptor without following links, and made 0700 when missing; one that is a link,
// not a folder or not the user's is not used. Nothing is ever made relative to the current folder.

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            if (fd >= 0) ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] bool ok() const { return fd >= 0; }
    int fd = -1;
};

Descriptor ownFolder(int parent, const QByteArray& name)
{
    if (parent < 0) return Descriptor{};
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) return Descriptor{};
    Descriptor folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!folder.ok() || ::fstat(folder.fd, &st) != 0 || st.st_uid != ::getuid()) return Descriptor{};
    return folder;
}

struct TrashFolder {
    Descriptor files;
    Descriptor info;
};

TrashFolder trashIn(Descriptor trash)
{
    TrashFolder folder;
    folder.files = ownFolder(trash.fd, "files");
    folder.info = ownFolder(trash.fd, "info");
    if (!folder.files.ok() || !folder.info.ok()) return {};
    return folder;
}

// $XDG_DATA_HOME when absolute (the rules ignore a relative one), else ~/.local/share.
QString dataHome()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(fromEnvironment)) return QDir::cleanPath(fromEnvironment);
    const QString home = QDir::homePath();
    if (!QDir::isAbsolutePath(home)) return {};
    return QDir::cleanPath(home + QString::fromUtf8("/.local/share"));
}

// The home trash, when it is (or would be made) on the file system `device`; *applies: whether
// it is, so that the file has no other trash, usable or not.
TrashFolder homeTrashFor(dev_t device, bool* applies)
{
    *applies = false;
    const QString data = dataHome();
    if (data.isEmpty()) return {};
    // The device it would be on: that of the nearest folder there is.
    QString existing = data + QString::fromUtf8("/Trash");
    struct stat st{};
    while (::stat(QFile::encodeName(existing).constData(), &st) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || existing == QString::fromUtf8("/")) return {};
        existing = QFileInfo(existing).absolutePath();
    }
    if (st.st_dev != device) return {};
    *applies = true;
    // The data folder is made as the base directory rules want it, the user's alone.
    QString made;
    for (const QString& part : data.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        made += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(made).constData(), 0700) != 0 && errno != EEXIST) return {};
    }
    const Descriptor base(::open(QFile::encodeName(data).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return trashIn(ownFolder(base.fd, "Trash"));
}

// The trash at the top of the file system that holds folder (on `device`); *top: that top.
TrashFolder topTrashFor(const QString& folder, dev_t device, QString* top)
{
    QString at = QDir::cleanPath(folder);
    for (;;) {
        const QString parent = QFileInfo(at).absolutePath();
        struct stat st{};
        if (parent == at || ::stat(QFile::encodeName(parent).constData(), &st) != 0 || st.st_dev != device) break;
        at = parent;
    }
    *top = at;
    const Descriptor topFd(::open(QFile::encodeName(at).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.ok()) return {};
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::getuid()));
    // A shared .Trash is used only when it is a real folder with the sticky bit, so that no user
    // can take away another's trash.
    struct stat shared{};
    if (::fstatat(topFd.fd, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0) {
        Descriptor sharedFd(::openat(topFd.fd, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        TrashFolder trash = trashIn(ownFolder(sharedFd.fd, uid));
        if (trash.files.ok()) return trash;
    }
    return trashIn(ownFolder(topFd.fd, ".Trash-" + uid));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Its record in info/ first, then the move; a name taken in the trash gets a number, as a new
// recording's does.
bool intoTrash(const TrashFolder& trash, int from, const QFileInfo& file, const QByteArray& origin)
{
    const QByteArray source = QFile::encodeName(file.fileName());
    const QByteArray record = "[Trash Info]\nPath=" + origin.toPercentEncoding("/") + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString(QString::fromUtf8("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + "\n";
    const QString suffix = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    const QString stem = file.fileName().chopped(suffix.size());
    for (int n = 1; n < 10000; ++n) {
        const QByteArray name = QFile::encodeName(n == 1 ? file.fileName() : stem + QString::fromUtf8(" (%1)").arg(n) + suffix);
        const QByteArray infoName = name + ".trashinfo";
        const Descriptor info(::openat(trash.info.fd, infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info.ok()) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (!writeAll(info.fd, record) || ::fsync(info.fd) != 0) {
            ::unlinkat(trash.info.fd, infoName.constData(), 0);
            return false;
        }
        if (::renameat2(from, source.constData(), trash.files.fd, name.constData(), RENAME_NOREPLACE) == 0) return true;
        const int why = errno;
        ::unlinkat(trash.info.fd, infoName.constData(), 0);
        if (why != EEXIST) return false;
    }
    return false;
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
    struct stat st{};
    const QFileInfo file(path);
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        return DeleteResult::Failed;
    const Descriptor from(::open(QFile::encodeName(file.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from.ok() || ::fstat(from.fd, &st) != 0) return DeleteResult::Failed;

    const QString absolute = file.absoluteFilePath();
    bool home = false;
    TrashFolder trash = homeTrashFor(st.st_dev, &home);
    QByteArray origin = QFile::encodeName(absolute);
    if (!home) {
        QString top;
        trash = topTrashFor(file.absolutePath(), st.st_dev, &top);
        // Told from the top of the file system, so the trash stays right wherever it is mounted.
        origin = QFile::encodeName(QDir(top).relativeFilePath(absolute));
    }
    if (!trash.files.ok() || !trash.info.ok()) return DeleteResult::NoTrash;
    return intoTrash(trash, from.fd, file, origin) ? DeleteResult::Trashed : DeleteResult::NoTrash;
}

}  // namespace pavona::record
