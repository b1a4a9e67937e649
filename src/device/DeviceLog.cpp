#include "device/DeviceLog.h"

namespace pavona {
// Off below warnings unless QT_LOGGING_RULES asks for more; the program keeps no log file.
Q_LOGGING_CATEGORY(lcDevice, "pavona.device", QtWarningMsg)

QString hexDump(const Report& report)
{
    QString text;
    text.reserve(static_cast<qsizetype>(report.size() * 3));
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (i != 0) text += QLatin1Char(' ');
        text += QStringLiteral("%1").arg(report[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}
}  // namespace pavona
