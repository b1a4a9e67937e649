#pragma once

#include "device/EventPump.h"
#include "update/UpdateRequest.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace pavona {

// Lets the updater finish with the archive before it is looked for.
inline constexpr int kInstallStartDelayMs = 500;
// Interval of the checks whether a process named like the package still runs.
inline constexpr int kProcessPollMs = 300;
// A process that keeps the package's name (this program's own path, say) would otherwise keep
// the worker waiting for as long as it runs.
inline constexpr std::int64_t kProcessWaitLimitMs = 10 * 60 * 1000;
// Installations under way at a time; the updater sends one package at a time, so more means a
// flood, and each waiting worker polls the process list.
inline constexpr std::size_t kMaxInstallWorkers = 4;

enum class InstallOutcome {
    Installed,
    NoPackageName,       // empty name, or the name field has no zero byte
    RefusedName,         // not a plain file name of at most 27 bytes
    NoArchive,           // no archive of that name in the program folder
    NotAnArchiveFile,    // a folder, link, FIFO or device in the archive's place; left alone
    FolderNotWritable,   // archive kept
    WaitGaveUp,          // a process named like the package still ran at the time limit; archive kept
    ArchiveUnreadable,   // archive deleted, nothing written
    ArchiveRefused,      // an unsafe entry; archive deleted, nothing written
    WriteFailed,         // a file could not go into place: every file put back, archive kept
    Stopped,             // the program ended first: nothing replaced, archive kept
};

[[nodiscard]] const char* toString(InstallOutcome outcome);

// What an installation works on besides its request; copied into each worker.
struct InstallSetup {
    std::filesystem::path programFolder;
    std::filesystem::path procRoot = "/proc";
    std::int64_t processWaitLimitMs = kProcessWaitLimitMs;
};

// Why the program folder cannot take the update's files, or nullopt when it can: a file could be
// created in it just now, and it is not write-protected (which root would otherwise pass).
[[nodiscard]] std::optional<std::string> programFolderProblem(const std::filesystem::path& folder);

// Why the package's archive cannot be installed from the program folder, or nullopt: it is
// missing, or something else than a regular file stands in its place (a folder, a FIFO, a device
// or a symbolic link, which is never followed).
[[nodiscard]] std::optional<std::string> archiveFileProblem(const std::filesystem::path& folder,
                                                           const std::string& archiveName);

// Removes the temporary files an unpacking killed half-way left in the program folder and its
// subfolders (regular files of our own only; links are not followed) and returns how many went.
// Only the holder of the single-instance lock may call it, before any installation starts.
int removeLeftoverUpdateFiles(const std::filesystem::path& programFolder);

// How a worker is steered: stop ends the installation at its next wait or write (nothing
// replaced, archive kept); unpacking is called once the wait is over, just before unpacking.
struct InstallControl {
    std::stop_token stop;
    std::function<void()> unpacking;
};

// One installation, start to end, on the calling thread; every wait goes through pump. Waits
// 500 ms, finds the package's archive in the program folder, waits (polling every 300 ms) while
// a process whose executable path contains the package name runs, unpacks the archive into the
// program folder and deletes it when it was installed or cannot be. A folder that is not
// writable, a wait that reaches its limit, a file that cannot go into place and a stop keep the
// archive for a later request.
[[nodiscard]] InstallOutcome InstallUpdate(const UpdateRequest& request, const InstallSetup& setup, EventPump& pump,
                                           const InstallControl& control = {});

// Whether a request was taken: the installation itself runs later and only logs its outcome.
struct SubmitResult {
    bool taken = false;
    // Taken by the installation of that name already under way rather than by a worker of its own.
    bool joined = false;
    std::string packageName;
    std::string problem;  // why it was not taken
};

// Runs install requests on worker threads: one per package name, at most kMaxInstallWorkers at a
// time. A worker holds its own copy of the request and the setup and touches nothing else but
// the program folder. Destroying the installer stops every worker and waits for it: a worker that
// is unpacking removes its temporary files and keeps the archive.
class UpdateInstaller {
public:
    using PumpFactory = std::function<std::unique_ptr<EventPump>(std::stop_token)>;
    // Called on the worker thread when its installation has ended.
    using FinishedHandler = std::function<void(const std::string& packageName, InstallOutcome outcome)>;

    // Without a factory each worker sleeps for real (and wakes when stopped).
    explicit UpdateInstaller(InstallSetup setup, PumpFactory makePump = {}, FinishedHandler onFinished = {});
    UpdateInstaller(const UpdateInstaller&) = delete;
    UpdateInstaller& operator=(const UpdateInstaller&) = delete;
    ~UpdateInstaller();

    // Checks the request's name, its archive and the program folder at once and, when all are
    // fine, starts its worker; a request for a package already under way joins that one.
    [[nodiscard]] SubmitResult submit(const UpdateRequest& request);

    [[nodiscard]] const InstallSetup& setup() const { return setup_; }

private:
    struct Worker {
        std::jthread thread;
        bool unpacking = false;  // past the point where a joining request would be too late
        bool again = false;      // a request came while unpacking: look for the archive once more
    };

    void runWorker(std::stop_token stop, const UpdateRequest& request, const std::string& name);
    void reapEnded();

    InstallSetup setup_;
    PumpFactory makePump_;
    FinishedHandler onFinished_;
    std::mutex mutex_;
    std::map<std::string, Worker> workers_;  // by package name, while under way
    std::vector<std::jthread> ended_;        // threads of ended workers, joined on the next submit
    bool closing_ = false;
};

// The worker's pump: sleeps the thread and wakes early when stopped; there are no events to run.
class SleepingPump final : public EventPump {
public:
    explicit SleepingPump(std::stop_token stop = {}) : stop_(std::move(stop)) {}
    void sleep(int milliseconds) override;
    bool dispatchPending() override { return false; }
    [[nodiscard]] std::int64_t now() override;

private:
    std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
};

}  // namespace pavona
