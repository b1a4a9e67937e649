#include "update/UnzipPackage.h"

#include "update/Logging.h"

#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pavona {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewFolderMode = 0755;

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* file) const { (void)zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

struct PlannedEntry {
    zip_uint64_t index = 0;
    std::string name;                // as in the archive, for the log
    std::filesystem::path relative;  // without empty and "." components
    bool folder = false;
    mode_t permissions = 0;  // from the archive; 0 when it gives none
};

struct PendingFile {
    std::filesystem::path temporary;
    std::filesystem::path target;
};

[[nodiscard]] bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

[[nodiscard]] std::filesystem::path relativePathOf(std::string_view name)
{
    std::filesystem::path relative;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        const std::string_view component = name.substr(start, slash - start);
        if (!component.empty() && component != ".") relative /= std::string(component);
        start = slash + 1;
    }
    return relative;
}

[[nodiscard]] bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes the archive's files beside their targets and renames them into place at the end;
// whatever is left unfinished is removed again.
class Extraction {
public:
    Extraction(zip_t* archive, std::filesystem::path folder, std::string archivePath)
        : archive_(archive), folder_(std::move(folder)), archivePath_(std::move(archivePath))
    {
    }
    Extraction(const Extraction&) = delete;
    Extraction& operator=(const Extraction&) = delete;
    ~Extraction()
    {
        std::error_code ignored;
        for (const PendingFile& file : pending_) std::filesystem::remove(file.temporary, ignored);
        if (!committed_)
            for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder)
                std::filesystem::remove(*folder, ignored);  // only removes a folder that is still empty
    }

    [[nodiscard]] UnzipResult stage(const PlannedEntry& entry)
    {
        if (entry.folder) return ensureFolder(entry.relative) ? UnzipResult::Unpacked : UnzipResult::WriteFailed;
        if (!ensureFolder(entry.relative.parent_path())) return UnzipResult::WriteFailed;
        return writeTemporary(entry);
    }

    [[nodiscard]] UnzipResult commit()
    {
        committed_ = true;
        while (!pending_.empty()) {
            const PendingFile& file = pending_.front();
            if (::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
                qCWarning(lcUpdate, "%s: cannot put %s into place: %s", archivePath_.c_str(), file.target.c_str(),
                          std::strerror(errno));
                return UnzipResult::WriteFailed;
            }
            pending_.erase(pending_.begin());
        }
        return UnzipResult::Unpacked;
    }

private:
    [[nodiscard]] bool ensureFolder(const std::filesystem::path& relative)
    {
        std::filesystem::path current = folder_;
        for (const std::filesystem::path& component : relative) {
            current /= component;
            struct stat info {};
            if (::stat(current.c_str(), &info) == 0) {
                if (S_ISDIR(info.st_mode)) continue;
                qCWarning(lcUpdate, "%s: %s is in the way of a folder", archivePath_.c_str(), current.c_str());
                return false;
            }
            if (::mkdir(current.c_str(), kNewFolderMode) != 0) {
                qCWarning(lcUpdate, "%s: cannot create %s: %s", archivePath_.c_str(), current.c_str(),
                          std::strerror(errno));
                return false;
            }
            createdFolders_.push_back(current);
        }
        return true;
    }

    [[nodiscard]] mode_t modeFor(const PlannedEntry& entry, const std::filesystem::path& target) const
    {
        if (entry.permissions != 0) return entry.permissions;
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 0777;
        return kNewFileMode;
    }

    [[nodiscard]] UnzipResult writeTemporary(const PlannedEntry& entry)
    {
        const std::filesystem::path target = folder_ / entry.relative;
        std::string temporary = (target.parent_path() / ".pavona-update-XXXXXX").string();
        const int fd = ::mkstemp(temporary.data());
        if (fd < 0) {
            qCWarning(lcUpdate, "%s: cannot write into %s: %s", archivePath_.c_str(), target.parent_path().c_str(),
                      std::strerror(errno));
            return UnzipResult::WriteFailed;
        }
        pending_.push_back({temporary, target});

        const UnzipResult result = copyEntry(entry, fd, target);
        if (::close(fd) != 0 && result == UnzipResult::Unpacked) {
            qCWarning(lcUpdate, "%s: cannot write %s: %s", archivePath_.c_str(), temporary.c_str(), std::strerror(errno));
            return UnzipResult::WriteFailed;
        }
        return result;
    }

    [[nodiscard]] UnzipResult copyEntry(const PlannedEntry& entry, int fd, const std::filesystem::path& target)
    {
        ZipFile source(zip_fopen_index(archive_, entry.index, 0));
        if (!source) {
            qCWarning(lcUpdate, "%s: cannot read entry \"%s\": %s", archivePath_.c_str(), entry.name.c_str(),
                      zip_strerror(archive_));
            return UnzipResult::Unreadable;
        }
        std::array<char, 64 * 1024> buffer{};
        for (;;) {
            // The checksum is verified when the last byte has been read: a damaged entry fails here.
            const zip_int64_t count = zip_fread(source.get(), buffer.data(), buffer.size());
            if (count < 0) {
                qCWarning(lcUpdate, "%s: entry \"%s\" is damaged: %s", archivePath_.c_str(), entry.name.c_str(),
                          zip_file_strerror(source.get()));
                return UnzipResult::Unreadable;
            }
            if (count == 0) break;
            if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(count))) {
                qCWarning(lcUpdate, "%s: cannot write %s: %s", archivePath_.c_str(), target.c_str(), std::strerror(errno));
                return UnzipResult::WriteFailed;
            }
        }
        if (::fchmod(fd, modeFor(entry, target)) != 0 || ::fsync(fd) != 0) {
            qCWarning(lcUpdate, "%s: cannot write %s: %s", archivePath_.c_str(), target.c_str(), std::strerror(errno));
            return UnzipResult::WriteFailed;
        }
        return UnzipResult::Unpacked;
    }

    zip_t* archive_;
    std::filesystem::path folder_;
    std::string archivePath_;
    std::vector<std::filesystem::path> createdFolders_;
    std::vector<PendingFile> pending_;
    bool committed_ = false;
};

// Every entry, checked; nullopt (and the reason logged) when one of them is refused.
[[nodiscard]] std::optional<std::vector<PlannedEntry>> planEntries(zip_t* archive, const std::string& archivePath,
                                                                   UnzipResult& failure)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        failure = UnzipResult::Unreadable;
        return std::nullopt;
    }
    std::vector<PlannedEntry> plan;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* rawName = zip_get_name(archive, index, 0);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (rawName == nullptr || zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) {
            qCWarning(lcUpdate, "%s: cannot read entry %llu: %s", archivePath.c_str(),
                      static_cast<unsigned long long>(index), zip_strerror(archive));
            failure = UnzipResult::Unreadable;
            return std::nullopt;
        }
        const std::string name(rawName);
        std::optional<std::string> problem = entryNameProblem(name);
        if (!problem) problem = entryTypeProblem(opsys, attributes);
        if (problem) {
            qCWarning(lcUpdate, "refused %s, nothing written: entry \"%s\": %s", archivePath.c_str(), name.c_str(),
                      problem->c_str());
            failure = UnzipResult::UnsafeEntry;
            return std::nullopt;
        }
        PlannedEntry entry;
        entry.index = index;
        entry.name = name;
        entry.relative = relativePathOf(name);
        const mode_t mode = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        entry.folder = name.back() == '/' || S_ISDIR(mode);
        entry.permissions = mode & 0777;
        // "./" and the like name the folder itself.
        if (entry.relative.empty()) continue;
        plan.push_back(std::move(entry));
    }
    return plan;
}

}  // namespace

std::optional<std::string> entryNameProblem(std::string_view name)
{
    if (name.empty()) return std::string("empty name");
    if (name.front() == '/') return std::string("absolute path");
    if (name.find('\\') != std::string_view::npos) return std::string("backslash in the name");
    if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') return std::string("drive letter");
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (name.substr(start, slash - start) == "..") return std::string("\"..\" in the path");
        start = slash + 1;
    }
    return std::nullopt;
}

std::optional<std::string> entryTypeProblem(std::uint8_t opsys, std::uint32_t attributes)
{
    if (opsys != ZIP_OPSYS_UNIX) return std::nullopt;
    const auto type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
    if (type == 0 || type == S_IFREG || type == S_IFDIR) return std::nullopt;
    if (type == S_IFLNK) return std::string("symbolic link");
    return std::string("device file, pipe or socket");
}

UnzipResult UnzipPackage(const std::filesystem::path& folder, std::string_view archiveFileName)
{
    const std::string archivePath = (folder / archiveFileName).string();
    int error = 0;
    ZipArchive archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        qCWarning(lcUpdate, "%s is not a readable archive: %s", archivePath.c_str(), zip_error_strerror(&reason));
        zip_error_fini(&reason);
        return UnzipResult::Unreadable;
    }

    UnzipResult failure = UnzipResult::Unreadable;
    const std::optional<std::vector<PlannedEntry>> plan = planEntries(archive.get(), archivePath, failure);
    if (!plan) return failure;

    Extraction extraction(archive.get(), folder, archivePath);
    for (const PlannedEntry& entry : *plan)
        if (const UnzipResult staged = extraction.stage(entry); staged != UnzipResult::Unpacked) return staged;
    return extraction.commit();
}

const char* toString(UnzipResult result)
{
    switch (result) {
    case UnzipResult::Unpacked: return "unpacked";
    case UnzipResult::Unreadable: return "archive unreadable or damaged";
    case UnzipResult::UnsafeEntry: return "archive refused";
    case UnzipResult::WriteFailed: return "write failed";
    }
    return "?";
}

}  // namespace pavona
