/*
 * Chooses the private runtime folder from the environment and checks that it is a real folder of
 * this user. placeOf makes the choice for both entry points, so a client and the running copy look
 * in the same place when given the same environment. prepareRuntimeFolder creates the folder and
 * tightens its mode, while findRuntimeFolder only inspects it and reports a state.
 */
#include "runtime/RuntimeFolder.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace pavona {

namespace {

// Where the folder is, and the cache folder that must exist first when it lives there.
struct FolderPlace {
    QString path;
    QString cacheBase;  // empty under $XDG_RUNTIME_DIR
};

std::optional<FolderPlace> placeOf(const EnvironmentLookup& env, QString* error)
{
    const auto runtimeDir = env("XDG_RUNTIME_DIR");
    const QString runtimeBase = runtimeDir ? QString::fromStdString(*runtimeDir) : QString();
    // An empty or relative value counts as unset and leads to the cache folder.
    if (!runtimeBase.isEmpty() && QDir::isAbsolutePath(runtimeBase))
        return FolderPlace{QDir::cleanPath(runtimeBase) + QStringLiteral("/pavona"), QString()};
    // Not /tmp: another user could create the name there first and keep the program from
    // ever starting. The user's own cache folder is out of everyone else's reach.
    const std::optional<QString> cacheBase = userCacheFolder(env);
    if (!cacheBase) {
        if (error)
            *error =
                QStringLiteral("no private runtime folder: neither $XDG_RUNTIME_DIR, $XDG_CACHE_HOME nor $HOME is set");
        return std::nullopt;
    }
    // Returning the cache folder as well tells prepareRuntimeFolder to create it first.
    return FolderPlace{*cacheBase + QStringLiteral("/pavona-runtime"), *cacheBase};
}

}  // namespace

std::optional<QString> userCacheFolder(const EnvironmentLookup& env)
{
    const auto cacheDir = env("XDG_CACHE_HOME");
    const QString cacheBase = cacheDir ? QString::fromStdString(*cacheDir) : QString();
    if (!cacheBase.isEmpty() && QDir::isAbsolutePath(cacheBase)) return QDir::cleanPath(cacheBase);
    const auto home = env("HOME");
    const QString homeDir = home ? QString::fromStdString(*home) : QString();
    if (homeDir.isEmpty() || !QDir::isAbsolutePath(homeDir)) return std::nullopt;
    return QDir::cleanPath(homeDir) + QStringLiteral("/.cache");
}

FoundRuntimeFolder findRuntimeFolder(const EnvironmentLookup& env)
{
    // The state starts as Missing, so the early return after ENOENT or ENOTDIR needs no
    // assignment.
    FoundRuntimeFolder found;
    const auto place = placeOf(env, &found.error);
    if (!place) {
        found.state = FoundRuntimeFolder::State::Refused;
        return found;
    }
    found.path = place->path;
    struct stat st {};
    // lstat does not follow a link, so a symbolic link under this name is refused as not a folder,
    // even if it points to one.
    if (::lstat(QFile::encodeName(found.path).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return found;
        found.error =
            QStringLiteral("cannot inspect %1: %2").arg(found.path, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!S_ISDIR(st.st_mode)) {
        found.error = QStringLiteral("%1 is not a folder").arg(found.path);
    } else if (st.st_uid != getuid()) {
        found.error = QStringLiteral("%1 belongs to another user").arg(found.path);
    } else if ((st.st_mode & 077) != 0) {
        // Any group or other bit refuses the folder: 0755 & 077 leaves 055, while 0700 leaves 0.
        found.error = QStringLiteral("%1 is open to other users").arg(found.path);
    } else {
        found.state = FoundRuntimeFolder::State::Usable;
        return found;
    }
    // Reached by the failed checks alone, each with its reason already in error.
    found.state = FoundRuntimeFolder::State::Refused;
    return found;
}

std::optional<QString> prepareRuntimeFolder(const EnvironmentLookup& env, QString* error)
{
    const auto place = placeOf(env, error);
    if (!place) return std::nullopt;
    const QString& path = place->path;
    // mkdir below creates just the last level of the path, so the cache folder has to be there
    // before it.
    if (!place->cacheBase.isEmpty() && !ensureSettingsFolder(QFile::encodeName(place->cacheBase).toStdString())) {
        if (error) *error = QStringLiteral("cannot create %1").arg(place->cacheBase);
        return std::nullopt;
    }

    const QByteArray native = QFile::encodeName(path);
    // An existing name is no failure here, but it may be a file, a link or another user's folder,
    // so the checks below run in either case.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (error)
            *error = QStringLiteral("cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error) *error = QStringLiteral("%1 is not a folder").arg(path);
        return std::nullopt;
    }
    if (st.st_uid != getuid()) {
        if (error) *error = QStringLiteral("%1 belongs to another user").arg(path);
        return std::nullopt;
    }
    // Unlike findRuntimeFolder, this closes a folder that is too open and refuses only if that
    // fails. chmod follows links, so it must come after the folder and owner checks.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        if (error) *error = QStringLiteral("%1 is open to other users and cannot be closed").arg(path);
        return std::nullopt;
    }
    return path;
}

QString controlSocketPath(const QString& runtimeFolder)
{
    return runtimeFolder + QStringLiteral("/control.sock");
}

}  // namespace pavona
