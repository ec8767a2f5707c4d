#pragma once

// Identifier of a computed curve: what it is, whether it belongs to an input or an output, and which one. A
// plain value of three 32-bit integers, compared and hashed field by field; a key of hashes and sets, carried by
// queued signals ("Tav::FullCurveId", registered once per process by registerFullCurveIdMetaType()).

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace Tav {

struct FullCurveId
{
    enum Kind : qint32
    {
        Measurement = 0,
        PreFir = 1,
        Iir = 2,
        Fir = 3,
        Net = 4,
        NetFilter = 5,
        NetFilterPlusAmp = 6,
        Sum = 7,
        ExtraCurve = 8,
        MasterEq = 9,
        RoomEq = 10,
        Crossover = 11,
        NoKind = 12
    };

    enum Direction : qint32
    {
        Input = 0,
        Output = 1
    };

    qint32 kind = NoKind;
    qint32 direction = Input;
    // Input or output number, from 0 as in the preset tree.
    qint32 index = -1;

    // "FullCurveId(Net, Output, 2)"; kinds without a name and other directions as numbers. Debug lines only.
    QString toString() const;
    // File-name part of curve exports, e.g. "total_by_output"; the index is not part of it.
    QString exportName() const;

    // Translated name of a kind a plot offers; "" for ExtraCurve. PreFir, Crossover and NoKind have none and
    // give their number.
    static QString displayName(int kind);
    // Net and Sum: the summed totals.
    static bool isTotalKind(int kind);
    // The filter curves, whose data is a filter response: Iir, Fir, NetFilter, NetFilterPlusAmp, MasterEq, RoomEq.
    static bool isKindInSet(int kind);
};

inline bool operator==(const FullCurveId &a, const FullCurveId &b)
{
    return a.kind == b.kind && a.direction == b.direction && a.index == b.index;
}

inline bool operator!=(const FullCurveId &a, const FullCurveId &b)
{
    return !(a == b);
}

// (index + direction·10) XOR seed XOR kind, in unsigned 32-bit arithmetic.
inline uint qHash(const FullCurveId &id, uint seed = 0)
{
    return (quint32(id.index) + quint32(id.direction) * 10u) ^ quint32(seed) ^ quint32(id.kind);
}

// Once per process, before a queued connection carries the type; later calls return the same id.
int registerFullCurveIdMetaType();

} // namespace Tav

Q_DECLARE_METATYPE(Tav::FullCurveId)
Q_DECLARE_TYPEINFO(Tav::FullCurveId, Q_MOVABLE_TYPE);
