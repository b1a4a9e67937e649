#pragma once

#include "device/EventPump.h"
#include "update/UpdateRequest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace pavona {

// Lets the updater finish with the archive before it is looked for.
inline constexpr int kInstallStartDelayMs = 500;
// Interval of the checks whether a process named like the package still runs.
inline constexpr int kProcessPollMs = 300;
// A process that keeps the package's name (this program's own path, say) would otherwise keep
// the worker waiting for as long as it runs.
inline constexpr std::int64_t kProcessWaitLimitMs = 10 * 60 * 1000;

enum class InstallOutcome {
    Installed,
    NoPackageName,       // empty name, or the name field has no zero byte
    RefusedName,         // not a plain file name of at most 27 bytes
    NoArchive,           // no archive of that name in the program folder
    FolderNotWritable,   // archive kept
    WaitGaveUp,          // a process named like the package still ran at the time limit; archive kept
    ArchiveUnreadable,   // archive deleted, nothing written
    ArchiveRefused,      // an unsafe entry; archive deleted, nothing written
    WriteFailed,         // archive deleted
};

[[nodiscard]] const char* toString(InstallOutcome outcome);

// What an installation works on besides its request; copied into each worker.
struct InstallSetup {
    std::filesystem::path programFolder;
    std::filesystem::path procRoot = "/proc";
    std::int64_t processWaitLimitMs = kProcessWaitLimitMs;
};

// Why the program folder cannot take the update's files, or nullopt when it can (a file could be
// created in it just now).
[[nodiscard]] std::optional<std::string> programFolderProblem(const std::filesystem::path& folder);

// One installation, start to end, on the calling thread; every wait goes through pump. Waits
// 500 ms, finds the package's archive in the program folder, waits (polling every 300 ms) while
// a process whose executable path contains the package name runs, unpacks the archive into the
// program folder and deletes it, whether or not unpacking worked. A folder that is not writable,
// and a wait that reaches its limit, keep the archive for a later request.
[[nodiscard]] InstallOutcome InstallUpdate(const UpdateRequest& request, const InstallSetup& setup, EventPump& pump);

// Whether a request was taken: the installation itself runs later and reports to nobody.
struct SubmitResult {
    bool taken = false;
    std::string packageName;
    std::string problem;  // why it was not taken
};

// Starts one worker thread per install request. A worker holds its own copy of the request and
// the setup and touches nothing else but the program folder; it is not waited for, so a worker
// still waiting when the program ends simply ends with it (files go into place by rename only).
class UpdateInstaller {
public:
    using PumpFactory = std::function<std::unique_ptr<EventPump>()>;
    // Called on the worker thread when its installation has ended.
    using FinishedHandler = std::function<void(const std::string& packageName, InstallOutcome outcome)>;

    // Without a factory each worker sleeps for real.
    explicit UpdateInstaller(InstallSetup setup, PumpFactory makePump = {}, FinishedHandler onFinished = {});

    // Checks the request's name and the program folder at once and, when both are fine, starts
    // the worker.
    [[nodiscard]] SubmitResult submit(const UpdateRequest& request) const;

    [[nodiscard]] const InstallSetup& setup() const { return setup_; }

private:
    InstallSetup setup_;
    PumpFactory makePump_;
    FinishedHandler onFinished_;
};

// The worker's pump: sleeps the thread; there are no events to run.
class SleepingPump final : public EventPump {
public:
    void sleep(int milliseconds) override;
    bool dispatchPending() override { return false; }
    [[nodiscard]] std::int64_t now() override;
};

}  // namespace pavona
