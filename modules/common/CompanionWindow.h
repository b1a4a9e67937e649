#pragma once

#include <QString>

class QWidget;

// What the four companion modules share: their one window each and its texts in the panel's three
// language states. Every function here runs on the panel's UI thread, inside one of the module's
// exports.
namespace pavona::companion {

// False when the process has no QApplication; a module then has no window to make and its exports
// do nothing.
[[nodiscard]] bool widgetsAvailable();

// As "SetLanguage" passes them (the PAVONA_LANGUAGE_* values).
enum class Language { Simplified = 0, Traditional = 1, English = 2 };

// Out-of-range values give English, a module's language until the panel says otherwise.
[[nodiscard]] Language languageOf(int value);

// One text in the three states, UTF-8. The traditional forms are written by hand, in the words a
// reader of traditional Chinese uses, except where a text names a control of the panel: there it
// is the panel's own caption as the traditional state shows it.
struct LocalText {
    const char* simplified;
    const char* traditional;
    const char* english;

    [[nodiscard]] QString in(Language language) const;
};

struct WindowText {
    const char* objectName;  // lets the panel's tests find the window among the top-level widgets
    LocalText title;         // window title and first line
    LocalText purpose;       // what the window is for
    LocalText note;          // what this build can do there and what it cannot
};

// A top-level tool window, so that it stays with the panel rather than getting a taskbar entry of
// its own, with its texts in the language. Not shown yet. The caller owns it and frees it with
// destroyCompanionWindow.
[[nodiscard]] QWidget* createCompanionWindow(const WindowText& text, Language language);

// Puts the texts of the language into the window and sizes it again: at least wide enough for its
// title, and for its lines at that width.
void applyTexts(QWidget* window, const WindowText& text, Language language);

// A further line between the purpose and the note; an empty text hides the line.
void setDetailText(QWidget* window, const QString& text);

// The width a window needs so that a title bar shows title whole: the title in the window's font
// and room for the title bar's icon and buttons, which the window manager draws beside it.
[[nodiscard]] int widthForTitle(const QWidget* window, const QString& title);

void showAndRaise(QWidget* window);

// Deletes the window at once and clears the pointer. Not deleteLater: the module may be closed
// before the event loop runs again, and no event may reach a widget of a closed module.
void destroyCompanionWindow(QWidget*& window);

}  // namespace pavona::companion
