#pragma once

#include <QString>

class QWidget;

namespace pavona {

// Shows a modal message box with a single OK button. Injected so start-up failures can be tested
// without a display or a user to press OK.
class MessageService {
public:
    virtual ~MessageService() = default;
    virtual void showMessageBox(QWidget* owner, const QString& text, const QString& caption) = 0;
};

class QtMessageService final : public MessageService {
public:
    void showMessageBox(QWidget* owner, const QString& text, const QString& caption) override;
};

}  // namespace pavona
