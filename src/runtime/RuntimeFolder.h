#pragma once

#include "settings/SettingsFolder.h"

#include <QString>

#include <optional>

namespace pavona {

// The per-user folder of the single-instance lock and the control socket:
// $XDG_RUNTIME_DIR/pavona, else pavona-runtime in the user's cache folder ($XDG_CACHE_HOME,
// else ~/.cache, created 0700 when missing). It is created 0700 and must be a real folder owned
// by the user, so nobody else can take over the socket or the lock; a folder that fails the
// check, or no folder to use at all, is refused with the reason in *error.
[[nodiscard]] std::optional<QString> prepareRuntimeFolder(const EnvironmentLookup& env, QString* error);

// That folder as a client of the running copy finds it: nothing is created or changed, so a
// client that finds no panel leaves no trace. Usable only when it passes the same checks.
struct FoundRuntimeFolder {
    enum class State {
        Usable,
        Missing,  // no folder, hence no running copy
        Refused,  // no place for it, or not a private folder of the user's: `error` says why
    };
    State state = State::Missing;
    QString path;
    QString error;
};
[[nodiscard]] FoundRuntimeFolder findRuntimeFolder(const EnvironmentLookup& env);

// The user's cache folder: $XDG_CACHE_HOME, else ~/.cache. A relative $XDG_CACHE_HOME counts as
// unset, as desktops treat it. Nothing when the environment names neither.
[[nodiscard]] std::optional<QString> userCacheFolder(const EnvironmentLookup& env);

// The running copy's control socket in that folder.
[[nodiscard]] QString controlSocketPath(const QString& runtimeFolder);

}  // namespace pavona
