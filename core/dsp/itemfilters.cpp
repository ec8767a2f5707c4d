#include "core/dsp/itemfilters.h"

#include "core/dsp/bypassfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/floatvector.h"
#include "core/preset/itemproperties.h"
#include "core/preset/tiaddr.h"
#include "core/preset/treeitem.h"

#include <boost/math/constants/constants.hpp>

#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace Ost {

namespace {

const QString kActive = QStringLiteral("active");

} // namespace

double presetSampleRate(const DPreset *preset)
{
    const TIAddr address{"device", 0, "samplerate", 0};
    // A value that is not a number gives 0, as toDouble() does.
    if (preset && preset->contains(address))
        return preset->value(address).toDouble();
    return 48000.0;
}

DelayValue convertDelay(double value, int unit, double temperature, double sampleRate)
{
    const double c = 331.3 * std::sqrt(1.0 + temperature / 273.15);
    double seconds = 0.0;
    switch (unit) {
    case DelaySeconds:
        seconds = value;
        break;
    case DelayMilliseconds:
        seconds = value / 1000.0;
        break;
    case DelayMetres:
        seconds = value / c;
        break;
    case DelayFeet:
        seconds = value * 0.3048 / c;
        break;
    case DelaySamples:
        seconds = value / sampleRate;
        break;
    case DelayMillimetres:
        seconds = value / (c * 1000.0);
        break;
    default:
        break;
    }
    return DelayValue{seconds, temperature, sampleRate};
}

std::unique_ptr<BiquadFilter> makeBiquadFilterFromItem(const TreeItem *item, double fs)
{
    const QString eqtype = QStringLiteral("eqtype");
    const int type = item->childValue(eqtype).toInt();
    if (type < 0 || type > 10)
        throw TreeItemDataOutOfRange(type, eqtype);
    const double frequency = item->childValue(QStringLiteral("frequency")).toDouble();
    const double gain = item->childValue(QStringLiteral("gain")).toDouble();
    const double quality = item->childValue(QStringLiteral("quality")).toDouble();
    return std::make_unique<BiquadFilter>(frequency, type, quality, gain, FrequencyGrid::forSampleRate(fs));
}

std::unique_ptr<IirFilter> makeIirFilterFromItem(const TreeItem *item, double fs)
{
    const QString filtertype = QStringLiteral("filtertype");
    const int filterType = item->childValue(filtertype).toInt();
    if (filterType < 0 || filterType > 1)
        throw TreeItemDataOutOfRange(filterType, filtertype);
    const double frequency = item->childValue(QStringLiteral("frequency")).toDouble();
    const TreeItem *c = item->child(QStringLiteral("characteristic"), 0);
    const int characteristic = c->itemProperties()->binaryValue(c->value());
    const int order = item->childValue(QStringLiteral("order")).toInt();
    // The IIR constructor refuses orders its tables do not have.
    return std::make_unique<IirFilter>(frequency, filterType, characteristic, order,
                                       FrequencyGrid::forSampleRate(fs));
}

std::unique_ptr<Filter> makeFilterFromItem(const TreeItem *item, double fs)
{
    if (!item->childValue(kActive).toBool())
        return std::make_unique<BypassFilter>();
    if (item->xmlTag() == QLatin1String("eq"))
        return makeBiquadFilterFromItem(item, fs);
    return makeIirFilterFromItem(item, fs);
}

std::unique_ptr<GainDelayPhaseFilter> makeGainDelayPhaseFilterFromItem(const TreeItem *item, double fs)
{
    double delay = 0.0;
    if (const TreeItem *d = item->findChild(QStringLiteral("delay"))) {
        delay = d->value().toDouble() / fs;
    } else if (const TreeItem *du = item->findChild(QStringLiteral("delay-with-unit"))) {
        const int unit = du->childValue(QStringLiteral("delay-unit")).toInt();
        const double number = du->childValue(QStringLiteral("delay-num")).toDouble();
        // Unit 0 is milliseconds, anything else millimetres of sound path.
        delay = convertDelay(number, unit != 0 ? DelayMillimetres : DelayMilliseconds, 20.0, fs).seconds;
    }
    double gainDb = 0.0;
    if (const TreeItem *g = item->findChild(QStringLiteral("gain")))
        gainDb = g->value().toDouble();
    bool inverted = false;
    if (const TreeItem *p = item->findChild(QStringLiteral("phase-inversion")))
        inverted = p->value().toBool();

    auto filter = std::make_unique<GainDelayPhaseFilter>(FrequencyGrid::forSampleRate(fs));
    filter->delay = delay;
    filter->gain = std::exp(gainDb * std::log(10.0) / 20.0);
    filter->phase = inverted ? boost::math::double_constants::pi : 0.0;
    return filter;
}

std::unique_ptr<SerialFilter> makeSerialFilterFromOutputItem(const TreeItem *item, double fs)
{
    auto chain = std::make_unique<SerialFilter>();
    for (const TreeItem *eq : item->children(QStringLiteral("eq"))) {
        if (eq->childValue(kActive).toBool())
            chain->append(makeBiquadFilterFromItem(eq, fs));
    }
    for (const TreeItem *filter : item->children(QStringLiteral("filter"))) {
        if (filter->childValue(kActive).toBool())
            chain->append(makeIirFilterFromItem(filter, fs));
    }
    chain->append(makeGainDelayPhaseFilterFromItem(item, fs));
    return chain;
}

std::unique_ptr<FirFilter> makeFirFilterFromItem(const TreeItem *item, const FrequencyGrid &grid,
                                                 bool zeroDelay)
{
    const QVariant &value = item->value();
    FloatVector stored;
    if (value.userType() == floatVectorTypeId()) {
        stored = value.value<FloatVector>();
    } else if (value.canConvert<QVariantList>()) {
        // A list of numbers converts tap by tap; one that is not a number spoils the whole list.
        const QVariantList list = value.toList();
        stored.reserve(list.size());
        for (const QVariant &v : list) {
            bool ok = false;
            const float f = v.toFloat(&ok);
            if (!ok) {
                stored.clear();
                break;
            }
            stored.append(f);
        }
    }
    if (stored.isEmpty())
        return FirFilter::create(1, grid);
    std::vector<float> taps(stored.crbegin(), stored.crend());
    return FirFilter::fromTaps(taps, grid, zeroDelay);
}

void BiquadFilter::writeToItem(TreeItem *item) const
{
    const BiquadParam &p = m_param;
    item->setChildValue(QStringLiteral("eqtype"), p.type);
    item->setChildValue(QStringLiteral("frequency"), p.frequency);
    item->setChildValue(QStringLiteral("gain"), p.gain);
    item->setChildValue(QStringLiteral("quality"), p.quality);
    item->setChildValue(kActive, true);
}

void IirFilter::writeToItem(TreeItem *item) const
{
    item->setChildValue(QStringLiteral("order"), m_order);
    item->setChildValue(QStringLiteral("filtertype"), m_filterType);
    item->setChildValue(QStringLiteral("characteristic"), m_characteristic);
    item->setChildValue(QStringLiteral("frequency"), m_frequency);
    item->setChildValue(kActive, true);
}

void writeFirTapsToItem(const FirFilter *fir, TreeItem *item)
{
    FloatVector list;
    if (fir && !fir->taps().empty()) {
        const std::vector<float> &taps = fir->taps();
        list.reserve(int(taps.size()));
        std::copy(taps.crbegin(), taps.crend(), std::back_inserter(list));
    }
    item->setValue(QVariant::fromValue(list));
}

} // namespace Ost
