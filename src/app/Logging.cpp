#include "app/Logging.h"

namespace pavona {
// Off below warnings unless QT_LOGGING_RULES asks for more; the program keeps no log file.
Q_LOGGING_CATEGORY(lcApp, "pavona.app", QtWarningMsg)
}
