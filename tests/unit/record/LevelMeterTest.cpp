// The recorder window's level meter repaints only when what it shows changes.

#include "RecorderWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <functional>

namespace pavona::record {
namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class LevelMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_.resize(320, 30);
        meter_.setGeometry(10, 6, 300, 18);
        meter_.installEventFilter(&counter_);
        host_.show();
        settle();
        counter_.paints = 0;
    }

    // Runs the pending updates; the number of paints they made.
    int paintsAfter(const std::function<void()>& change)
    {
        counter_.paints = 0;
        change();
        settle();
        return counter_.paints;
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    QWidget host_;
    LevelMeter meter_{&host_};
    PaintCounter counter_;
};

TEST_F(LevelMeterTest, AnUnchangedLevelIsNotRepainted)
{
    EXPECT_EQ(paintsAfter([this] { meter_.setLevels(0.5F, 0.3F); }), 1);
    const struct {
        const char* what;
        float peak;
        float rms;
    } steady[] = {
        {"the same levels again", 0.5F, 0.3F},
        {"a difference far below one pixel", 0.50001F, 0.30001F},
    };
    for (const auto& c : steady) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(paintsAfter([&] {
                      for (int i = 0; i < 25; ++i) meter_.setLevels(c.peak, c.rms);
                  }),
                  0);
    }
    EXPECT_EQ(paintsAfter([this] { meter_.setLevels(0.9F, 0.8F); }), 1);
}

TEST_F(LevelMeterTest, SilenceAndClearingRepaintOnlyWhenSomethingWasShown)
{
    // Noise under the meter's floor on an empty meter, and clearing an empty meter: nothing new.
    EXPECT_EQ(paintsAfter([this] {
                  for (int i = 0; i < 25; ++i) meter_.setLevels(0.0005F, 0.0002F);
              }),
              0);
    EXPECT_EQ(paintsAfter([this] { meter_.clear(); }), 0);
    // A level, then its clearing, are both shown.
    EXPECT_EQ(paintsAfter([this] { meter_.setLevels(0.5F, 0.3F); }), 1);
    EXPECT_EQ(paintsAfter([this] { meter_.clear(); }), 1);
    EXPECT_EQ(paintsAfter([this] { meter_.clear(); }), 0);
}

TEST_F(LevelMeterTest, AFallingLevelKeepsRepaintingUntilItIsGone)
{
    meter_.setLevels(1.0F, 0.7F);
    settle();
    // It falls back about 1.2 dB per update: from full scale to the floor in some 50 updates,
    // each one moving the bar.
    int moving = 0;
    for (int i = 0; i < 60; ++i) moving += paintsAfter([this] { meter_.setLevels(0.0F, 0.0F); });
    EXPECT_GE(moving, 40);
    EXPECT_EQ(paintsAfter([this] { meter_.setLevels(0.0F, 0.0F); }), 0);
}

}  // namespace
}  // namespace pavona::record
