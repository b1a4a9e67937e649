#include "update/UpdateInstaller.h"

#include "update/Logging.h"
#include "update/ProcessList.h"
#include "update/UnzipPackage.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pavona {

namespace {

[[nodiscard]] InstallOutcome outcomeOf(UnzipResult result)
{
    switch (result) {
    case UnzipResult::Unpacked: return InstallOutcome::Installed;
    case UnzipResult::Unreadable: return InstallOutcome::ArchiveUnreadable;
    case UnzipResult::UnsafeEntry: return InstallOutcome::ArchiveRefused;
    case UnzipResult::WriteFailed: return InstallOutcome::WriteFailed;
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
    case InstallOutcome::FolderNotWritable: return "program folder not writable";
    case InstallOutcome::WaitGaveUp: return "gave up waiting for the program to end";
    case InstallOutcome::ArchiveUnreadable: return "archive unreadable";
    case InstallOutcome::ArchiveRefused: return "archive refused";
    case InstallOutcome::WriteFailed: return "write failed";
    }
    return "?";
}

std::optional<std::string> programFolderProblem(const std::filesystem::path& folder)
{
    // Creating a file is the only test that also sees read-only mounts and the rights of root.
    std::string probe = (folder / ".pavona-update-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return "the program folder " + folder.string() + " is not writable: " + std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

InstallOutcome InstallUpdate(const UpdateRequest& request, const InstallSetup& setup, EventPump& pump)
{
    pump.sleep(kInstallStartDelayMs);

    const std::optional<std::string> name = request.packageName();
    if (!name || name->empty()) return InstallOutcome::NoPackageName;
    if (const auto problem = packageNameProblem(*name)) {
        qCWarning(lcUpdate, "install request refused: %s", problem->c_str());
        return InstallOutcome::RefusedName;
    }
    const std::string archiveName = archiveFileName(*name);
    const std::filesystem::path archive = setup.programFolder / archiveName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(archive, error)) return InstallOutcome::NoArchive;

    if (const auto problem = programFolderProblem(setup.programFolder)) {
        qCWarning(lcUpdate, "update %s not installed, archive kept: %s", archive.c_str(), problem->c_str());
        return InstallOutcome::FolderNotWritable;
    }

    // A list that cannot be read counts as the program still running.
    const std::int64_t waitStart = pump.now();
    while (FindProcessByName(*name, setup.procRoot) != kNoSuchProcess) {
        if (pump.now() - waitStart >= setup.processWaitLimitMs) {
            qCWarning(lcUpdate, "update %s not installed, archive kept: a program whose path contains \"%s\" "
                                "still runs after %lld s",
                      archive.c_str(), name->c_str(), static_cast<long long>(setup.processWaitLimitMs / 1000));
            return InstallOutcome::WaitGaveUp;
        }
        pump.sleep(kProcessPollMs);
    }

    const UnzipResult unpacked = UnzipPackage(setup.programFolder, archiveName);
    // A failed update is not retried: the archive goes either way.
    if (!std::filesystem::remove(archive, error))
        qCWarning(lcUpdate, "cannot delete %s: %s", archive.c_str(), error.message().c_str());
    const InstallOutcome outcome = outcomeOf(unpacked);
    if (outcome == InstallOutcome::Installed) qCInfo(lcUpdate, "update %s installed", archive.c_str());
    return outcome;
}

UpdateInstaller::UpdateInstaller(InstallSetup setup, PumpFactory makePump, FinishedHandler onFinished)
    : setup_(std::move(setup)), makePump_(std::move(makePump)), onFinished_(std::move(onFinished))
{
    if (!makePump_) makePump_ = [] { return std::make_unique<SleepingPump>(); };
}

SubmitResult UpdateInstaller::submit(const UpdateRequest& request) const
{
    SubmitResult result;
    const std::optional<std::string> name = request.packageName();
    if (!name) {
        result.problem = "the package name field has no terminating zero byte";
        return result;
    }
    result.packageName = *name;
    if (auto problem = packageNameProblem(*name)) {
        result.problem = std::move(*problem);
        return result;
    }
    if (auto problem = programFolderProblem(setup_.programFolder)) {
        qCWarning(lcUpdate, "install request for %s refused: %s", name->c_str(), problem->c_str());
        result.problem = std::move(*problem);
        return result;
    }
    try {
        std::thread worker([request, setup = setup_, pump = makePump_(), onFinished = onFinished_, name = *name] {
            const InstallOutcome outcome = InstallUpdate(request, setup, *pump);
            if (onFinished) onFinished(name, outcome);
        });
        worker.detach();
    } catch (const std::system_error& e) {
        qCWarning(lcUpdate, "install request for %s refused: cannot start a worker: %s", name->c_str(), e.what());
        result.problem = std::string("cannot start a worker: ") + e.what();
        return result;
    }
    result.taken = true;
    return result;
}

void SleepingPump::sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::int64_t SleepingPump::now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace pavona
