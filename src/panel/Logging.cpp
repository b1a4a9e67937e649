#include "panel/Logging.h"

namespace pavona {
// Off below warnings unless QT_LOGGING_RULES asks for more; unacknowledged commands are logged
// at debug level, since the panel shows no failure.
Q_LOGGING_CATEGORY(lcPanel, "pavona.panel", QtWarningMsg)
}
