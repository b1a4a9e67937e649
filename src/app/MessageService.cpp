/*
 * Shows a modal box with exec(), so the caller waits until it is closed.
 */
#include "app/MessageService.h"

#include <QMessageBox>

namespace pavona {

void QtMessageService::showMessageBox(QWidget* owner, const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace pavona
