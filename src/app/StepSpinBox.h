#pragma once

#include <QAbstractSpinBox>

namespace pavona {

// The up-down arrows beside a value edit. The value lives in the edit; the arrows only report
// which way the user stepped, and their own text never changes. Steps are reported at both ends
// of the range too: the handler alone decides whether a step is allowed.
class StepSpinBox final : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit StepSpinBox(QWidget* parent = nullptr);

    void setRange(int lower, int upper);
    [[nodiscard]] int lower() const { return lower_; }
    [[nodiscard]] int upper() const { return upper_; }

    void stepBy(int steps) override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    // +1 for a step up, -1 for a step down.
    void stepRequested(int direction);

protected:
    [[nodiscard]] StepEnabled stepEnabled() const override;

private:
    int lower_ = 0;
    int upper_ = 0;
};

}  // namespace pavona
