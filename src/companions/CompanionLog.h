#pragma once

#include <QLoggingCategory>

namespace pavona {

// "pavona.companions": debug and info are off unless enabled with QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcCompanions)

}  // namespace pavona
