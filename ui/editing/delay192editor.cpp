/*
 * Holds the delay as a whole count of 192 kHz samples in m_samples and converts it only for
 * display and input. inUnit feeds the value box and the sum label; fromUnit turns an edit back
 * into a count. showValue rewrites the box after a change of value, range, unit or rate with
 * m_updating set, so valueChanged is emitted for edits in the box but not for setValue.
 */
#include "ui/editing/delay192editor.h"

#include "core/dsp/itemfilters.h"
#include "logic/presets/developerpresetrules.h"
#include "ui/kit/cautiouswidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>

#include <cmath>

namespace OstGui {

namespace {

constexpr double Rate192k = 192000.0;

// The unit of Tav::delayInUnit and Ost::convertDelay for a combo-box unit that is a length or a time.
int delayUnitOf(int unit)
{
    switch (unit) {
    case Delay192Editor::Milliseconds:
        return Ost::DelayMilliseconds;
    case Delay192Editor::Millimetres:
        return Ost::DelayMillimetres;
    case Delay192Editor::Metres:
        return Ost::DelayMetres;
    // Feet ends up here, and so would the two sample units, which is why inUnit and fromUnit deal
    // with those before calling this.
    default:
        return Ost::DelayFeet;
    }
}

int decimalsOf(int unit)
{
    switch (unit) {
    case Delay192Editor::Milliseconds:
    case Delay192Editor::Feet:
        return 2;
    case Delay192Editor::Metres:
        return 3;
    default:
        return 0;
    }
}

} // namespace

Delay192Editor::Delay192Editor(QWidget *parent) : AbstractPresetValueEditor(parent)
{
    setObjectName(QStringLiteral("Delay192Editor"));
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);
    m_valueBox = new CautiousDoubleSpinBox(this);
    m_valueBox->setObjectName(QStringLiteral("delayValueBox"));
    m_valueBox->setKeyboardTracking(false);
    m_unitBox = new CautiousComboBox(this);
    m_unitBox->setObjectName(QStringLiteral("delayUnitBox"));
    // The order must match the Unit enum, because the index is stored as m_unit and compared with
    // its values.
    m_unitBox->addItems({tr("ms"), tr("mm"), tr("m"), tr("ft"), tr("smp"), tr("smp (192 kHz)")});
    m_sumLabel = new QLabel(this);
    m_sumLabel->setObjectName(QStringLiteral("delaySumLabel"));
    m_sumLabel->setVisible(false);
    layout->addWidget(m_valueBox);
    layout->addWidget(m_unitBox);
    layout->addWidget(m_sumLabel);
    showValue();

    connect(m_unitBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        m_unit = i;
        showValue();
        updateSumLabel();
    });
    connect(m_valueBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double x) {
        // Changing decimals, range or value in showValue can make the box fire with a rounded or
        // clamped number, which would otherwise overwrite the exact count.
        if (m_updating)
            return;
        // 0.01 ms is 1.92 samples and becomes 2.
        const int n = int(std::lround(fromUnit(x, m_unit)));
        if (n == m_samples)
            return;
        m_samples = n;
        Q_EMIT valueChanged(QVariant(n));
    });
}

Delay192Editor::~Delay192Editor() = default;

void Delay192Editor::setValue(const QVariant &value)
{
    m_samples = value.toInt();
    showValue();
}

void Delay192Editor::setRange(double min, double max)
{
    m_min = min;
    m_max = max;
    showValue();
}

double Delay192Editor::value() const
{
    return m_samples;
}

void Delay192Editor::setSampleRate(double sampleRate)
{
    m_sampleRate = sampleRate;
    showValue();
    updateSumLabel();
}

void Delay192Editor::setUnit(int unit)
{
    // Goes through the combo box so that its index handler stores m_unit and refreshes the
    // display; the current index again changes nothing.
    m_unitBox->setCurrentIndex(unit);
}

void Delay192Editor::setSumDelay(std::optional<int> samples)
{
    m_sumDelay = samples;
    updateSumLabel();
}

void Delay192Editor::updateSumLabel()
{
    m_sumLabel->setVisible(m_sumDelay.has_value());
    if (!m_sumDelay)
        return;
    m_sumLabel->setText(
        tr("Σ %1 %2").arg(sumInUnit(*m_sumDelay), 0, 'f', decimalsOf(m_unit)).arg(m_unitBox->currentText()));
}

double Delay192Editor::sumInUnit(int samples) const
{
    return inUnit(samples, m_unit);
}

double Delay192Editor::inUnit(double samples192k, int unit) const
{
    // Rounds down to whole samples: at 48 kHz a count of 7 gives 1.75 and shows as 1, while
    // m_samples stays 7.
    if (unit == Samples)
        return std::floor(samples192k * m_sampleRate / Rate192k);
    if (unit == Samples192k)
        return samples192k;
    return Tav::delayInUnit(Ost::DelayValue{samples192k / Rate192k, m_temperature, m_sampleRate},
                            delayUnitOf(unit));
}

double Delay192Editor::fromUnit(double x, int unit) const
{
    if (unit == Samples)
        return x * Rate192k / m_sampleRate;
    if (unit == Samples192k)
        return x;
    return Ost::convertDelay(x, delayUnitOf(unit), m_temperature, m_sampleRate).seconds * Rate192k;
}

void Delay192Editor::showValue()
{
    QScopedValueRollback<bool> updating(m_updating, true);
    // Decimals come first because the box rounds its limits and value to them, and the range comes
    // before the value because the box clamps to it.
    m_valueBox->setDecimals(decimalsOf(m_unit));
    m_valueBox->setRange(inUnit(m_min, m_unit), inUnit(m_max, m_unit));
    m_valueBox->setValue(inUnit(m_samples, m_unit));
}

} // namespace OstGui
