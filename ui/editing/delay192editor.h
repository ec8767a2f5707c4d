#pragma once

// A delay stored in samples at 192 kHz, shown in a unit the user picks (ms, mm, m, ft, samples at the
// editor's sample rate, samples at 192 kHz), with an optional label giving the sum of this and further
// delays in the same unit. GUI thread.

#include "ui/editing/abstractpresetvalueeditor.h"

#include <optional>

class CautiousComboBox;
class CautiousDoubleSpinBox;
class QLabel;

namespace OstGui {

class Delay192Editor : public AbstractPresetValueEditor
{
    Q_OBJECT

public:
    // Unit indices of the combo box.
    enum Unit
    {
        Milliseconds = 0,
        Millimetres = 1,
        Metres = 2,
        Feet = 3,
        Samples = 4,
        Samples192k = 5
    };

    explicit Delay192Editor(QWidget *parent = nullptr);
    ~Delay192Editor() override;

    // Samples at 192 kHz.
    void setValue(const QVariant &value) override;
    void setRange(double min, double max) override;
    double value() const override;

    void setSampleRate(double sampleRate);
    void setUnit(int unit);
    int unit() const { return m_unit; }
    // Samples at 192 kHz; none hides the label.
    void setSumDelay(std::optional<int> samples);
    void updateSumLabel();
    // s samples at 192 kHz in the chosen unit.
    double sumInUnit(int samples) const;

private:
    double inUnit(double samples192k, int unit) const;
    double fromUnit(double x, int unit) const;
    void showValue();

    CautiousDoubleSpinBox *m_valueBox;
    CautiousComboBox *m_unitBox;
    QLabel *m_sumLabel;
    int m_unit = Milliseconds;
    int m_samples = 0;
    double m_min = 0.0;
    double m_max = 1e9;
    std::optional<int> m_sumDelay;
    double m_sampleRate = 48000.0;
    double m_temperature = 20.0;
    bool m_updating = false;
};

} // namespace OstGui
