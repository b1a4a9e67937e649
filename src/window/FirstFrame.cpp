/*
 * Defers one piece of work with a self-deleting event filter, owned by the window, that its first
 * paint or a timeout sets off, whichever comes first.
 */
#include "window/FirstFrame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace pavona {

namespace {

class FirstFrameWatch final : public QObject {
public:
    FirstFrameWatch(QWidget& window, std::function<void()> work, int latestMs)
        : QObject(&window), window_(window), work_(std::move(work))
    {
        window.installEventFilter(this);
        QTimer::singleShot(latestMs, this, &FirstFrameWatch::run);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The paint itself runs first; the work on the loop's next turn.
        if (watched == &window_ && event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, &FirstFrameWatch::run);
        }
        return false;
    }

private:
    void run()
    {
        if (!work_) return;
        window_.removeEventFilter(this);
        // Moved out and emptied before the call, so whichever timer fires second returns at the
        // check above, and the callable outlives this object if the work deletes the window.
        const std::function<void()> work = std::move(work_);
        work_ = nullptr;
        deleteLater();
        work();
    }

    QWidget& window_;
    std::function<void()> work_;
    bool painted_ = false;
};

}  // namespace

void runAfterFirstFrame(QWidget& window, std::function<void()> work, int latestMs)
{
    new FirstFrameWatch(window, std::move(work), latestMs);
}

}  // namespace pavona
