#include "settings/AtomicFile.h"

#include "settings/Logging.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pavona {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // close() reports late write errors of some file systems; they count as a failed write.
    [[nodiscard]] bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

[[nodiscard]] bool writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

[[nodiscard]] std::filesystem::path resolveLink(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) return path;
    std::filesystem::path target = std::filesystem::canonical(path, ec);
    return ec ? path : target;
}

void logFailure(const char* what, const std::filesystem::path& path, int error)
{
    qCDebug(lcSettings, "%s %s: %s", what, path.c_str(), std::strerror(error));
}

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    // Non-blocking, so that a FIFO or a device node put in a file's place cannot hold the UI
    // thread in open(); only a regular file is then read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        qCDebug(lcSettings, "not a regular file, not read: %s", path.c_str());
        return std::nullopt;
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            logFailure("cannot read", path, errno);
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

bool replaceFileAtomically(const std::filesystem::path& path, std::string_view content)
{
    const std::filesystem::path target = resolveLink(path);
    mode_t mode = kNewFileMode;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            qCDebug(lcSettings, "not a regular file, left alone: %s", target.c_str());
            return false;
        }
        // The rename would pass the file's own protection: a file the user made read-only stays
        // as it is, even for root, as a write into it would fail.
        if ((info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
            qCDebug(lcSettings, "write-protected, left alone: %s", target.c_str());
            return false;
        }
        mode = info.st_mode & 07777;
    }

    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) {
        logFailure("cannot create a temporary file for", target, errno);
        return false;
    }
    const bool written = writeAll(fd.get(), content) && ::fchmod(fd.get(), mode) == 0 &&
                         ::fsync(fd.get()) == 0;
    const int writeError = errno;
    if (!fd.close() || !written) {
        logFailure("cannot write", temporary, written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        logFailure("cannot replace", target, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is durable only once the folder is synced; the new content is already
    // safe, so a failure here changes nothing for the caller.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) (void)::fsync(dir.get());
    return true;
}

int removeLeftoverTemporaryFiles(const std::filesystem::path& folder, const std::vector<std::string>& fileNames)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return 0;
    int removed = 0;
    for (const std::filesystem::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!isTemporaryNameOf(name, fileNames)) continue;
        struct stat info {};
        // Only plain files of our own: never a folder, a link or another user's file.
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (::unlink(entry.path().c_str()) == 0) {
            ++removed;
            qCDebug(lcSettings, "removed a leftover temporary file: %s", entry.path().c_str());
        }
    }
    return removed;
}

bool isTemporaryNameOf(std::string_view name, const std::vector<std::string>& fileNames)
{
    // "." + file name + "." + the six characters mkostemp puts in place of XXXXXX.
    constexpr std::size_t kSuffix = 6;
    for (const std::string& file : fileNames) {
        if (name.size() != file.size() + 2 + kSuffix || name.front() != '.') continue;
        if (name.substr(1, file.size()) != file || name[file.size() + 1] != '.') continue;
        const std::string_view suffix = name.substr(file.size() + 2);
        bool random = true;
        for (const char c : suffix)
            random = random && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
        if (random) return true;
    }
    return false;
}

}  // namespace pavona
