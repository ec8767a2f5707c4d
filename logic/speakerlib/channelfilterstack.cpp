/*
 * Models a DSP channel as a chain in which one stage holds gain, delay and polarity, and the
 * filters are appended behind it. The filters are also kept in members by kind, so adding one has
 * to update both that member and the chain. Stage values include offsets: the level references for
 * the gain and the base delay for the delay. Setters add these offsets and getters take them off
 * again, so callers see only the channel's own values.
 */
#include "logic/speakerlib/channelfilterstack.h"

#include "core/dsp/iirfilter.h"
#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"
#include "logic/speakerlib/filterdefinitions.h"

#include <boost/math/constants/constants.hpp>

#include <cmath>

namespace Tav {

ChannelFilterStack::ChannelFilterStack(const Ost::FrequencyGrid &grid)
    : Ost::SerialFilter(grid), m_stage(std::make_shared<Ost::GainDelayPhaseFilter>())
{
    m_stageIndex = append(m_stage);
}

ChannelFilterStack::ChannelFilterStack(const ChannelFilterStack &other)
    : Ost::SerialFilter(other), m_firFilter(other.m_firFilter), m_firIndex(other.m_firIndex),
      m_firInChain(other.m_firInChain), m_xoverFilters(other.m_xoverFilters), m_eqFilters(other.m_eqFilters),
      m_stage(std::make_shared<Ost::GainDelayPhaseFilter>(*other.m_stage)), m_stageIndex(other.m_stageIndex),
      m_baseDelay(other.m_baseDelay), m_dacOutDbu(other.m_dacOutDbu), m_adcInDbu(other.m_adcInDbu),
      m_extGain(other.m_extGain)
{
    // The base copy still holds the other stack's stage. Without this swap, setters would change
    // the copy's own stage while its chain went on using the other one.
    replaceMember(m_stageIndex, m_stage);
}

ChannelFilterStack::~ChannelFilterStack() = default;

void ChannelFilterStack::addXover(Ost::FilterPtr filter)
{
    // The list takes its copy before the pointer is moved into the chain; in the reverse order it
    // would store an empty pointer.
    m_xoverFilters.append(filter);
    append(std::move(filter));
}

void ChannelFilterStack::addEq(Ost::FilterPtr filter)
{
    m_eqFilters.append(filter);
    append(std::move(filter));
}

void ChannelFilterStack::setFirFilter(Ost::FilterPtr filter)
{
    m_firFilter = filter;
    if (m_firInChain) {
        // A later FIR takes the place of the first one, so m_firIndex stays valid and the chain
        // never holds two.
        replaceMember(m_firIndex, std::move(filter));
    } else {
        m_firIndex = append(std::move(filter));
        m_firInChain = true;
    }
}

void ChannelFilterStack::addJsonFilter(const Ost::JpObject &object)
{
    const QString strategy = Ost::jsonString(object, QStringLiteral("strategy"));
    if (strategy == QLatin1String("gain_delay")) {
        // All fields are read before any is applied, so a missing one throws with the stage
        // unchanged. A second "gain_delay" overwrites the first, whereas "iir" and "eq" objects
        // add up.
        const double gainDb = Ost::jsonDouble(object, QStringLiteral("gain_db"));
        const double delayMs = Ost::jsonDouble(object, QStringLiteral("delay_ms"));
        const bool invert = Ost::jsonBoolOr(object, QStringLiteral("phase_invert"), false);
        setGain(gainDb);
        setDelay(delayMs / 1000.0);
        setPhaseInvert(invert);
    } else if (strategy == QLatin1String("iir")) {
        addXover(readIirFilter(object, true));
    } else if (strategy == QLatin1String("eq")) {
        addEq(makeBiquadFilter(readBiquadParam(object)));
    } else {
        throw Ost::ConfigurationError(
            QStringLiteral("strategy"),
            QStringLiteral("Allowed values for class dsp filter.strategy are \"iir\", \"gain_delay\", and \"eq\"."));
    }
}

QList<Ost::Filter *> ChannelFilterStack::xoverFilters() const
{
    QList<Ost::Filter *> list;
    for (const Ost::FilterPtr &f : m_xoverFilters)
        list.append(f.get());
    return list;
}

QList<Ost::Filter *> ChannelFilterStack::eqFilters() const
{
    QList<Ost::Filter *> list;
    for (const Ost::FilterPtr &f : m_eqFilters)
        list.append(f.get());
    return list;
}

void ChannelFilterStack::setGain(double dB)
{
    // With 10 dBu out, 4 dBu in and no external gain the reference is 6 dB, so a channel gain of
    // -6 dB gives a stage gain of exp(0) = 1.
    m_stage->gain = std::exp((dB + referenceDb()) * dbFactor);
}

double ChannelFilterStack::gain() const
{
    return 20.0 * std::log10(m_stage->gain) - referenceDb();
}

void ChannelFilterStack::setDacOutDbu(double dBu)
{
    // The gain must be read before the reference changes, because gain() subtracts the current
    // reference. At 0 dB, going from 0 to 6 dBu moves the stage gain from 1 to about 2. A muted
    // channel stays muted, as −∞ dB maps back to 0.
    const double g = gain();
    m_dacOutDbu = dBu;
    setGain(g);
}

void ChannelFilterStack::setAdcInDbu(double dBu)
{
    const double g = gain();
    m_adcInDbu = dBu;
    setGain(g);
}

void ChannelFilterStack::setExtGain(double dB)
{
    const double g = gain();
    m_extGain = dB;
    setGain(g);
}

double ChannelFilterStack::dacOutVoltage() const
{
    // 0 dBu is 0.7746 V, so 20 dBu gives 7.746 V.
    return 0.7746 * std::exp(m_dacOutDbu * dbFactor);
}

void ChannelFilterStack::mute()
{
    m_stage->gain *= 0.0;
}

void ChannelFilterStack::setDelay(double seconds)
{
    m_stage->delay = seconds + m_baseDelay;
}

double ChannelFilterStack::delay() const
{
    return m_stage->delay - m_baseDelay;
}

void ChannelFilterStack::setBaseDelay(double seconds)
{
    // The old base is taken out before the new one goes in: a stage delay of 12 ms with a 2 ms
    // base becomes 15 ms with a 5 ms base, and delay() stays at 10 ms.
    m_stage->delay = m_stage->delay - m_baseDelay + seconds;
    m_baseDelay = seconds;
}

void ChannelFilterStack::setPhaseInvert(bool inverted)
{
    m_stage->phase = inverted ? boost::math::double_constants::pi : 0.0;
}

bool ChannelFilterStack::isPhaseInverted() const
{
    // The exact comparison works because setPhaseInvert() stores this very constant.
    return m_stage->phase == boost::math::double_constants::pi;
}

} // namespace Tav
