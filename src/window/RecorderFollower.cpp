/*
 * Polls the recording module from a timer and passes each answer to a callback. watch() only
 * starts the timer, so the first answer arrives one interval later, and look() stops it when
 * nothing is left to follow.
 */
#include "window/RecorderFollower.h"

#include "companions/CompanionModules.h"

#include <QTimer>

namespace pavona {

RecorderFollower::RecorderFollower(CompanionModules& modules, std::function<void(bool recording)> follow,
                                   QObject* parent)
    : QObject(parent), modules_(modules), follow_(std::move(follow)), timer_(new QTimer(this))
{
    timer_->setObjectName(QStringLiteral("recordingFollowTimer"));
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &RecorderFollower::look);
}

void RecorderFollower::watch()
{
    if (timer_->isActive()) return;
    if (modules_.recordIsRecording().value_or(false) || modules_.recordIsDlgOpen().value_or(false)) timer_->start();
}

void RecorderFollower::look()
{
    const bool recording = modules_.recordIsRecording().value_or(false);
    // Reported before the timer may stop, so the last look still delivers the false that ends a
    // recording.
    follow_(recording);
    if (!recording && !modules_.recordIsDlgOpen().value_or(false)) timer_->stop();
}

}  // namespace pavona
