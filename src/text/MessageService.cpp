/*
 * Runs one modal QMessageBox on the stack and keeps a guarded pointer to it, so that calls made
 * from within exec()'s event loop can detect or close the box.
 */
#include "text/MessageService.h"

#include "text/Logging.h"

#include <QMessageBox>

namespace pavona {

void QtMessageService::showMessageBox(QWidget* owner, const QString& text, const QString& caption)
{
    if (isShowing()) {
        qCWarning(lcText) << "a message box is open already; not shown:" << text;
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    shown_ = &box;
    box.exec();
    shown_.clear();
}

void QtMessageService::closeShown()
{
    if (shown_) shown_->done(QMessageBox::Ok);
}

}  // namespace pavona
