#pragma once

#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace pavona {

// Shows a modal message box with a single OK button. Injected so start-up failures can be tested
// without a display or a user to press OK.
class MessageService {
public:
    virtual ~MessageService() = default;
    virtual void showMessageBox(QWidget* owner, const QString& text, const QString& caption) = 0;
    // Whether a box is open now (its modal loop is running).
    [[nodiscard]] virtual bool isShowing() const { return false; }
    // Closes the open box, if any, as its OK button would: the exit must not wait for a user.
    virtual void closeShown() {}
};

// At most one box at a time: a box opened while another one is open is not shown, so boxes
// never nest their modal loops.
class QtMessageService final : public MessageService {
public:
    void showMessageBox(QWidget* owner, const QString& text, const QString& caption) override;
    [[nodiscard]] bool isShowing() const override { return !shown_.isNull(); }
    void closeShown() override;

private:
    QPointer<QMessageBox> shown_;
};

}  // namespace pavona
