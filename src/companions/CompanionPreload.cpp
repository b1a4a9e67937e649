#include "companions/CompanionPreload.h"

#include "companions/CompanionLibrary.h"
#include "companions/CompanionLog.h"

#include <dlfcn.h>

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
    // Written by the thread only, read by the owner only after joining it.
    std::vector<Held> held;

    void join()
    {
        if (thread.joinable()) thread.join();
    }
    ~State()
    {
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
        state->thread = std::thread([state, folder, fileNames] {
            for (const QString& name : fileNames) {
                QString why;
                // A file that does not load is the panel's own load's to report, with its message.
                if (void* handle = CompanionLibrary::loadFile(folder, name, &why))
                    state->held.push_back({name, handle});
            }
        });
    } catch (const std::system_error& e) {
        qCDebug(lcCompanions) << "modules not loaded ahead:" << e.what();
        return {};
    }
    if (place != nullptr) place(state->thread);
    return preload;
}

CompanionPreload::CompanionPreload() = default;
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
    state_->join();
    std::vector<State::Held>& held = state_->held;
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (it->fileName != fileName) continue;
        (void)dlclose(it->handle);
        held.erase(it);
        return;
    }
}

QStringList CompanionPreload::held() const
{
    QStringList names;
    if (!state_) return names;
    state_->join();
    for (const State::Held& h : state_->held) names.append(h.fileName);
    return names;
}

}  // namespace pavona
