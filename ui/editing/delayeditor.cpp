/*
 * Keeps the delay in the samples box and treats the ms, mm, m and ft boxes as views of it. A
 * changed count runs updateUnitBoxes and then emits valueChanged. An edit in a derived box is
 * converted to samples and goes through onDerivedValueChanged and setValue into the samples box,
 * from where it takes the same path. m_updating marks the times when the derived boxes are written
 * by code, so that their rounded values are not taken for edits.
 */
#include "ui/editing/delayeditor.h"

#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/guihelpers.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

namespace {

constexpr double FeetPerMetre = 1.0 / 0.3048;

CautiousDoubleSpinBox *derivedBox(QWidget *parent, const char *name, int decimals, const QString &suffix)
{
    auto *box = new CautiousDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    // The value is reported once typing is finished; otherwise the first digit of "12" would
    // already be converted and the box rewritten under the user's cursor.
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

DelayEditor::DelayEditor(QWidget *parent) : AbstractPresetValueEditor(parent)
{
    setObjectName(QStringLiteral("DelayEditor"));
    setWindowTitle(QStringLiteral("Form"));
    resize(311, 28);
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout_2"));
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);

    m_samplesBox = new CautiousSpinBox(this);
    m_samplesBox->setObjectName(QStringLiteral("delaySamplesBox"));
    m_samplesBox->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // Room for five digits, the unit and the arrows: "24 smp" must not read "24 sm".
    m_samplesBox->setMinimumWidth(
        std::max(70, m_samplesBox->fontMetrics().horizontalAdvance(QStringLiteral("00000") + tr(" smp")) +
                         OstGui::dpiScaled(30)));
    m_samplesBox->setSingleStep(2);
    m_samplesBox->setSuffix(tr(" smp"));
    m_samplesBox->setKeyboardTracking(false);
    m_msBox = derivedBox(this, "delayMsBox", 2, tr(" ms"));
    m_msBox->setSingleStep(0.1);
    m_mmBox = derivedBox(this, "delayMmBox", 0, tr(" mm"));
    m_mmBox->setMaximum(1000);
    m_mBox = derivedBox(this, "delayMBox", 2, tr(" m"));
    m_mBox->setSingleStep(0.1);
    m_mBox->setMaximum(1000);
    m_ftBox = derivedBox(this, "delayFtBox", 2, tr(" ft"));
    for (QWidget *w :
         {static_cast<QWidget *>(m_samplesBox), static_cast<QWidget *>(m_msBox),
          static_cast<QWidget *>(m_mmBox), static_cast<QWidget *>(m_mBox), static_cast<QWidget *>(m_ftBox)})
        layout->addWidget(w);
    m_mBox->hide();
    applyReadOnly();

    connect(m_samplesBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int n) {
        updateUnitBoxes(n);
        Q_EMIT valueChanged(QVariant(n));
    });
    // Read once and captured by the three length handlers below, so they rely on m_temperature
    // keeping the value it has at construction.
    const double c = speedOfSound();
    connect(m_msBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this](double x) { onDerivedValueChanged(x / 1000.0 * m_sampleRate); });
    connect(m_mmBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this, c](double x) { onDerivedValueChanged(x / (c * 1000.0) * m_sampleRate); });
    connect(m_mBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this, c](double x) { onDerivedValueChanged(x / c * m_sampleRate); });
    // 10 ft are 3.048 m, which sound covers in about 8.88 ms, or 426 samples at 48 kHz.
    connect(m_ftBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this, c](double x) { onDerivedValueChanged(x / c * 0.3048 * m_sampleRate); });
}

DelayEditor::~DelayEditor() = default;

double DelayEditor::speedOfSound() const
{
    // The speed grows with the square root of the absolute temperature: 331.3 m/s at 0 °C, about
    // 343.2 m/s at 20 °C.
    return 331.3 * std::sqrt(1.0 + m_temperature / 273.15);
}

void DelayEditor::setValue(const QVariant &value)
{
    int n = value.toInt();
    // The remainder carries the sign of n, so 5 becomes 4 and -5 becomes -4.
    if (!m_oddSamplesAllowed)
        n -= n % 2;
    // If this changes the count, the box fires and valueChanged is emitted, so calls from code are
    // reported just like edits.
    m_samplesBox->setValue(n);
}

double DelayEditor::value() const
{
    return m_samplesBox->value();
}

void DelayEditor::setRange(double min, double max)
{
    const double t0 = min / m_sampleRate;
    const double t1 = max / m_sampleRate;
    const double c = speedOfSound();
    {
        // Clamped derived values must not come back as edits.
        QScopedValueRollback<bool> updating(m_updating, true);
        // With 0 to 4800 samples at 48 kHz the boxes end at 100 ms, 34.32 m and 112.6 ft, and the
        // samples box at 4801.
        m_msBox->setRange(t0 * 1000.0, t1 * 1000.0);
        m_mmBox->setRange(c * t0 * 1000.0, c * t1 * 1000.0);
        m_mBox->setRange(c * t0, c * t1);
        m_ftBox->setRange(c * t0 * FeetPerMetre, c * t1 * FeetPerMetre);
    }
    // Outside the guarded block: a count clamped by the new range is a real change and is emitted.
    m_samplesBox->setRange(int(min), int(max) + 1);
    // Needed even when the count stays the same, because the new ranges may have clamped the
    // derived boxes.
    updateUnitBoxes(m_samplesBox->value());
}

void DelayEditor::setSampleRate(double sampleRate)
{
    m_sampleRate = sampleRate;
    updateUnitBoxes(m_samplesBox->value());
}

void DelayEditor::setDerivedUnitsReadOnly(bool readOnly)
{
    m_derivedUnitsReadOnly = readOnly;
    applyReadOnly();
}

void DelayEditor::setDerivedUnitArrows(bool shown)
{
    m_derivedUnitArrows = shown;
    applyReadOnly();
}

void DelayEditor::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    applyReadOnly();
}

void DelayEditor::applyReadOnly()
{
    // Either flag locks the derived boxes, so setReadOnly(false) does not open them while
    // m_derivedUnitsReadOnly is set.
    const bool derivedReadOnly = m_derivedUnitsReadOnly || m_readOnly;
    // A read-only box takes no focus and is drawn as a read-out, so that nothing invites typing: without
    // frame on the window's colour where no style sheet draws it otherwise.
    const auto apply = [](QAbstractSpinBox *box, bool readOnly, bool arrows) {
        box->setReadOnly(readOnly);
        box->setButtonSymbols(readOnly || !arrows ? QAbstractSpinBox::NoButtons
                                                  : QAbstractSpinBox::UpDownArrows);
        box->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::WheelFocus);
        box->setFrame(!readOnly);
        // Only the base is set; every other colour comes from the window as before.
        QPalette palette;
        // The palette starts fresh on each call, so a box that becomes editable again loses the
        // window colour.
        if (readOnly)
            palette.setBrush(QPalette::Base, box->palette().window());
        box->setPalette(palette);
        OstGui::repolish(box);
    };
    for (CautiousDoubleSpinBox *box : {m_msBox, m_mmBox, m_mBox, m_ftBox})
        apply(box, derivedReadOnly, m_derivedUnitArrows);
    apply(m_samplesBox, m_readOnly, true);
}

void DelayEditor::setCoarseDecimals(bool coarse)
{
    {
        // Fewer decimals round the shown value at once: 4 samples at 48 kHz go from 0.08 to 0.1
        // ms, which unguarded would come back as an edit.
        QScopedValueRollback<bool> updating(m_updating, true);
        m_msBox->setDecimals(coarse ? 1 : 2);
        m_ftBox->setDecimals(coarse ? 1 : 2);
    }
    // Recomputes from the count, so going back to two decimals restores 0.08 instead of keeping
    // 0.1.
    updateUnitBoxes(m_samplesBox->value());
}

void DelayEditor::setUnitsVisible(bool ms, bool mm, bool ft, bool m)
{
    m_msBox->setVisible(ms);
    m_mmBox->setVisible(mm);
    m_ftBox->setVisible(ft);
    m_mBox->setVisible(m);
}

void DelayEditor::setOddSamplesAllowed(bool allowed)
{
    m_oddSamplesAllowed = allowed;
    // A step of 2 keeps the arrows on even counts. The present count is left as it is; the flag
    // takes effect in the next setValue.
    m_samplesBox->setSingleStep(allowed ? 1 : 2);
}

void DelayEditor::updateUnitBoxes(int samples)
{
    QScopedValueRollback<bool> updating(m_updating, true);
    const double t = samples / m_sampleRate;
    const double c = speedOfSound();
    m_msBox->setValue(t * 1000.0);
    m_mmBox->setValue(c * t * 1000.0);
    m_mBox->setValue(c * t);
    m_ftBox->setValue(c * t * FeetPerMetre);
}

void DelayEditor::onDerivedValueChanged(double samples)
{
    if (m_updating)
        return;
    // toInt rounds the double to the nearest integer before the odd rule applies: 0.1 ms at 48 kHz
    // is 4.8 samples, becomes 5, then 4, and the ms box shows 0.08.
    setValue(QVariant(samples));
}
