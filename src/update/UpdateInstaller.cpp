/*
 * Takes update requests, gives each package name its own worker thread and installs the archive of
 * that name from the program folder. submit() checks the request and the folder at once, so the
 * caller gets a refusal straight away, then starts a worker or joins one under way for the same
 * name. The worker runs InstallUpdate(), which waits for the program to end, unpacks and decides
 * whether the archive goes or stays. mutex_ guards workers_, ended_ and closing_. A finished
 * worker parks its own thread handle in ended_, and a later submit() or the destructor joins it.
 */
#include "update/UpdateInstaller.h"

#include "update/Logging.h"
#include "update/ProcessList.h"
#include "update/UnzipPackage.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pavona {

namespace {

// NotAFile also stands for a path that could not be looked at for a reason other than ENOENT, so
// only Missing means that nothing is there.
enum class ArchiveState { Regular, Missing, NotAFile };

// Fills problem for Missing and NotAFile and leaves it as it was for Regular, so callers read it
// only after another state.
[[nodiscard]] ArchiveState archiveState(const std::filesystem::path& archive, std::string& problem)
{
    struct stat info {};
    // lstat: a link in the archive's place is refused, not followed (to /dev/zero, say).
    if (::lstat(archive.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            problem = "there is no archive " + archive.filename().string() + " in the program folder";
            return ArchiveState::Missing;
        }
        problem = "cannot look at " + archive.string() + ": " + std::strerror(errno);
        return ArchiveState::NotAFile;
    }
    if (S_ISREG(info.st_mode)) return ArchiveState::Regular;
    const char* what = S_ISDIR(info.st_mode)    ? "a folder"
                       : S_ISLNK(info.st_mode)  ? "a symbolic link"
                       : S_ISFIFO(info.st_mode) ? "a FIFO"
                                                : "a device or socket";
    problem = archive.string() + " is " + what + ", not an archive file";
    return ArchiveState::NotAFile;
}

// There is no default case, so a compiler can warn when UnzipResult gains a value. The return
// after the switch catches a value outside the enum and takes WriteFailed, an outcome for which
// InstallUpdate() keeps the archive.
[[nodiscard]] InstallOutcome outcomeOf(UnzipResult result)
{
    switch (result) {
    case UnzipResult::Unpacked: return InstallOutcome::Installed;
    case UnzipResult::Unreadable: return InstallOutcome::ArchiveUnreadable;
    case UnzipResult::UnsafeEntry: return InstallOutcome::ArchiveRefused;
    case UnzipResult::WriteFailed: return InstallOutcome::WriteFailed;
    case UnzipResult::Stopped: return InstallOutcome::Stopped;
    }
    return InstallOutcome::WriteFailed;
}

}  // namespace

const char* toString(InstallOutcome outcome)
{
    switch (outcome) {
    case InstallOutcome::Installed: return "installed";
    case InstallOutcome::NoPackageName: return "no package name";
    case InstallOutcome::RefusedName: return "package name refused";
    case InstallOutcome::NoArchive: return "no archive";
    case InstallOutcome::NotAnArchiveFile: return "not an archive file";
    case InstallOutcome::FolderNotWritable: return "program folder not writable";
    case InstallOutcome::WaitGaveUp: return "gave up waiting for the program to end";
    case InstallOutcome::ArchiveUnreadable: return "archive unreadable";
    case InstallOutcome::ArchiveRefused: return "archive refused";
    case InstallOutcome::WriteFailed: return "write failed";
    case InstallOutcome::Stopped: return "stopped";
    }
    return "?";
}

// Returns nullopt only when a file could be created and the folder's mode carries a write
// permission bit. The probe bears the prefix of the update's temporary files, so one left by a
// crash before the unlink is picked up by removeLeftoverUpdateFiles().
std::optional<std::string> programFolderProblem(const std::filesystem::path& folder)
{
    // Creating a file is the only test that also sees read-only mounts and missing rights.
    std::string probe = (folder / (std::string(kUpdateTemporaryPrefix) + "XXXXXX")).string();
    // mkstemp writes the name it chose over the X's in probe, which is why the unlink below hits
    // the file just made.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return "the program folder " + folder.string() + " is not writable: " + std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    // Root passes the probe whatever the mode says.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return "the program folder " + folder.string() + " cannot be looked at: " + std::strerror(errno);
    if (const auto problem = writeProtectionProblem(info.st_mode))
        return "the program folder " + folder.string() + " is not written: " + *problem;
    return std::nullopt;
}

std::optional<std::string> archiveFileProblem(const std::filesystem::path& folder, const std::string& archiveName)
{
    std::string problem;
    if (archiveState(folder / archiveName, problem) == ArchiveState::Regular) return std::nullopt;
    return problem;
}

// Returns the number of files deleted. Names alone do not tell a leftover from a temporary file
// that an unpacking under way still needs, so this must not run beside an installation in the same
// folder. An error while walking ends the walk, and the count so far is returned.
int removeLeftoverUpdateFiles(const std::filesystem::path& programFolder)
{
    int removed = 0;
    std::error_code error;
    // Folder links are not followed: only what lies inside the program folder is looked at.
    std::filesystem::recursive_directory_iterator it(
        programFolder, std::filesystem::directory_options::skip_permission_denied, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (!isUpdateTemporaryName(path.filename().native())) continue;
        struct stat info {};
        // Only regular files owned by the effective user go. A link, a folder or another user's
        // file stays, even when its name matches.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (::unlink(path.c_str()) == 0) {
            ++removed;
            qCInfo(lcUpdate, "removed a leftover of an unfinished update: %s", path.c_str());
        }
    }
    return removed;
}

// Runs one installation from start to end on the calling thread and blocks for as long as that
// takes. The checks submit() made are made again, because the archive and the folder may have
// changed during the delay or since an earlier pass.
InstallOutcome InstallUpdate(const UpdateRequest& request, const InstallSetup& setup, EventPump& pump,
                             const InstallControl& control)
{
    pump.sleep(kInstallStartDelayMs);
    // The pump's sleep may end early on a stop request, so stop is looked at after each sleep
    // before anything else happens.
    if (control.stop.stop_requested()) return InstallOutcome::Stopped;

    const std::optional<std::string> name = request.packageName();
    if (!name || name->empty()) return InstallOutcome::NoPackageName;
    if (const auto problem = packageNameProblem(*name)) {
        qCWarning(lcUpdate, "install request refused: %s", problem->c_str());
        return InstallOutcome::RefusedName;
    }
    const std::string archiveName = archiveFileName(*name);
    const std::filesystem::path archive = setup.programFolder / archiveName;
    std::string problem;
    switch (archiveState(archive, problem)) {
    case ArchiveState::Regular: break;
    case ArchiveState::Missing:
        qCWarning(lcUpdate, "update %s not installed: %s", name->c_str(), problem.c_str());
        return InstallOutcome::NoArchive;
    case ArchiveState::NotAFile:
        qCWarning(lcUpdate, "update %s not installed: %s", name->c_str(), problem.c_str());
        return InstallOutcome::NotAnArchiveFile;
    }

    if (const auto folderProblem = programFolderProblem(setup.programFolder)) {
        qCWarning(lcUpdate, "update %s not installed, archive kept: %s", archive.c_str(), folderProblem->c_str());
        return InstallOutcome::FolderNotWritable;
    }

    // A list that cannot be read counts as the program still running.
    const std::int64_t waitStart = pump.now();
    // The list is read before the time is checked, so a program that has just ended still gets its
    // update at the limit. With a limit of 10000 ms, the first look at or after 10000 ms that
    // still finds the process gives up; a limit of 0 gives up on the first find. The log line
    // divides down to whole seconds, so 1500 ms shows as 1 s.
    while (FindProcessByName(*name, setup.procRoot) != kNoSuchProcess) {
        if (pump.now() - waitStart >= setup.processWaitLimitMs) {
            qCWarning(lcUpdate, "update %s not installed, archive kept: a program whose path contains \"%s\" "
                                "still runs after %lld s",
                      archive.c_str(), name->c_str(), static_cast<long long>(setup.processWaitLimitMs / 1000));
            return InstallOutcome::WaitGaveUp;
        }
        pump.sleep(kProcessPollMs);
        if (control.stop.stop_requested()) return InstallOutcome::Stopped;
    }

    // Told before the archive is opened: a request that joins earlier is served by this very pass,
    // a later one needs another.
    if (control.unpacking) control.unpacking();
    const InstallOutcome outcome = outcomeOf(UnzipPackage(setup.programFolder, archiveName, control.stop));
    switch (outcome) {
    case InstallOutcome::Installed:
    case InstallOutcome::ArchiveUnreadable:
    case InstallOutcome::ArchiveRefused:
        // Installed, or it never will be: a failed update is not retried. Only the regular file
        // looked at goes, never what may have been put in its place meanwhile.
        if (archiveState(archive, problem) == ArchiveState::Regular && ::unlink(archive.c_str()) != 0)
            qCWarning(lcUpdate, "cannot delete %s: %s", archive.c_str(), std::strerror(errno));
        break;
    // WriteFailed and Stopped come here. Neither speaks against the archive, so it stays for a
    // later request.
    default:
        qCWarning(lcUpdate, "update %s not installed (%s), archive kept", archive.c_str(), toString(outcome));
        break;
    }
    if (outcome == InstallOutcome::Installed) qCInfo(lcUpdate, "update %s installed", archive.c_str());
    return outcome;
}

UpdateInstaller::UpdateInstaller(InstallSetup setup, PumpFactory makePump, FinishedHandler onFinished)
    : setup_(std::move(setup)), makePump_(std::move(makePump)), onFinished_(std::move(onFinished))
{
}

// Every thread is asked to stop before the first is joined, so the workers wind down side by side.
// The joins happen at the end of this body, while the members the workers use still exist.
UpdateInstaller::~UpdateInstaller()
{
    std::vector<std::jthread> threads;
    {
        const std::lock_guard lock(mutex_);
        // From here on workers leave workers_ and ended_ as they are when they finish, since their
        // handles have been moved out.
        closing_ = true;
        for (auto& [name, worker] : workers_) threads.push_back(std::move(worker.thread));
        for (std::jthread& thread : ended_) threads.push_back(std::move(thread));
        ended_.clear();
    }
    for (std::jthread& thread : threads) thread.request_stop();
    // Joined as they go out of scope: each worker has removed its temporary files by then.
}

// Returns without waiting for the installation; its outcome goes to onFinished_.
SubmitResult UpdateInstaller::submit(const UpdateRequest& request)
{
    // Comes before the lock below, because reapEnded() locks mutex_ itself.
    reapEnded();
    SubmitResult result;
    // Reads result.packageName when called, so a refusal before the name is known is logged
    // without one.
    const auto refuse = [&result](std::string problem) {
        qCWarning(lcUpdate, "install request%s%s refused: %s", result.packageName.empty() ? "" : " for ",
                  result.packageName.c_str(), problem.c_str());
        result.problem = std::move(problem);
        return result;
    };
    const std::optional<std::string> name = request.packageName();
    if (!name) return refuse("the package name field has no terminating zero byte");
    result.packageName = *name;
    if (auto problem = packageNameProblem(*name)) return refuse(std::move(*problem));
    if (auto problem = archiveFileProblem(setup_.programFolder, archiveFileName(*name)))
        return refuse(std::move(*problem));
    if (auto problem = programFolderProblem(setup_.programFolder)) return refuse(std::move(*problem));

    const std::lock_guard lock(mutex_);
    if (closing_) return refuse("the program is ending");
    if (const auto running = workers_.find(*name); running != workers_.end()) {
        // Concurrent requests for one archive unpack it once; one that comes when the unpacking
        // has begun may bring a new archive, looked for when this one is done.
        if (running->second.unpacking) running->second.again = true;
        result.taken = true;
        result.joined = true;
        return result;
    }
    // Joined requests and threads parked in ended_ do not count, only names with a worker in
    // workers_.
    if (workers_.size() >= kMaxInstallWorkers)
        return refuse("too many installations under way: at most " + std::to_string(kMaxInstallWorkers) +
                      " at a time");
    // The lock is held until the handle is stored. The new thread needs mutex_ to reach its entry,
    // so it cannot move the handle away before it is there.
    Worker& worker = workers_[*name];
    try {
        // request and name are copied into the thread's callable, as the caller's objects may be
        // gone once submit() returns.
        worker.thread = std::jthread(
            [this, request, name = *name](std::stop_token stop) { runWorker(std::move(stop), request, name); });
    } catch (const std::system_error& e) {
        // Without this the name would stay taken, and later requests would join a worker that does
        // not exist.
        workers_.erase(*name);
        return refuse(std::string("cannot start a worker: ") + e.what());
    }
    result.taken = true;
    return result;
}

// The body of a worker thread: one pass of InstallUpdate() each time round, repeated while a
// request came in during the unpacking.
void UpdateInstaller::runWorker(std::stop_token stop, const UpdateRequest& request, const std::string& name)
{
    const std::unique_ptr<EventPump> pump = makePump_ ? makePump_(stop) : std::make_unique<SleepingPump>(stop);
    InstallControl control;
    control.stop = stop;
    control.unpacking = [this, &name] {
        const std::lock_guard lock(mutex_);
        if (const auto worker = workers_.find(name); worker != workers_.end()) worker->second.unpacking = true;
    };
    for (;;) {
        const InstallOutcome outcome = InstallUpdate(request, setup_, *pump, control);
        bool again = false;
        {
            const std::lock_guard lock(mutex_);
            if (!closing_) {
                // The entry is there: while closing_ is false, only this worker removes it.
                const auto worker = workers_.find(name);
                again = worker->second.again && !stop.stop_requested();
                if (again) {
                    worker->second.again = false;
                    // Cleared for the next pass, so that requests arriving during its delay and
                    // wait simply join it. Several requests during one unpacking lead to a single
                    // further pass.
                    worker->second.unpacking = false;
                } else {
                    // Erasing the entry with the handle still inside would make the thread join
                    // itself, so the handle is moved out first.
                    ended_.push_back(std::move(worker->second.thread));
                    workers_.erase(worker);
                }
            }
        }
        // Called on the worker's thread without the lock, once for each pass, so a repeated
        // installation reports each outcome.
        if (onFinished_) onFinished_(name, outcome);
        if (!again) return;
    }
}

void UpdateInstaller::reapEnded()
{
    std::vector<std::jthread> ended;
    {
        const std::lock_guard lock(mutex_);
        ended.swap(ended_);
    }
    // Joined here, outside the lock: each has left its installation behind already.
}

void SleepingPump::sleep(int milliseconds)
{
    // The predicate is never true, so a spurious wake-up does not cut the sleep short; only the
    // time running out or a stop request ends it.
    std::unique_lock lock(mutex_);
    (void)wake_.wait_for(lock, stop_, std::chrono::milliseconds(milliseconds), [] { return false; });
}

// Steady clock, so setting the system time does not shift the wait limit. Only differences between
// two calls mean anything.
std::int64_t SleepingPump::now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace pavona
