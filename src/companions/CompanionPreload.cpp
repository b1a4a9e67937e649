/*
 * Opens a list of shared libraries on a helper thread and keeps their handles until the owner
 * drops them or the state is destroyed. Thread and owner meet in two lists under one mutex: held
 * has what is loaded, notWanted the names dropped too early, so a drop takes effect whichever side
 * comes first. Moving the owner leaves the heap-allocated state, and so the thread's pointer to
 * it, where it was.
 */
#include "companions/CompanionPreload.h"

#include "companions/CompanionLibrary.h"
#include "companions/CompanionLog.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace pavona {

struct CompanionPreload::State {
    struct Held {
        QString fileName;
        void* handle = nullptr;
    };
    std::thread thread;
    std::mutex mutex;
    std::vector<Held> held;          // loaded by the thread, not yet dropped
    std::vector<QString> notWanted;  // dropped before the thread got to them

    // Whether fileName was dropped already; forgets the drop, since each name comes once.
    bool takeNotWanted(const QString& fileName)
    {
        const auto it = std::find(notWanted.begin(), notWanted.end(), fileName);
        if (it == notWanted.end()) return false;
        notWanted.erase(it);
        return true;
    }

    void load(const QString& folder, const QStringList& fileNames)
    {
        for (const QString& name : fileNames) {
            {
                const std::lock_guard lock(mutex);
                if (takeNotWanted(name)) continue;
            }
            QString why;
            // A file that does not load is the panel's own load's to report, with its message.
            void* handle = CompanionLibrary::loadFile(folder, name, &why);
            if (handle == nullptr) continue;
            bool keep = true;
            {
                const std::lock_guard lock(mutex);
                // Asked a second time because the lock is free during the load: a drop that came
                // meanwhile found no held entry and left its name in notWanted. Checking and
                // adding to held under one lock leaves no gap in which a drop could miss both.
                keep = !takeNotWanted(name);
                if (keep) held.push_back({name, handle});
            }
            // Closed after the lock is released, so a drop() on another thread need not wait for
            // the mutex while the library unloads.
            if (!keep) (void)dlclose(handle);
        }
    }

    void join()
    {
        if (thread.joinable()) thread.join();
    }
    ~State()
    {
        // The thread still writes to held and uses the mutex, so it must end before the handles
        // are closed and the members go.
        join();
        for (const Held& h : held) (void)dlclose(h.handle);
    }
};

CompanionPreload CompanionPreload::start(const QString& folder, const QStringList& fileNames, Placement place)
{
    CompanionPreload preload;
    preload.state_ = std::make_unique<State>();
    State* state = preload.state_.get();
    try {
        state->thread = std::thread([state, folder, fileNames] { state->load(folder, fileNames); });
    } catch (const std::system_error& e) {
        qCDebug(lcCompanions) << "modules not loaded ahead:" << e.what();
        return {};
    }
    if (place != nullptr) place(state->thread);
    return preload;
}

CompanionPreload::CompanionPreload() = default;
// Defaulted here, where State is complete, as unique_ptr needs it to be for deletion.
CompanionPreload::~CompanionPreload() = default;
CompanionPreload::CompanionPreload(CompanionPreload&&) noexcept = default;
CompanionPreload& CompanionPreload::operator=(CompanionPreload&&) noexcept = default;

void CompanionPreload::wait()
{
    if (state_) state_->join();
}

void CompanionPreload::drop(const QString& fileName)
{
    if (!state_) return;
    void* handle = nullptr;
    {
        const std::lock_guard lock(state_->mutex);
        std::vector<State::Held>& held = state_->held;
        const auto it =
            std::find_if(held.begin(), held.end(), [&](const State::Held& h) { return h.fileName == fileName; });
        if (it != held.end()) {
            handle = it->handle;
            held.erase(it);
        } else {
            // Still to come (or never loaded): the thread lets go of it as soon as it is loaded.
            state_->notWanted.push_back(fileName);
        }
    }
    if (handle != nullptr) (void)dlclose(handle);
}

QStringList CompanionPreload::held() const
{
    QStringList names;
    if (!state_) return names;
    // Joined before locking: the thread needs the mutex to finish, so waiting for it with the
    // mutex held would deadlock.
    state_->join();
    const std::lock_guard lock(state_->mutex);
    for (const State::Held& h : state_->held) names.append(h.fileName);
    return names;
}

}  // namespace pavona
