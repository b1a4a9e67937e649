/*
 * Draws the group box frame itself when the base style is Fusion and leaves all other drawing to
 * the base. The image is loaded on first use and kept; if it is null, the frame goes to the base
 * style too.
 */
#include "window/PanelStyle.h"

#include <QImage>
#include <QImageReader>
#include <QStyleOption>
#include <qdrawutil.h>

#include <algorithm>

namespace pavona {

namespace {

// Fusion's own: the image, its border and the space above the frame for the title.
const char* const kFusionGroupBoxImage = ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";
constexpr int kFusionGroupBoxTopMargin = 3;

QPixmap readPng(const QString& path)
{
    QImageReader reader(path, "png");
    // Naming the format is only a first hint while detection is on; turning it off keeps the
    // reader to PNG.
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

}  // namespace

PanelStyle::PanelStyle(QStyle* base)
    : QProxyStyle(base), fusion_(baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
{
}

const QPixmap& PanelStyle::groupBoxFrame() const
{
    // The optional tells "not asked yet" from a null image, so a failed read is not repeated.
    if (!groupBoxFrame_) groupBoxFrame_ = fusion_ ? readPng(QString::fromLatin1(kFusionGroupBoxImage)) : QPixmap();
    return *groupBoxFrame_;
}

void PanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element == PE_FrameGroupBox && option != nullptr && !groupBoxFrame().isNull()) {
        // Indicator 14 and text 17 pixels high put the frame 17 + 3 = 20 below the top.
        const int topMargin = std::max(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                                       option->fontMetrics.height()) +
                              kFusionGroupBoxTopMargin;
        qDrawBorderPixmap(painter, option->rect.adjusted(0, topMargin, 0, 0), QMargins(6, 6, 6, 6), groupBoxFrame());
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace pavona
