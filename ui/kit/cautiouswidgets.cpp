/*
 * The cautious boxes only pass their parent to the wheel guard; the rest is the frequency box.
 * Each value change there picks a new single step from the table and refreshes the unit.
 * textFromValue and updateSuffix test the same focus state and 1000 Hz limit, and must keep doing
 * so, or number and unit would disagree.
 */
#include "ui/kit/cautiouswidgets.h"

#include <limits>

CautiousDoubleSpinBox::CautiousDoubleSpinBox(QWidget *parent) : WheelGuarded(parent) {}

CautiousSpinBox::CautiousSpinBox(QWidget *parent) : WheelGuarded(parent) {}

CautiousComboBox::CautiousComboBox(QWidget *parent) : WheelGuarded(parent) {}

FrequencyDoubleSpinBox::FrequencyDoubleSpinBox(bool compactDisplay, QWidget *parent)
    : QDoubleSpinBox(parent), m_compactDisplay(compactDisplay)
{
    // Without tracking, valueChanged does not fire at every key, so step and suffix stay put
    // during typing.
    setKeyboardTracking(false);
    setDecimals(0);
    setSuffix(QStringLiteral(" Hz"));
    connect(this, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] {
        adaptSingleStep(this, frequencyStepTable());
        updateSuffix();
    });
    // No value change has happened yet, so the step for the initial value 0, which is 5, is set
    // here.
    adaptSingleStep(this, frequencyStepTable());
}

const FrequencyDoubleSpinBox::StepTable &FrequencyDoubleSpinBox::frequencyStepTable()
{
    static const StepTable table{
        {100, 5},    {200, 10},   {500, 20},    {1000, 50},
        {2000, 100}, {5000, 200}, {10000, 500}, {std::numeric_limits<double>::max(), 1000}};
    return table;
}

void FrequencyDoubleSpinBox::adaptSingleStep(QDoubleSpinBox *box, const StepTable &table)
{
    const double value = box->value();
    for (const auto &[bound, step] : table) {
        // The comparison is strict: a value of exactly 100 skips the first pair and gets the step
        // 10.
        if (bound > value) {
            box->setSingleStep(step);
            return;
        }
    }
}

QString FrequencyDoubleSpinBox::textFromValue(double value) const
{
    if (hasFocus() || !m_compactDisplay)
        return QDoubleSpinBox::textFromValue(value);
    // Unfocused, 1500 becomes "1.5" to go with the kHz suffix.
    return locale().toString(value < 1000.0 ? value : value / 1000.0, 'g', 6);
}

void FrequencyDoubleSpinBox::focusInEvent(QFocusEvent *event)
{
    QDoubleSpinBox::focusInEvent(event);
    // Runs after the base handler. Setting the suffix also makes the box format its text again,
    // which switches the number between 1.5 and 1500.
    updateSuffix();
}

void FrequencyDoubleSpinBox::focusOutEvent(QFocusEvent *event)
{
    QDoubleSpinBox::focusOutEvent(event);
    updateSuffix();
}

void FrequencyDoubleSpinBox::updateSuffix()
{
    if (!m_compactDisplay)
        return;
    setSuffix(hasFocus() || value() < 1000.0 ? QStringLiteral(" Hz") : QStringLiteral(" kHz"));
}
