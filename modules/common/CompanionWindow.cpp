#include "CompanionWindow.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace pavona::companion {

// Every QString here is built with fromUtf8, never from a QStringLiteral: a QString made from a
// literal points into the module's read-only data, and Qt may keep a copy of it.

namespace {

const char* const kDetailName = "detail";

}  // namespace

bool widgetsAvailable()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

QWidget* createCompanionWindow(const WindowText& text)
{
    auto* window = new QWidget(nullptr, Qt::Tool);
    window->setObjectName(QString::fromUtf8(text.objectName));
    window->setWindowTitle(QString::fromUtf8(text.title));

    auto* heading = new QLabel(QString::fromUtf8(text.title), window);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);

    auto* line = new QLabel(QString::fromUtf8(text.line), window);
    line->setWordWrap(true);

    auto* detail = new QLabel(window);
    detail->setObjectName(QString::fromUtf8(kDetailName));
    detail->setWordWrap(true);
    detail->hide();

    auto* layout = new QVBoxLayout(window);
    layout->addWidget(heading);
    layout->addWidget(line);
    layout->addWidget(detail);
    layout->addStretch(1);
    return window;
}

void setDetailText(QWidget* window, const QString& text)
{
    if (window == nullptr) return;
    auto* detail = window->findChild<QLabel*>(QString::fromUtf8(kDetailName));
    if (detail == nullptr) return;
    detail->setText(text);
    detail->setVisible(!text.isEmpty());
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
