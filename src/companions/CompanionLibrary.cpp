/*
 * Owns one dlopen handle and the file name it came from. open() has loadFile check the names and
 * map the file, then wraps the handle; symbol() looks exports up through it, and close() lets the
 * module release itself before unmapping. Moving transfers the handle, so one object closes it.
 */
#include "companions/CompanionLibrary.h"

#include "companions/CompanionLog.h"

#include <pavona/companion_abi.h>

#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <utility>

namespace pavona {

namespace {

// Rejects a slash, which could lead out of the folder, and an embedded null, which would cut the
// path short when dlopen reads it as a C string.
[[nodiscard]] bool isBareFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

[[nodiscard]] QString lastDlError()
{
    // dlerror clears its message when read, so this must be called once per failure, right after
    // it.
    const char* text = dlerror();
    return text != nullptr ? QString::fromLocal8Bit(text) : QString();
}

}  // namespace

CompanionLibrary::~CompanionLibrary()
{
    close();
}

CompanionLibrary::CompanionLibrary(CompanionLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), fileName_(std::move(other.fileName_))
{
    // A moved-from QString is not promised to be empty, so it is cleared to match the null handle.
    other.fileName_.clear();
}

CompanionLibrary& CompanionLibrary::operator=(CompanionLibrary&& other) noexcept
{
    if (this != &other) {
        // The module held so far is released first, or its handle would be lost.
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        fileName_ = std::move(other.fileName_);
        other.fileName_.clear();
    }
    return *this;
}

void* CompanionLibrary::loadFile(const QString& folder, const QString& fileName, QString* why)
{
    if (!isBareFileName(fileName)) {
        *why = QStringLiteral("refusing module name \"%1\" (not a bare file name)").arg(fileName);
        return nullptr;
    }
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        // A relative folder would be resolved against the current directory, which is not ours.
        *why = QStringLiteral("refusing module folder \"%1\" (not absolute)").arg(folder);
        return nullptr;
    }
    const QString path = QDir(folder).filePath(fileName);
    // Resolve everything now, so a module with a missing dependency fails here and not in the
    // middle of a call; keep its symbols to itself, since the four modules export the same names.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // *why is written only on failure; on success it keeps what the caller had in it.
    if (handle == nullptr) *why = QStringLiteral("cannot load %1 : %2").arg(path, lastDlError());
    return handle;
}

CompanionLibrary CompanionLibrary::open(const QString& folder, const QString& fileName)
{
    QString why;
    void* handle = loadFile(folder, fileName, &why);
    if (handle == nullptr) {
        qCDebug(lcCompanions).noquote() << why;
        return {};
    }
    qCDebug(lcCompanions).noquote() << "loaded" << QDir(folder).filePath(fileName);
    return CompanionLibrary(handle, fileName);
}

void* CompanionLibrary::symbol(const char* name) const
{
    // A null handle is RTLD_DEFAULT to glibc's dlsym, which would search the whole program's
    // symbols instead of failing.
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return dlsym(handle_, name);
}

void CompanionLibrary::close()
{
    if (handle_ == nullptr) return;
    if (auto* release = function<PavonaReleaseModuleFn>(PAVONA_EXPORT_RELEASE_MODULE)) release();
    if (dlclose(handle_) != 0) {
        qCDebug(lcCompanions).noquote() << "cannot unload" << fileName_ << ":" << lastDlError();
    } else {
        qCDebug(lcCompanions).noquote() << "unloaded" << fileName_;
    }
    // Cleared even when dlclose failed, so a second close() does not release the module again.
    handle_ = nullptr;
    fileName_.clear();
}

}  // namespace pavona
