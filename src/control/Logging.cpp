#include "control/Logging.h"

namespace pavona {
// Off below warnings unless QT_LOGGING_RULES asks for more; the program keeps no log file.
Q_LOGGING_CATEGORY(lcControl, "pavona.control", QtWarningMsg)
}
