#pragma once

#include "core/binary/cusconvalue.h"
#include "core/dsp/eqband.h"

#include <QString>

namespace Tav::Cus {

// The display text of one control value: "-3.5 dB", "Mute (-3.5 dB)", "96 smp (192 kHz)", "Mute On", the EQ
// bands' texts one a line; "Bypass [" … "]" around it when the value is bypassed; "?" for other types.
QString ctlValueText(const Ost::CusConValue &value);

// Whether a mute value (a CusConMuteValue or a bool) reads as muted: exactly Muted or true.
bool isMuted(const QVariant &value);

// Eq bands as the filters and band texts of the DSP code take them.
Ost::EqBand toEqBand(const Ost::CusConEqBand &band);

} // namespace Tav::Cus
