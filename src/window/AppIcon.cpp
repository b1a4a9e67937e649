#include "window/AppIcon.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace pavona {

QIcon pavonaIcon()
{
    // The sizes rendered at build time (cmake/PavonaIcons.cmake).
    static constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (int size : kSizes) {
        // Read as the PNG it is. A reader left to find the format (as QIcon::addFile leaves it)
        // asks every image plug-in first, and loads each one (svg, gif, ico, jpeg) to ask.
        QImageReader reader(QStringLiteral(":/pavona/icons/hicolor/%1x%1/apps/org.pavona.Pavona.png").arg(size),
                            "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace pavona
