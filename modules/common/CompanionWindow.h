#pragma once

#include <QString>

class QWidget;

// What the four companion modules share: their one window each. Every function here runs on the
// panel's UI thread, inside one of the module's exports.
namespace pavona::companion {

// False when the process has no QApplication; a module then has no window to make and its exports
// do nothing.
[[nodiscard]] bool widgetsAvailable();

struct WindowText {
    const char* objectName;  // lets the panel's tests find the window among the top-level widgets
    const char* title;       // window title and first line
    const char* line;        // what the window is for
};

// A top-level tool window, so that it stays with the panel rather than getting a taskbar entry of
// its own. Not shown yet. The caller owns it and frees it with destroyCompanionWindow.
[[nodiscard]] QWidget* createCompanionWindow(const WindowText& text);

// A further line under the window's text; an empty text hides the line.
void setDetailText(QWidget* window, const QString& text);

void showAndRaise(QWidget* window);

// Deletes the window at once and clears the pointer. Not deleteLater: the module may be closed
// before the event loop runs again, and no event may reach a widget of a closed module.
void destroyCompanionWindow(QWidget*& window);

}  // namespace pavona::companion
