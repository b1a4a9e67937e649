/*
 * Defines the companions' logging category, which lets warnings and above through by default.
 */
#include "companions/CompanionLog.h"

namespace pavona {

Q_LOGGING_CATEGORY(lcCompanions, "pavona.companions", QtWarningMsg)

}  // namespace pavona
