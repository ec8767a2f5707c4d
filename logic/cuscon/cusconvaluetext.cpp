/*
 * Turns control values into display text and brings mute and EQ data into the forms other code
 * takes. ctlValueText picks the wording by the value's type, with isMuted for mutes and toEqBand
 * for each EQ band, and adds the bypass frame last.
 */
#include "logic/cuscon/cusconvaluetext.h"

#include "logic/presets/presetutils.h"

#include <QCoreApplication>
#include <QStringList>

namespace Tav::Cus {

namespace {

QString tr(const char *text)
{
    // All texts are looked up in the "QObject" context, so their translations must be filed there.
    return QCoreApplication::translate("QObject", text);
}

} // namespace

bool isMuted(const QVariant &value)
{
    // The exact type is tested, not convertibility: an integer 1 reads as not muted, and so do
    // PartiallyMuted and NoState.
    if (value.userType() == qMetaTypeId<Ost::CusConMuteValue>())
        return value.value<Ost::CusConMuteValue>() == Ost::CusConMuteValue::Muted;
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    return false;
}

Ost::EqBand toEqBand(const Ost::CusConEqBand &band)
{
    Ost::BiquadParam p;
    p.frequency = band.frequency;
    p.type = band.eqType;
    p.quality = band.quality;
    p.gain = band.gain;
    return {p, band.active};
}

QString ctlValueText(const Ost::CusConValue &value)
{
    QString text;
    switch (value.type) {
    case Ost::CusConCtlType::Gain: {
        // A variant that cannot be converted to a gain value shows as "0.0 dB".
        const auto g = value.value.canConvert<Ost::CusConGainValue>() ? value.value.value<Ost::CusConGainValue>()
                                                                      : Ost::CusConGainValue(false, 0.0);
        const QString s = tr("%1 dB").arg(g.second, 0, 'f', 1);
        text = g.first ? tr("Mute (%1)").arg(s) : s;
        break;
    }
    case Ost::CusConCtlType::Delay:
        text = tr("%1 smp (192 kHz)").arg(value.value.toInt());
        break;
    case Ost::CusConCtlType::Mute:
        text = isMuted(value.value) ? tr("Mute On") : tr("Mute Off");
        break;
    case Ost::CusConCtlType::EqParametric: {
        QStringList bands;
        // Without bands the text stays empty, and a bypassed EQ then reads "Bypass []".
        for (const Ost::CusConEqBand &b : value.value.value<Ost::CusConEqValue>().bands())
            bands << Tav::eqBandText(toEqBand(b));
        text = bands.join(QLatin1Char('\n'));
        break;
    }
    default:
        text = QStringLiteral("?");
        break;
    }
    if (value.bypass)
        text = tr("Bypass [") + text + QLatin1Char(']');
    return text;
}

} // namespace Tav::Cus
