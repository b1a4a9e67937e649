#include "window/PanelStyle.h"

#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace pavona {
namespace {

QImage drawGroupBox(QStyle* style, bool checkable)
{
    QWidget window;
    window.setStyle(style);
    auto* box = new QGroupBox(QStringLiteral("Presets 预设"), &window);
    box->setStyle(style);
    box->setCheckable(checkable);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new QLabel(QStringLiteral("inside"), box));
    box->setGeometry(4, 6, 180, 90);
    window.resize(190, 100);
    return window.grab().toImage();
}

// Pixel for pixel what Fusion draws, plain and checkable.
TEST(PanelStyle, DrawsAGroupBoxAsFusionDoes)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    PanelStyle panel(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const bool checkable : {false, true}) {
        const QImage expected = drawGroupBox(fusion.get(), checkable);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(drawGroupBox(&panel, checkable), expected) << (checkable ? "checkable" : "plain");
    }
}

// Drawing the panel's group boxes loads no image plug-in (each costs a library and its own
// dependencies at every start).
TEST(PanelStyle, DrawsAGroupBoxWithoutImagePlugins)
{
    PanelStyle panel(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_FALSE(drawGroupBox(&panel, false).isNull());
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/imageformats/")) << "an image plug-in is loaded";
}

}  // namespace
}  // namespace pavona
