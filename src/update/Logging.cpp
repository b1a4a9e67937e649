#include "update/Logging.h"

namespace pavona {
// Warnings are on: a refused or abandoned installation is the one thing a user needs to know
// about, and nothing else reports it.
Q_LOGGING_CATEGORY(lcUpdate, "pavona.update", QtWarningMsg)
}
