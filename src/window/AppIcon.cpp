#include "window/AppIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <iterator>

namespace pavona {
namespace {

// The sizes rendered at build time (cmake/PavonaIcons.cmake), smallest first.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Draws each pixmap from its PNG when asked and keeps none. Held as pixmaps, the eight
// renderings pin 360 KB for the program's whole life, though the window system takes them once
// and the tray asks for one size now and then.
class PngIconEngine final : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize actual = actualSize(size, mode, state);
        if (actual.isEmpty()) return {};
        QImage image = read(renderingFor(actual));
        if (image.isNull()) return {};
        if (image.size() != actual) image = image.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPixmap pm = QPixmap::fromImage(std::move(image));
        if (mode == QIcon::Normal || mode == QIcon::Active) return pm;
        // Disabled and selected looks come from the style, as for any other icon.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (app == nullptr) return pm;
        QStyleOption option;
        option.palette = QApplication::palette();
        const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        return generated.isNull() ? pm : generated;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Square renderings, never scaled up beyond the largest.
        const int side = std::min({size.width(), size.height(), kSizes[std::size(kSizes) - 1]});
        return side > 0 ? QSize(side, side) : QSize();
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int s : kSizes) sizes.append(QSize(s, s));
        return sizes;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        const QSize shown = pm.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                          (rect.height() - shown.height()) / 2),
                                  shown),
                            pm);
    }

    QIconEngine* clone() const override { return new PngIconEngine; }
    QString key() const override { return QStringLiteral("PavonaPng"); }

private:
    // The smallest rendering at least as large as asked, else the largest: scaling down keeps
    // detail that scaling up would invent.
    static int renderingFor(const QSize& actual)
    {
        for (int s : kSizes)
            if (s >= actual.width()) return s;
        return kSizes[std::size(kSizes) - 1];
    }

    static QImage read(int size)
    {
        // Read as the PNG it is. A reader left to find the format asks every image plug-in
        // first, and loads each one (svg, gif, ico, jpeg) to ask.
        QImageReader reader(QStringLiteral(":/pavona/icons/hicolor/%1x%1/apps/org.pavona.Pavona.png").arg(size),
                            "png");
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    }
};

}  // namespace

QIcon pavonaIcon()
{
    return QIcon(new PngIconEngine);
}

}  // namespace pavona
