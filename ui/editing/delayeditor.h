#pragma once

// A delay stored as a whole number of samples, edited in samples and shown (or edited) in ms, mm, m and ft
// of sound at the editor's sample rate and 20 °C. Odd sample counts are rounded towards zero unless
// allowed. After construction only the samples box is editable and the metre box is hidden. GUI thread.

#include "ui/editing/abstractpresetvalueeditor.h"

class CautiousDoubleSpinBox;
class CautiousSpinBox;

class DelayEditor : public AbstractPresetValueEditor
{
    Q_OBJECT

public:
    explicit DelayEditor(QWidget *parent = nullptr);
    ~DelayEditor() override;

    // Samples.
    void setValue(const QVariant &value) override;
    // Samples; the samples box takes one more than max.
    void setRange(double min, double max) override;
    double value() const override;

    // Hz; the derived boxes follow, nothing is emitted.
    void setSampleRate(double sampleRate);
    void setDerivedUnitsReadOnly(bool readOnly);
    // Editable derived boxes without arrows, for a narrow row: typing and the wheel still change them.
    void setDerivedUnitArrows(bool shown);
    void setReadOnly(bool readOnly);
    // One decimal in the ms and ft boxes instead of two.
    void setCoarseDecimals(bool coarse);
    void setUnitsVisible(bool ms, bool mm, bool ft, bool m);
    void setOddSamplesAllowed(bool allowed);

    double sampleRate() const { return m_sampleRate; }
    // m/s at the editor's temperature.
    double speedOfSound() const;

private:
    void updateUnitBoxes(int samples);
    void onDerivedValueChanged(double samples);
    void applyReadOnly();

    CautiousSpinBox *m_samplesBox;
    CautiousDoubleSpinBox *m_msBox;
    CautiousDoubleSpinBox *m_mmBox;
    CautiousDoubleSpinBox *m_mBox;
    CautiousDoubleSpinBox *m_ftBox;
    double m_sampleRate = 48000.0;
    double m_temperature = 20.0;
    bool m_derivedUnitsReadOnly = true;
    bool m_derivedUnitArrows = true;
    bool m_readOnly = false;
    bool m_oddSamplesAllowed = false;
    bool m_updating = false;
};
