#pragma once

// Spin and combo boxes that ignore the mouse wheel unless they have the keyboard focus, so that scrolling a
// long editor page over them changes no value; and the frequency spin box that shows kHz and adapts its step.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <utility>
#include <vector>

#include <QWheelEvent>

// The wheel guard the three cautious boxes share: a wheel over an unfocused box is left to the parent (the
// page scrolls), a focused box turns as usual.
template<class Box> class WheelGuarded : public Box
{
public:
    explicit WheelGuarded(QWidget *parent = nullptr) : Box(parent) { this->setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        if (this->hasFocus())
            Box::wheelEvent(event);
        else
            event->ignore();
    }
};

class CautiousDoubleSpinBox : public WheelGuarded<QDoubleSpinBox>
{
    Q_OBJECT
public:
    explicit CautiousDoubleSpinBox(QWidget *parent = nullptr);
};

class CautiousSpinBox : public WheelGuarded<QSpinBox>
{
    Q_OBJECT
public:
    explicit CautiousSpinBox(QWidget *parent = nullptr);
};

class CautiousComboBox : public WheelGuarded<QComboBox>
{
    Q_OBJECT
public:
    explicit CautiousComboBox(QWidget *parent = nullptr);
};

class FrequencyDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    // (upper bound, step) pairs in rising order; the last bound is the largest double.
    using StepTable = std::vector<std::pair<double, double>>;

    // With compactDisplay, values of 1000 Hz and more show in kHz while the box has no focus.
    explicit FrequencyDoubleSpinBox(bool compactDisplay, QWidget *parent = nullptr);

    // Hz: 5 below 100, 10 below 200, ... 1000 from 10 kHz up.
    static const StepTable &frequencyStepTable();
    // Sets the box's single step to the step of the first pair whose bound is above its value.
    static void adaptSingleStep(QDoubleSpinBox *box, const StepTable &table);

    QString textFromValue(double value) const override;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateSuffix();

    const bool m_compactDisplay;
};
