#include "settings/Logging.h"

namespace pavona {
// Off below warnings unless QT_LOGGING_RULES asks for more; failed writes are logged at debug
// level only, since no caller reports them.
Q_LOGGING_CATEGORY(lcSettings, "pavona.settings", QtWarningMsg)
}
