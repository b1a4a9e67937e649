#pragma once

#include "device/Report.h"

#include <QLoggingCategory>
#include <QString>

namespace pavona {
Q_DECLARE_LOGGING_CATEGORY(lcDevice)

// "00 00 41 ..." for the debug dump of a report.
[[nodiscard]] QString hexDump(const Report& report);
}  // namespace pavona
