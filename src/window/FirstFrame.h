#pragma once

#include <functional>

class QWidget;

namespace pavona {

// Runs work once, after the window's first frame: on the turn of the loop after its first paint,
// so that the frame goes out first, or latestMs from now when no frame comes (a window the window
// system never exposes, mapped minimised, say). Nothing runs once the window is gone.
void runAfterFirstFrame(QWidget& window, std::function<void()> work, int latestMs);

}  // namespace pavona
