/*
 * Unpacks an archive over a folder in such a way that a failure leaves the old files in use. All
 * entries are first checked into a plan; then each file is written under a temporary name beside
 * its target; only when the whole plan is staged are the temporaries renamed into place, and a
 * failing rename puts back those before it. Leaving early at any step relies on the Extraction
 * destructor to remove temporaries and newly created folders. The zip functions are called through
 * a table loaded from a module, which therefore has to stay loaded while an archive is open.
 */
#include "update/UnzipPackage.h"

#include "update/Logging.h"
#include "core/ProgramModule.h"

#include "update/ZipLibrary.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pavona {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewFolderMode = 0755;
constexpr std::size_t kTemporarySuffixLength = 6;

// Deleter that closes an archive without writing anything back to it. It carries the table because
// the zip functions are reachable only through that pointer.
struct ZipDiscard {
    const ZipTable* lib;
    void operator()(zip_t* archive) const { lib->zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    const ZipTable* lib;
    void operator()(zip_file_t* file) const { (void)lib->zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

// Owns one file descriptor and closes it on destruction; -1 stands for none. It can be moved but
// not copied, so that a descriptor has one owner and is not closed twice.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        // Without this test a self-move would close the descriptor it should keep.
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it; from then on closing is the caller's duty.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// One entry that passed the checks. The system and attributes are carried along so that stage()
// can work out the file's permissions later.
struct PlannedEntry {
    zip_uint64_t index = 0;
    std::string name;                // as in the archive, for the log
    std::filesystem::path relative;  // without empty and "." components
    bool folder = false;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
};

// One file on its way into place. Written means the content is only in the temporary; Placed, that
// it took a free name; Replaced, that the previous file waits under old; PutBack, that the
// placement was rolled back. putBack() and the destructor decide by this state what to rename or
// delete.
struct PendingFile {
    enum class State { Written, Placed, Replaced, PutBack };
    int folder = -1;  // descriptor of the target's folder, owned by the extraction
    std::string temporary;
    std::string leaf;
    std::string shown;  // the target's path, for the log
    State state = State::Written;
    std::string old;  // where the replaced file waits until all are in place
};

[[nodiscard]] bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
[[nodiscard]] bool isAsciiAlnum(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9'); }

// Splits the name at '/' and rejoins the parts that count: "./bin//tool" becomes "bin/tool", and
// "./" becomes the empty path. A ".." would be kept as it is, so the name must have passed
// entryNameProblem() before.
[[nodiscard]] std::filesystem::path relativePathOf(std::string_view name)
{
    std::filesystem::path relative;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        const std::string_view component = name.substr(start, slash - start);
        if (!component.empty() && component != ".") relative /= std::string(component);
        // For the last component slash equals name.size(), so start ends one past it and the loop
        // stops.
        start = slash + 1;
    }
    return relative;
}

// write() may take fewer bytes than offered or be interrupted by a signal, so this goes on from
// where it stopped. On failure errno still holds the reason for the caller's message.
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

// Prefix plus six random letters or digits. isUpdateTemporaryName() recognises exactly this form,
// so the two must change together.
[[nodiscard]] std::string temporaryName()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    // The bound is inclusive and sizeof counts the terminating NUL: 62 characters give a sizeof of
    // 63, so the highest index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name(kUpdateTemporaryPrefix);
    for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) name += kLetters[pick(generator)];
    return name;
}

// A new empty file of a fresh temporary name in folder; -1 with errno set when none can be made.
[[nodiscard]] int createTemporary(int folder, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName();
        // O_EXCL makes a name that is already taken fail with EEXIST, and only then is another one
        // drawn. The file stays private to its owner with 0600 until copyEntry() sets the final
        // mode.
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes the archive's files beside their targets and puts them into place at the end; whatever
// is left unfinished is removed again. Every folder is reached from the one above it by its
// descriptor, never by a path, so a link standing in the folder cannot redirect a write.
class Extraction {
public:
    // Takes over root, which becomes the entry "" in folders_ and the start of each folder walk.
    // The table and the archive are only borrowed and must outlive this object.
    Extraction(const ZipTable& lib, zip_t* archive, UniqueFd root, std::string folderShown, std::string archivePath, std::stop_token stop)
        : lib_(lib), archive_(archive), folderShown_(std::move(folderShown)), archivePath_(std::move(archivePath)),
          stop_(std::move(stop))
    {
        folders_.emplace(std::string(), std::move(root));
    }
    Extraction(const Extraction&) = delete;
    Extraction& operator=(const Extraction&) = delete;
    ~Extraction()
    {
        // After a failure this removes the temporaries that never went into place; after a
        // successful commit it removes the old files that were replaced. Placed and PutBack files
        // are left alone.
        for (const PendingFile& file : pending_) {
            if (file.state == PendingFile::State::Written) (void)::unlinkat(file.folder, file.temporary.c_str(), 0);
            if (file.state == PendingFile::State::Replaced) (void)::unlinkat(file.folder, file.old.c_str(), 0);
        }
        // Newest first, so that a nested folder goes before the one around it: "lib/a" before
        // "lib".
        if (!placed_)
            for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
                // The parent is always in folders_, because folderFd() had to reach it before it
                // could create this folder.
                const std::filesystem::path relative(*folder);
                // Only removes a folder that is still empty.
                (void)::unlinkat(folders_.at(relative.parent_path().string()).get(),
                                 relative.filename().c_str(), AT_REMOVEDIR);
            }
    }

    // Prepares one entry and leaves any existing target untouched. A folder entry is opened or
    // created at once; a file is written in full to a temporary in the target's own folder, so
    // that commit() needs only a rename within that folder. Unpacked means here that the entry is
    // ready, not that it is in place.
    [[nodiscard]] UnzipResult stage(const PlannedEntry& entry)
    {
        if (entry.folder) return folderFd(entry.relative) >= 0 ? UnzipResult::Unpacked : UnzipResult::WriteFailed;
        const std::string parent = entry.relative.parent_path().string();
        const int folder = folderFd(entry.relative.parent_path());
        if (folder < 0) return UnzipResult::WriteFailed;
        const std::string leaf = entry.relative.filename().string();
        const std::string shown = shownPath(entry.relative.string());

        struct stat existing {};
        // A link at the target is examined itself, not followed; place() later replaces the link
        // and leaves the file it points to alone.
        const bool exists = ::fstatat(folder, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISDIR(existing.st_mode)) {
            qCWarning(lcUpdate, "%s: a folder stands where the file %s goes", archivePath_.c_str(), shown.c_str());
            return UnzipResult::WriteFailed;
        }
        if (!mayWriteInto(folder, parent)) return UnzipResult::WriteFailed;

        std::string temporary;
        UniqueFd fd(createTemporary(folder, temporary));
        if (!fd.valid()) {
            qCWarning(lcUpdate, "%s: cannot write into %s: %s", archivePath_.c_str(), shownPath(parent).c_str(),
                      std::strerror(errno));
            return UnzipResult::WriteFailed;
        }
        // Registered before any content is written, so that the destructor finds the temporary
        // whichever step below fails.
        pending_.push_back({folder, temporary, leaf, shown, PendingFile::State::Written, {}});

        // Only a regular file passes on its permissions; the mode bits of a link say nothing
        // useful about a program file.
        const std::optional<mode_t> oldMode =
            exists && S_ISREG(existing.st_mode) ? std::optional<mode_t>(existing.st_mode) : std::nullopt;
        const UnzipResult result = copyEntry(entry, fd.get(), shown, programFileMode(entry.opsys, entry.attributes, oldMode));
        // close() can report a write error that was delayed until now, so its result counts.
        // release() comes first, so that UniqueFd does not close the same number a second time.
        if (::close(fd.release()) != 0 && result == UnzipResult::Unpacked) {
            qCWarning(lcUpdate, "%s: cannot write %s: %s", archivePath_.c_str(), shown.c_str(), std::strerror(errno));
            return UnzipResult::WriteFailed;
        }
        // Catches a stop that copyEntry() did not see, as with an empty entry, which leaves the
        // read loop before its check.
        if (result == UnzipResult::Unpacked && stop_.stop_requested()) return UnzipResult::Stopped;
        return result;
    }

    // All files into place, or none: a file that cannot go into place puts back those before it.
    [[nodiscard]] UnzipResult commit()
    {
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            // The failing file keeps the state Written and is cleaned up by the destructor. If the
            // third of three files fails, i is 2 and putBack(2) undoes the second and then the
            // first.
            if (!place(pending_[i])) {
                putBack(i);
                return UnzipResult::WriteFailed;
            }
        }
        // From here on the destructor keeps the created folders.
        placed_ = true;
        // The renames are durable once the folders are synced; the files themselves already are.
        for (const auto& [relative, fd] : folders_) (void)::fsync(fd.get());
        return UnzipResult::Unpacked;
    }

private:
    [[nodiscard]] std::string shownPath(const std::string& relative) const
    {
        return relative.empty() ? folderShown_ : folderShown_ + "/" + relative;
    }

    // Tests the opened folder itself through its descriptor. A folder that cannot be examined
    // counts as not writable.
    [[nodiscard]] bool mayWriteInto(int folder, const std::string& relative) const
    {
        struct stat info {};
        if (::fstat(folder, &info) != 0) return false;
        if (const auto problem = writeProtectionProblem(info.st_mode)) {
            qCWarning(lcUpdate, "%s: not written into %s: %s", archivePath_.c_str(), shownPath(relative).c_str(),
                      problem->c_str());
            return false;
        }
        return true;
    }

    // The descriptor of folder/relative, creating what is missing; -1 (and the reason logged) when
    // a component is a link, is not a folder or cannot be made.
    [[nodiscard]] int folderFd(const std::filesystem::path& relative)
    {
        // key is the path walked so far and current its descriptor. For "lib/plugins" the loop
        // looks up "lib" and then "lib/plugins", opening only what folders_ does not know yet; an
        // empty path returns the root. The descriptors stay open as long as the extraction lives,
        // because pending files refer to them by number.
        std::string key;
        int current = folders_.at(key).get();
        for (const std::filesystem::path& component : relative) {
            const std::string next = key.empty() ? component.string() : key + "/" + component.string();
            if (const auto known = folders_.find(next); known != folders_.end()) {
                current = known->second.get();
                key = next;
                continue;
            }
            constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            // With these flags the open fails for a link as well as for anything that is not a
            // folder.
            UniqueFd fd(::openat(current, component.c_str(), kFlags));
            if (!fd.valid() && errno == ENOENT) {
                // key still names the parent here, which is the folder about to be written to.
                if (!mayWriteInto(current, key)) return -1;
                if (::mkdirat(current, component.c_str(), kNewFolderMode) != 0) {
                    qCWarning(lcUpdate, "%s: cannot create %s: %s", archivePath_.c_str(), shownPath(next).c_str(),
                              std::strerror(errno));
                    return -1;
                }
                // Noted before the folder is opened, so that it is removed again even if the open
                // fails.
                createdFolders_.push_back(next);
                fd = UniqueFd(::openat(current, component.c_str(), kFlags));
            }
            if (!fd.valid()) {
                // Saved because the fstatat below may overwrite errno. That call only helps to
                // choose the message; the walk has failed already.
                const int error = errno;
                struct stat info {};
                const bool known = ::fstatat(current, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
                if (known && S_ISLNK(info.st_mode))
                    qCWarning(lcUpdate, "%s: %s is a symbolic link, not a folder: nothing is written through it",
                              archivePath_.c_str(), shownPath(next).c_str());
                else if (known && !S_ISDIR(info.st_mode))
                    qCWarning(lcUpdate, "%s: %s is in the way of a folder", archivePath_.c_str(), shownPath(next).c_str());
                else
                    qCWarning(lcUpdate, "%s: cannot open %s: %s", archivePath_.c_str(), shownPath(next).c_str(),
                              std::strerror(error));
                return -1;
            }
            current = fd.get();
            folders_.emplace(next, std::move(fd));
            key = next;
        }
        return current;
    }

    // Moves one temporary to its target name and records how to undo it. A free name is simply
    // taken; an existing file is swapped with the temporary in one step, or moved aside first
    // where the file system cannot swap. On failure the state stays Written and errno holds the
    // reason for the message at the end.
    [[nodiscard]] bool place(PendingFile& file)
    {
        const char* temporary = file.temporary.c_str();
        const char* leaf = file.leaf.c_str();
        struct stat existing {};
        if (::fstatat(file.folder, leaf, &existing, AT_SYMLINK_NOFOLLOW) != 0) {
            // RENAME_NOREPLACE refuses to overwrite a file that appeared since the check above.
            // EINVAL means that the file system does not support the flag, and a plain rename is
            // used.
            if (::renameat2(file.folder, temporary, file.folder, leaf, RENAME_NOREPLACE) == 0 ||
                (errno == EINVAL && ::renameat(file.folder, temporary, file.folder, leaf) == 0)) {
                file.state = PendingFile::State::Placed;
                return true;
            }
        } else if (S_ISDIR(existing.st_mode)) {
            // Set by hand, since no call failed here and the message below prints errno.
            errno = EISDIR;
        } else if (::renameat2(file.folder, temporary, file.folder, leaf, RENAME_EXCHANGE) == 0) {
            // The old file now has the temporary name: put back by a rename, removed at the end.
            file.old = file.temporary;
            file.state = PendingFile::State::Replaced;
            return true;
        } else if (errno == EINVAL) {
            // A file system without exchange: move the old file aside first.
            std::string aside;
            // Creating an empty file reserves the name; the rename of the old file then overwrites
            // it.
            UniqueFd reserved(createTemporary(file.folder, aside));
            if (reserved.valid() && ::renameat(file.folder, leaf, file.folder, aside.c_str()) == 0) {
                if (::renameat(file.folder, temporary, file.folder, leaf) == 0) {
                    file.old = aside;
                    file.state = PendingFile::State::Replaced;
                    return true;
                }
                // The old file goes back to its name next, and that rename must not hide why the
                // new one could not be placed.
                const int error = errno;
                (void)::renameat(file.folder, aside.c_str(), file.folder, leaf);
                errno = error;
            } else if (reserved.valid()) {
                const int error = errno;
                (void)::unlinkat(file.folder, aside.c_str(), 0);
                errno = error;
            }
        }
        qCWarning(lcUpdate, "%s: cannot put %s into place: %s", archivePath_.c_str(), file.shown.c_str(),
                  std::strerror(errno));
        return false;
    }

    // Undoes the first count placements, last first.
    void putBack(std::size_t count)
    {
        // The test comes before the decrement, so the unsigned index never wraps: a count of 2
        // visits 1 and then 0, and a count of 0 visits nothing.
        for (std::size_t i = count; i-- > 0;) {
            PendingFile& file = pending_[i];
            bool undone = true;
            // Renaming the old file over the target also removes the new one, so the name is never
            // vacant in between.
            if (file.state == PendingFile::State::Replaced)
                undone = ::renameat(file.folder, file.old.c_str(), file.folder, file.leaf.c_str()) == 0;
            else if (file.state == PendingFile::State::Placed)
                undone = ::unlinkat(file.folder, file.leaf.c_str(), 0) == 0;
            if (!undone)
                // Kept, not removed: the old file is the only copy there is.
                qCWarning(lcUpdate, "%s: cannot put back %s (the old file stays as %s beside it): %s",
                          archivePath_.c_str(), file.shown.c_str(), file.old.c_str(), std::strerror(errno));
            // Set even when undoing failed: the destructor deletes old only in the state Replaced,
            // so this is what preserves the file.
            file.state = PendingFile::State::PutBack;
        }
        qCWarning(lcUpdate, "%s: every file already replaced was put back", archivePath_.c_str());
    }

    // Streams one entry into fd in pieces of 64 KiB, then fixes its mode and syncs it. On failure
    // a partial file stays behind: stage() closes the descriptor and the destructor removes the
    // temporary.
    [[nodiscard]] UnzipResult copyEntry(const PlannedEntry& entry, int fd, const std::string& shown, mode_t mode)
    {
        ZipFile source(lib_.zip_fopen_index(archive_, entry.index, 0), ZipFileClose{&lib_});
        if (!source) {
            qCWarning(lcUpdate, "%s: cannot read entry \"%s\": %s", archivePath_.c_str(), entry.name.c_str(),
                      lib_.zip_strerror(archive_));
            return UnzipResult::Unreadable;
        }
        std::array<char, 64 * 1024> buffer{};
        for (;;) {
            // The checksum is verified when the last byte has been read: a damaged entry fails here.
            const zip_int64_t count = lib_.zip_fread(source.get(), buffer.data(), buffer.size());
            if (count < 0) {
                qCWarning(lcUpdate, "%s: entry \"%s\" is damaged: %s", archivePath_.c_str(), entry.name.c_str(),
                          lib_.zip_file_strerror(source.get()));
                return UnzipResult::Unreadable;
            }
            // An empty entry gets here on its first read and still receives its mode and sync
            // below.
            if (count == 0) break;
            if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(count))) {
                qCWarning(lcUpdate, "%s: cannot write %s: %s", archivePath_.c_str(), shown.c_str(), std::strerror(errno));
                return UnzipResult::WriteFailed;
            }
            // Tested after each piece, so that a stop does not wait for the rest of a large entry.
            if (stop_.stop_requested()) return UnzipResult::Stopped;
        }
        // fchmod is not subject to the umask, unlike a mode given to open. The sync comes before
        // commit() renames anything, so that a file is not put into place while its content may
        // still be missing from the disk.
        if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
            qCWarning(lcUpdate, "%s: cannot write %s: %s", archivePath_.c_str(), shown.c_str(), std::strerror(errno));
            return UnzipResult::WriteFailed;
        }
        return UnzipResult::Unpacked;
    }

    const ZipTable& lib_;
    zip_t* archive_;
    std::string folderShown_;
    std::string archivePath_;
    std::stop_token stop_;
    std::map<std::string, UniqueFd> folders_;  // by path relative to the folder; "" is the folder
    std::vector<std::string> createdFolders_;
    std::vector<PendingFile> pending_;
    bool placed_ = false;
};

// Every entry, checked; nullopt (and the reason logged) when one of them is refused.
[[nodiscard]] std::optional<std::vector<PlannedEntry>> planEntries(const ZipTable& lib, zip_t* archive, const std::string& archivePath,
                                                                   UnzipResult& failure)
{
    // A negative count is an error; an archive without entries gives 0 and an empty plan.
    const zip_int64_t count = lib.zip_get_num_entries(archive, 0);
    if (count < 0) {
        failure = UnzipResult::Unreadable;
        return std::nullopt;
    }
    std::vector<PlannedEntry> plan;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* rawName = lib.zip_get_name(archive, index, 0);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (rawName == nullptr || lib.zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) {
            qCWarning(lcUpdate, "%s: cannot read entry %llu: %s", archivePath.c_str(),
                      static_cast<unsigned long long>(index), lib.zip_strerror(archive));
            failure = UnzipResult::Unreadable;
            return std::nullopt;
        }
        const std::string name(rawName);
        std::optional<std::string> problem = entryNameProblem(name);
        // The type is examined only when the name passed, so the log gives the first problem
        // found.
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
        // On Unix the file mode is in the upper 16 bits of the attributes: 0x81ED0000 gives
        // 0x81ED, octal 100755, a regular file with permissions 0755. Entries from other systems
        // get 0, and then only a trailing slash marks a folder.
        const mode_t mode = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        // back() needs a non-empty name, which entryNameProblem() has ensured.
        entry.folder = name.back() == '/' || S_ISDIR(mode);
        entry.opsys = opsys;
        entry.attributes = attributes;
        // "./" and the like name the folder itself.
        if (entry.relative.empty()) continue;
        plan.push_back(std::move(entry));
    }
    return plan;
}

}  // namespace

// Gives the reason for refusing a name, or nullopt when it may be joined to the target folder. It
// works on the text alone and does not look at the disk.
std::optional<std::string> entryNameProblem(std::string_view name)
{
    if (name.empty()) return std::string("empty name");
    if (name.front() == '/') return std::string("absolute path");
    // relativePathOf() splits only at '/', so a backslash would end up inside a file name.
    if (name.find('\\') != std::string_view::npos) return std::string("backslash in the name");
    // This refuses "C:/x" and also a plain name such as "a:b", as both have a colon after a
    // leading letter.
    if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') return std::string("drive letter");
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        // Only a whole component counts: "lib/../x" is refused, while "a..b" passes.
        if (name.substr(start, slash - start) == "..") return std::string("\"..\" in the path");
        start = slash + 1;
    }
    return std::nullopt;
}

std::optional<std::string> entryTypeProblem(std::uint8_t opsys, std::uint32_t attributes)
{
    // For entries of other systems the upper attribute bits are not read as a Unix mode, so there
    // is no type to check.
    if (opsys != ZIP_OPSYS_UNIX) return std::nullopt;
    const auto type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
    // Type 0 means that the archive recorded permissions at most; such an entry is treated as a
    // file unless its name ends in a slash.
    if (type == 0 || type == S_IFREG || type == S_IFDIR) return std::nullopt;
    if (type == S_IFLNK) return std::string("symbolic link");
    return std::string("device file, pipe or socket");
}

// Takes the permissions from the archive, else from the file being replaced, else 0644, and then
// removes write access for group and others. An archived 0775 becomes 0755; without an archived
// mode, a file that had 0700 keeps it. The mask 0777 also drops the set-user-ID, set-group-ID and
// sticky bits.
mode_t programFileMode(std::uint8_t opsys, std::uint32_t attributes, std::optional<mode_t> existingMode)
{
    mode_t permissions = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) & 0777 : 0;
    if (permissions == 0) permissions = existingMode ? *existingMode & 0777 : kNewFileMode;
    return permissions & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
}

// Looks at the mode bits alone: 0555 is a problem and 0755 is not, whoever owns the folder or runs
// the program.
std::optional<std::string> writeProtectionProblem(mode_t folderMode)
{
    // The settings files follow the same rule: a write bit taken away is meant, even for root.
    if ((folderMode & 0222) == 0) return std::string("it is write-protected (no write permission for anyone)");
    return std::nullopt;
}

bool isUpdateTemporaryName(std::string_view name)
{
    // The exact length is tested first, which keeps both substr calls in range.
    if (name.size() != kUpdateTemporaryPrefix.size() + kTemporarySuffixLength) return false;
    if (name.substr(0, kUpdateTemporaryPrefix.size()) != kUpdateTemporaryPrefix) return false;
    const std::string_view suffix = name.substr(kUpdateTemporaryPrefix.size());
    for (const char c : suffix)
        if (!isAsciiAlnum(c)) return false;
    return true;
}

namespace {

// Opens the folder and the archive, plans, stages and commits, in that order. The first step that
// fails decides the result.
UnzipResult unzipWith(const ZipTable& lib, const std::filesystem::path& folder, std::string_view archiveFileName,
                      std::stop_token stop)
{
    const std::string archivePath = (folder / archiveFileName).string();
    // This descriptor is the base for opening the archive and later for all writing, so both work
    // on the same folder even if its path is renamed meanwhile.
    UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        qCWarning(lcUpdate, "cannot open the program folder %s: %s", folder.c_str(), std::strerror(errno));
        return UnzipResult::WriteFailed;
    }
    // Non-blocking and without following a link, so that a FIFO or a device in the archive's
    // place is seen for what it is instead of holding the worker.
    const std::string archiveName(archiveFileName);
    UniqueFd archiveFd(::openat(root.get(), archiveName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!archiveFd.valid() || ::fstat(archiveFd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        qCWarning(lcUpdate, "%s is not a regular file that can be read: %s", archivePath.c_str(),
                  archiveFd.valid() ? "not a regular file" : std::strerror(errno));
        return UnzipResult::Unreadable;
    }
    int error = 0;
    // ZIP_CHECKCONS asks for stricter consistency checks on opening. If opening fails, the
    // descriptor still belongs to archiveFd, so it may be released only after the test below.
    ZipArchive archive(lib.zip_fdopen(archiveFd.get(), ZIP_CHECKCONS, &error), ZipDiscard{&lib});
    if (!archive) {
        zip_error_t reason;
        lib.zip_error_init_with_code(&reason, error);
        qCWarning(lcUpdate, "%s is not a readable archive: %s", archivePath.c_str(), lib.zip_error_strerror(&reason));
        // Frees what the error holds, including the text just logged, so it must come after the
        // message.
        lib.zip_error_fini(&reason);
        return UnzipResult::Unreadable;
    }
    (void)archiveFd.release();  // the archive owns it now

    UnzipResult failure = UnzipResult::Unreadable;
    const std::optional<std::vector<PlannedEntry>> plan = planEntries(lib, archive.get(), archivePath, failure);
    if (!plan) return failure;

    // Owns the folder descriptor from now on. When a stage below fails, the return runs its
    // destructor, which clears away whatever was staged before.
    Extraction extraction(lib, archive.get(), std::move(root), folder.string(), archivePath, std::move(stop));
    for (const PlannedEntry& entry : *plan)
        if (const UnzipResult staged = extraction.stage(entry); staged != UnzipResult::Unpacked) return staged;
    // With an empty plan there is nothing to place, and the result is still Unpacked.
    return extraction.commit();
}

UnzipResult unzipWithout(const std::string& why, const std::filesystem::path& folder, std::string_view archiveFileName)
{
    qCWarning(lcUpdate, "%s cannot be read: the archive library cannot be loaded: %s",
              (folder / archiveFileName).c_str(), why.c_str());
    return UnzipResult::Unreadable;
}

}  // namespace

UnzipResult UnzipPackage(const std::filesystem::path& folder, std::string_view archiveFileName, std::stop_token stop)
{
    std::string why;
    const ZipTable* lib = zipLibrary(&why);
    if (lib == nullptr) return unzipWithout(why, folder, archiveFileName);
    return unzipWith(*lib, folder, archiveFileName, std::move(stop));
}

// Differs from the other overload only in taking the zip library from the given module path.
UnzipResult UnzipPackage(const std::filesystem::path& folder, std::string_view archiveFileName, std::stop_token stop,
                         const std::string& zipModulePath)
{
    std::string why;
    const ZipTable* lib = loadModuleTable<ZipTable>(zipModulePath, kZipEntry, &why);
    if (lib == nullptr) return unzipWithout(why, folder, archiveFileName);
    return unzipWith(*lib, folder, archiveFileName, std::move(stop));
}

const char* toString(UnzipResult result)
{
    switch (result) {
    case UnzipResult::Unpacked: return "unpacked";
    case UnzipResult::Unreadable: return "archive unreadable or damaged";
    case UnzipResult::UnsafeEntry: return "archive refused";
    case UnzipResult::WriteFailed: return "write failed";
    case UnzipResult::Stopped: return "stopped";
    }
    // Outside the switch, which has no default, so that compilers with switch warnings enabled can
    // point out an enumerator without a case.
    return "?";
}

}  // namespace pavona
