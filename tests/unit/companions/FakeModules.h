#pragma once

#include "companions/CompanionLibrary.h"
#include "companions/CompanionModules.h"
#include "unit/companions/fake/FakeModuleAbi.h"

#include <QString>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace pavona::test {

// The fake modules the build makes: every module's exports under its real file name, and the same
// four file names with none of the exports.
inline QString fakeFullDir()
{
    return QStringLiteral(PAVONA_TEST_FAKE_FULL_DIR);
}
inline QString fakeBareDir()
{
    return QStringLiteral(PAVONA_TEST_FAKE_BARE_DIR);
}
// A recording module with every recording export but "IsDlgOpen", as one built before it.
inline QString fakeOlderDir()
{
    return QStringLiteral(PAVONA_TEST_FAKE_OLDER_DIR);
}

// The module's own load call of CompanionModules.
inline bool load(CompanionModules& modules, CompanionModule module)
{
    switch (module) {
        case CompanionModule::RecordModule:
            return modules.loadRecordModule();
        case CompanionModule::VoteModule:
            return modules.loadVoteModule();
        case CompanionModule::NetSetModule:
            return modules.loadNetSetModule();
        case CompanionModule::AdModule:
            return modules.loadAdModule();
    }
    return false;
}

// Everything a fake module was called with so far, one call per line.
inline std::string callLog(const CompanionLibrary& library)
{
    auto* fn = library.function<PavonaFakeCallLogFn>(PAVONA_FAKE_EXPORT_CALL_LOG);
    return fn != nullptr ? std::string(fn()) : std::string("<no log>");
}

// The last line of the log, without its line break; empty when nothing was called.
inline std::string lastCall(const CompanionLibrary& library)
{
    std::string log = callLog(library);
    if (log.empty()) return {};
    log.pop_back();
    const auto start = log.rfind('\n');
    return start == std::string::npos ? log : log.substr(start + 1);
}

// Collects the release and unload reports of the fake modules it is attached to, in order.
class ModuleEvents {
public:
    // False when the library is not a fake module.
    bool attach(const CompanionLibrary& library)
    {
        return attachTo(library.function<PavonaFakeSetEventSinkFn>(PAVONA_FAKE_EXPORT_SET_EVENT_SINK));
    }
    // The same for a module given by its dlopen handle.
    bool attach(void* handle)
    {
        return attachTo(reinterpret_cast<PavonaFakeSetEventSinkFn*>(dlsym(handle, PAVONA_FAKE_EXPORT_SET_EVENT_SINK)));
    }

    [[nodiscard]] const std::vector<std::string>& events() const { return events_; }

private:
    bool attachTo(PavonaFakeSetEventSinkFn* set)
    {
        if (set == nullptr) return false;
        set(&ModuleEvents::sink, this);
        return true;
    }

    static void sink(void* context, const char* event)
    {
        static_cast<ModuleEvents*>(context)->events_.emplace_back(event);
    }

    std::vector<std::string> events_;
};

}  // namespace pavona::test
