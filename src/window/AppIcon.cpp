#include "window/AppIcon.h"

#include <QString>

namespace pavona {

QIcon pavonaIcon()
{
    // The sizes rendered at build time (cmake/PavonaIcons.cmake).
    static constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (int size : kSizes)
        icon.addFile(QStringLiteral(":/pavona/icons/hicolor/%1x%1/apps/org.pavona.Pavona.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace pavona
