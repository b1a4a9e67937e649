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

    // What a screen reader calls each arrow ("监听音量增加", "Monitor volume up").
    void setArrowNames(const QString& up, const QString& down);
    [[nodiscard]] const QString& arrowName(int direction) const { return direction > 0 ? upName_ : downName_; }
    // The arrow's rectangle in this widget's coordinates: +1 the up arrow, -1 the down arrow.
    [[nodiscard]] QRect arrowRect(int direction) const;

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
    QString upName_;
    QString downName_;
};

}  // namespace pavona
