#pragma once

// Current values of a custom controller: one per control, in control order, each holding a content type that
// depends on the control type (Gain: QPair<bool, double>; Delay: the "delay192" value; Mute: CusConMuteValue;
// EqParametric: CusConEqValue; other types: invalid).

#include "core/binary/cusconeqvalue.h"
#include "core/preset/ostnamespace.h"

#include <QMetaType>
#include <QPair>
#include <QVariant>
#include <QVector>

namespace Ost {

// A gain control's value: (muted, gain in dB).
using CusConGainValue = QPair<bool, double>;

struct CusConValue
{
    CusConCtlType type = CusConCtlType::NOTSET;
    QVariant value;
    bool bypass = false;

    bool operator==(const CusConValue &o) const
    {
        return type == o.type && value == o.value && bypass == o.bypass;
    }
};

struct CusConValues
{
    bool bypass = false;
    QVector<CusConValue> values;

    bool operator==(const CusConValues &o) const { return bypass == o.bypass && values == o.values; }
};

// Registers CusConEqValue (with its comparison) and QPair<bool, double> (with its pair converter and its
// comparisons) once per process; the converter's operations, the custom-controller file reader and the
// repository call it, so values built before them still compare in QVariant.
void registerCusConMetaTypes();

} // namespace Ost

Q_DECLARE_METATYPE(Ost::CusConValue)
Q_DECLARE_METATYPE(Ost::CusConValues)
