#pragma once

#include "settings/SettingsFolder.h"

#include <QString>

#include <optional>

namespace pavona {

// The per-user folder of the single-instance lock and the control socket:
// $XDG_RUNTIME_DIR/pavona, else /tmp/pavona-<uid>. It is created 0700 and must be a real
// folder owned by the user, so nobody else can take over the socket or the lock; a folder that
// fails the check is refused with the reason in *error.
[[nodiscard]] std::optional<QString> prepareRuntimeFolder(const EnvironmentLookup& env, QString* error);

}  // namespace pavona
