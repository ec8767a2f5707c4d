/*
 * Turns JSON objects of a package into biquads, IIR filters, DSP channel stacks and limiter bands.
 * The small readers check the values and the larger ones are built from them: readLimiter goes
 * through the band readers, which both get their equalisers from readBandFilters. Values are
 * checked before a filter is constructed, so a faulty definition ends in an exception and no
 * partly filled result reaches the caller.
 */
#include "logic/speakerlib/filterdefinitions.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/iirfilter.h"
#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <cmath>

namespace Tav {

namespace {

const QString biquadTypes = QStringLiteral("0..10:\nLP6, LP12, HP6, HP12, Peak,LS6, LS12, HS6, HS12, AP6, AP12");

// Shared by the current and the deprecated spelling of a biquad, so both accept the same types.
bool isBiquadType(int type)
{
    return type >= 0 && type <= 10;
}

} // namespace

Ost::BiquadParam readBiquadParam(const Ost::JpObject &object)
{
    Ost::BiquadParam param;
    param.type = Ost::jsonInt(object, QStringLiteral("type"));
    param.frequency = Ost::jsonDouble(object, QStringLiteral("freq"));
    param.gain = Ost::jsonDouble(object, QStringLiteral("gain"));
    param.quality = Ost::jsonDouble(object, QStringLiteral("q"));
    // Checked only after all four members are read, so a missing or malformed member is reported
    // before a type out of range.
    if (!isBiquadType(param.type))
        throw Ost::ConfigurationErrorJP(object.path.child(QStringLiteral("type")),
                                        QStringLiteral("Allowed values for x_filter.type (biquad) are ") + biquadTypes);
    return param;
}

std::shared_ptr<Ost::BiquadFilter> makeBiquadFilter(const Ost::BiquadParam &param)
{
    return std::make_shared<Ost::BiquadFilter>(param, Ost::FrequencyGrid::defaultGrid());
}

int iirCharacteristicFromJson(const Ost::JpObject &object, const QString &key)
{
    const QString name = Ost::jsonString(object, key);
    // The match is exact, including case. The index itself is what the IIR design takes as its
    // characteristic, so the order of the name list matters as much as its texts.
    const int index = filterCharacteristicNames().indexOf(name);
    if (index < 0)
        throw Ost::ConfigurationErrorJP(object.path, QStringLiteral("Unknown filter type \"%1\"").arg(name));
    return index;
}

std::shared_ptr<Ost::IirFilter> readIirFilter(const Ost::JpObject &object, bool dspStack)
{
    const int type = Ost::jsonInt(object, QStringLiteral("type"));
    const double frequency = Ost::jsonDouble(object, QStringLiteral("freq"));
    const int characteristic = iirCharacteristicFromJson(object, QStringLiteral("char"));
    const int order = Ost::jsonInt(object, QStringLiteral("order"));
    // Tested after the other members have been read and before any filter is built. The two throws
    // carry the same text and differ only in how they name the place: the full JSON path for a DSP
    // stack, the bare word "type" for the rest.
    if (type != 0 && type != 1) {
        const QString text = QStringLiteral("Allowed values for x_filter.type are 0 (LP) or 1 (HP).");
        if (dspStack)
            throw Ost::ConfigurationErrorJP(object.path.child(QStringLiteral("type")), text);
        throw Ost::ConfigurationError(QStringLiteral("type"), text);
    }
    // The design would throw a plain error for these orders, allocate for huge ones, or give NaN at 0 Hz.
    if (order >= 1) {
        // The limit is tested first, so an order of 65 is refused without asking the design
        // whether it supports it.
        if (order > maxIirOrder || !Ost::IirFilter::isValidOrder(characteristic, order))
            throw Ost::ConfigurationError(QStringLiteral("order"), QStringLiteral("Unsupported filter order %1").arg(order));
        // Both tests are needed: NaN compares false with everything and would pass "<= 0", and
        // infinity is greater than 0.
        if (!std::isfinite(frequency) || frequency <= 0.0)
            throw Ost::ConfigurationError(QStringLiteral("freq"),
                                          QStringLiteral("Invalid filter frequency %1").arg(frequency));
    }
    // An order of 0 or less arrives here with its frequency unchecked, since the tests above apply
    // from order 1 on.
    return std::make_shared<Ost::IirFilter>(frequency, type, characteristic, order,
                                            Ost::FrequencyGrid::defaultGrid());
}

std::shared_ptr<ChannelFilterStack> readDspFilterStack(const Ost::JpObject &object)
{
    // An entry without "class" counts as "simulation" and so yields the null pointer as well;
    // callers must test the result before using it.
    if (Ost::jsonStringOr(object, QStringLiteral("class"), QStringLiteral("simulation")) != QLatin1String("dsp"))
        return {};
    const QString strategy = Ost::jsonString(object, QStringLiteral("strategy"));
    auto stack = std::make_shared<ChannelFilterStack>();
    // A serial entry contributes one filter for each object in "filters", in the order of the
    // array. With any other strategy the entry itself is the single filter and is handed over
    // whole.
    if (strategy == QLatin1String("serial")) {
        for (const Ost::JpObject &member : Ost::toObjectList(Ost::jsonArray(object, QStringLiteral("filters"))))
            stack->addJsonFilter(member);
    } else {
        stack->addJsonFilter(object);
    }
    return stack;
}

QVector<std::shared_ptr<Ost::BiquadFilter>> readBandFilters(const Ost::JpObject &band)
{
    QVector<std::shared_ptr<Ost::BiquadFilter>> filters;
    // The mere presence of "eqs" selects the new form, so an empty array means a band without
    // filters and does not fall back to the old keys.
    if (band.object.contains(QStringLiteral("eqs"))) {
        for (const Ost::JpObject &eq : Ost::toObjectList(Ost::jsonArray(band, QStringLiteral("eqs"))))
            filters.append(makeBiquadFilter(readBiquadParam(eq)));
        // Runs after the list is read, so a fault inside an equaliser is reported ahead of this
        // conflict. Only these two old keys are looked for; an "eq_gain" beside "eqs" is ignored.
        if (band.object.contains(QStringLiteral("eq_active")) || band.object.contains(QStringLiteral("eq_type")))
            throw Ost::ConfigurationError(
                QStringLiteral("eqs"),
                QStringLiteral("\"eqs\" can't be used together with deprecated \"eq_type\", \"eq_active\""));
        return filters;
    }
    // A missing "eq_active" counts as true. When it is false the other old keys are not read at
    // all, so they may be absent or malformed.
    if (!Ost::jsonBoolOr(band, QStringLiteral("eq_active"), true))
        return filters;
    // The old keys carry an "eq_" prefix, so readBiquadParam cannot read them and the type check
    // is repeated here, with a message that names the limiter band.
    Ost::BiquadParam param;
    param.type = Ost::jsonInt(band, QStringLiteral("eq_type"));
    if (!isBiquadType(param.type))
        throw Ost::ConfigurationError(QStringLiteral("eq_type"),
                                      QStringLiteral("Allowed values for x_filter.type (limiter.band) are ")
                                          + biquadTypes);
    param.gain = Ost::jsonDouble(band, QStringLiteral("eq_gain"));
    param.quality = Ost::jsonDouble(band, QStringLiteral("eq_q"));
    param.frequency = Ost::jsonDouble(band, QStringLiteral("eq_freq"));
    filters.append(makeBiquadFilter(param));
    return filters;
}

SpeakerComponentDescription::Limiter::PeakBand readLimiterPeakBand(const Ost::JpObject &band)
{
    SpeakerComponentDescription::Limiter::PeakBand peak;
    peak.filters = readBandFilters(band);
    peak.powerThreshold = Ost::jsonDouble(band, QStringLiteral("power_threshold"));
    return peak;
}

// Takes its filters and threshold from the same keys as a peak band and additionally requires the
// time constant and the release rate.
SpeakerComponentDescription::Limiter::RmsBand readLimiterRmsBand(const Ost::JpObject &band)
{
    SpeakerComponentDescription::Limiter::RmsBand rms;
    rms.filters = readBandFilters(band);
    rms.powerThreshold = Ost::jsonDouble(band, QStringLiteral("power_threshold"));
    rms.timeconstant = Ost::jsonDouble(band, QStringLiteral("timeconstant"));
    rms.releaseRate = Ost::jsonDouble(band, QStringLiteral("release_rate"));
    return rms;
}

SpeakerComponentDescription::Limiter readLimiter(const Ost::JpObject &object)
{
    SpeakerComponentDescription::Limiter limiter;
    limiter.ampMaxPower = Ost::jsonDouble(object, QStringLiteral("amp_max_power"));
    limiter.speakerImpedance = Ost::jsonDouble(object, QStringLiteral("speaker_impedance"));
    for (const Ost::JpObject &band : Ost::toObjectList(Ost::jsonArray(object, QStringLiteral("bands"))))
        limiter.bands.append(readLimiterPeakBand(band));
    // Packages without "rms_bands" are accepted and get a limiter with peak bands only, whereas
    // "bands" is read unconditionally.
    if (object.object.contains(QStringLiteral("rms_bands")))
        for (const Ost::JpObject &band :
             Ost::toObjectList(Ost::jsonArrayOrEmpty(object, QStringLiteral("rms_bands"))))
            limiter.rmsBands.append(readLimiterRmsBand(band));
    return limiter;
}

} // namespace Tav
