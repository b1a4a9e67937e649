#pragma once

#include <QPixmap>
#include <QProxyStyle>

#include <optional>

namespace pavona {

// The platform's style, drawn exactly as it draws, with one difference in how: Fusion paints a
// group box's frame from an image it loads by file name, and Qt's reader, asked to find the
// format itself, first loads every image plug-in (svg, gif, ico, jpeg and their libraries) to ask
// each. This style reads that same image as the PNG it is and draws the frame as Fusion does.
class PanelStyle final : public QProxyStyle {
public:
    // Over `base` (taken over; null for the default style). QApplication::setStyle takes this one.
    explicit PanelStyle(QStyle* base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    // Fusion's frame image, read at the first group box drawn: the window is on screen by then.
    [[nodiscard]] const QPixmap& groupBoxFrame() const;

    bool fusion_ = false;
    // Unset until first asked; then null unless the base style is Fusion and its image was read.
    mutable std::optional<QPixmap> groupBoxFrame_;
};

}  // namespace pavona
