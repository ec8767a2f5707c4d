#include "logic/speakerlib/channelfilterstack.h"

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
    replaceMember(m_stageIndex, m_stage);
}

ChannelFilterStack::~ChannelFilterStack() = default;

void ChannelFilterStack::addXover(Ost::FilterPtr filter)
{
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
        replaceMember(m_firIndex, std::move(filter));
    } else {
        m_firIndex = append(std::move(filter));
        m_firInChain = true;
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
    m_stage->gain = std::exp((dB + referenceDb()) * dbFactor);
}

double ChannelFilterStack::gain() const
{
    return 20.0 * std::log10(m_stage->gain) - referenceDb();
}

void ChannelFilterStack::setDacOutDbu(double dBu)
{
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
    m_stage->delay = m_stage->delay - m_baseDelay + seconds;
    m_baseDelay = seconds;
}

void ChannelFilterStack::setPhaseInvert(bool inverted)
{
    m_stage->phase = inverted ? boost::math::double_constants::pi : 0.0;
}

bool ChannelFilterStack::isPhaseInverted() const
{
    return m_stage->phase == boost::math::double_constants::pi;
}

} // namespace Tav
