#pragma once

// The transfer model of one DSP channel: a serial cascade whose first member is the channel's own
// gain/delay/phase stage, with typed access to its crossovers, EQs and FIR, and the channel's level references so
// that a gain in the preset's own terms (dB of the channel's gain control) becomes the stage's voltage gain.
// Built and adjusted in one thread, then only evaluated (from any number of threads); copies share the member
// filters but never the stage.

#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/serialfilter.h"

#include <QList>

#include <memory>

namespace Ost {
struct JpObject;
class TreeItem;
}

namespace Tav {

class ChannelFilterStack : public Ost::SerialFilter
{
public:
    explicit ChannelFilterStack(const Ost::FrequencyGrid &grid = Ost::FrequencyGrid::defaultGrid());
    // Shares every filter of the other stack but makes a stage of its own with the same values.
    ChannelFilterStack(const ChannelFilterStack &other);
    ChannelFilterStack &operator=(const ChannelFilterStack &) = delete;
    ~ChannelFilterStack() override;

    void addXover(Ost::FilterPtr filter);
    void addEq(Ost::FilterPtr filter);
    // Replaces the FIR member when there is one, else appends it.
    void setFirFilter(Ost::FilterPtr filter);

    // Applies one "gain_delay", "iir" or "eq" object of a filter definition; throws Ost::ConfigurationError.
    void addJsonFilter(const Ost::JpObject &object);

    // Not owning.
    Ost::Filter *firFilter() const { return m_firInChain ? m_firFilter.get() : nullptr; }
    QList<Ost::Filter *> xoverFilters() const;
    QList<Ost::Filter *> eqFilters() const;

    // dB of the channel's gain control; the stage gain also carries dacOutDbu − adcInDbu + extGain.
    void setGain(double dB);
    double gain() const;
    // Each keeps gain() as it was.
    void setDacOutDbu(double dBu);
    void setAdcInDbu(double dBu);
    void setExtGain(double dB);
    double dacOutDbu() const { return m_dacOutDbu; }
    double adcInDbu() const { return m_adcInDbu; }
    double extGain() const { return m_extGain; }
    // V at digital full scale.
    double dacOutVoltage() const;
    // gain() then reads −∞ until the next setGain.
    void mute();

    // Seconds; the stage delay also carries the base delay.
    void setDelay(double seconds);
    double delay() const;
    // The channel delay stays.
    void setBaseDelay(double seconds);
    double baseDelay() const { return m_baseDelay; }
    void setPhaseInvert(bool inverted);
    bool isPhaseInverted() const;

    const Ost::GainDelayPhaseFilter &stage() const { return *m_stage; }
    // Into a preset output: FIR taps, crossovers ("filter" children, or their sections as "eq" children where
    // the output has no "filter"), EQs, delay in whole samples, external gain and maximum voltage. Throws the
    // tree's errors for counts outside the output's child rules.
    void writeToOutputItem(Ost::TreeItem *item) const;

    // ln(10)/20: the linear factor of x dB is exp(x·dbFactor).
    static constexpr double dbFactor = 0.1151292546497023;

private:
    double referenceDb() const { return m_dacOutDbu - m_adcInDbu + m_extGain; }

    Ost::FilterPtr m_firFilter;
    std::size_t m_firIndex = 0;
    bool m_firInChain = false;
    QList<Ost::FilterPtr> m_xoverFilters;
    QList<Ost::FilterPtr> m_eqFilters;
    std::shared_ptr<Ost::GainDelayPhaseFilter> m_stage;
    std::size_t m_stageIndex = 0;
    double m_baseDelay = 0.0;
    double m_dacOutDbu = 0.0;
    double m_adcInDbu = 0.0;
    double m_extGain = 0.0;
};

} // namespace Tav
