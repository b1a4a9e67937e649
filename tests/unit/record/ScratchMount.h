#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

// Small file systems of a test's own: a size-limited tmpfs mounted on a folder, seen only by this
// process and its children. Mounts live in a private mount namespace, so nothing of them reaches
// the machine and the kernel takes them down with the process.
//
// The namespace is entered from a static initialiser, before any thread exists: a mount
// namespace belongs to a thread, and one entered later would stay invisible to threads already
// running (libpulse's, which writes the recordings). Without the right to mount (not root, no
// CAP_SYS_ADMIN) the tests that need a mount skip.
namespace pavona::test {

inline bool& privateMountsReady()
{
    static bool ready = [] {
        if (::unshare(CLONE_NEWNS) != 0) return false;
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return ready;
}

namespace detail {
inline const bool kEnteredAtStart = privateMountsReady();
}

// Mounts a tmpfs of `bytes` on folder; the reason when it cannot.
inline QString mountTmpfs(const QString& folder, qint64 bytes)
{
    if (!privateMountsReady()) return QStringLiteral("no private mount namespace (needs root or CAP_SYS_ADMIN)");
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("pavona-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
        return QStringLiteral("mount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

inline void unmount(const QString& folder)
{
    (void)::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

}  // namespace pavona::test
