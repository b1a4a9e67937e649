#include "CompanionWindow.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace pavona::companion {

// Every QString here is built with fromUtf8, never from a QStringLiteral: a QString made from a
// literal points into the module's read-only data, and Qt may keep a copy of it.

namespace {

const char* const kHeadingName = "heading";
const char* const kPurposeName = "purpose";
const char* const kDetailName = "detail";
const char* const kNoteName = "note";

// Wide enough for two or three short lines of text, narrow enough to sit beside the panel.
constexpr int kMinimumWidth = 360;
// A title bar holds the window's icon and up to three buttons beside the title, with margins;
// window managers draw them from 16 to about 28 pixels wide.
constexpr int kTitleBarAllowance = 140;

QLabel* label(QWidget* window, const char* name)
{
    return window->findChild<QLabel*>(QString::fromUtf8(name));
}

QLabel* addLabel(QWidget* window, QVBoxLayout* layout, const char* name)
{
    auto* l = new QLabel(window);
    l->setObjectName(QString::fromUtf8(name));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    layout->addWidget(l);
    return l;
}

void fitToTexts(QWidget* window)
{
    const int width = std::max(kMinimumWidth, widthForTitle(window, window->windowTitle()));
    window->setMinimumWidth(width);
    QLayout* layout = window->layout();
    const int height = layout != nullptr && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                                         : window->sizeHint().height();
    window->resize(width, std::max(height, window->minimumSizeHint().height()));
}

}  // namespace

bool widgetsAvailable()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

Language languageOf(int value)
{
    switch (value) {
    case 0: return Language::Simplified;
    case 1: return Language::Traditional;
    default: return Language::English;
    }
}

QString LocalText::in(Language language) const
{
    switch (language) {
    case Language::Simplified: return QString::fromUtf8(simplified);
    case Language::Traditional: return QString::fromUtf8(traditional);
    case Language::English: break;
    }
    return QString::fromUtf8(english);
}

QWidget* createCompanionWindow(const WindowText& text, Language language)
{
    auto* window = new QWidget(nullptr, Qt::Tool);
    window->setObjectName(QString::fromUtf8(text.objectName));

    auto* layout = new QVBoxLayout(window);
    QLabel* heading = addLabel(window, layout, kHeadingName);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    addLabel(window, layout, kPurposeName);
    addLabel(window, layout, kDetailName)->hide();
    addLabel(window, layout, kNoteName);
    layout->addStretch(1);

    applyTexts(window, text, language);
    return window;
}

void applyTexts(QWidget* window, const WindowText& text, Language language)
{
    if (window == nullptr) return;
    const QString title = text.title.in(language);
    window->setWindowTitle(title);
    label(window, kHeadingName)->setText(title);
    label(window, kPurposeName)->setText(text.purpose.in(language));
    label(window, kNoteName)->setText(text.note.in(language));
    fitToTexts(window);
}

void setDetailText(QWidget* window, const QString& text)
{
    if (window == nullptr) return;
    QLabel* detail = label(window, kDetailName);
    if (detail == nullptr) return;
    detail->setText(text);
    detail->setVisible(!text.isEmpty());
    fitToTexts(window);
}

int widthForTitle(const QWidget* window, const QString& title)
{
    // Title bars mostly draw their text bold; measured so, the title fits in either weight.
    QFont font = window->font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarAllowance;
}

void showAndRaise(QWidget* window)
{
    if (window == nullptr) return;
    window->show();
    window->raise();
}

void destroyCompanionWindow(QWidget*& window)
{
    QWidget* doomed = window;
    window = nullptr;
    // After the QApplication is gone a widget can no longer be deleted safely; the process is
    // ending then, so leave it.
    if (doomed != nullptr && widgetsAvailable()) delete doomed;
}

}  // namespace pavona::companion
