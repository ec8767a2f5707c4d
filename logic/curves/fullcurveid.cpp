/*
 * Gives curve identifiers their texts, sorts kinds into totals and filter curves, and registers
 * the type with Qt's meta-type system. The functions work on plain integers and accept values
 * outside the enums, for which they fall back to a number, a default name or false. Only the
 * registration keeps changing state, an id set once per process.
 */
#include "logic/curves/fullcurveid.h"

#include <QCoreApplication>
#include <QObject>

#include <mutex>

namespace Tav {

// A field added to the struct stops the build here; operator== and qHash() name the fields one by
// one and would otherwise miss it unnoticed.
static_assert(sizeof(FullCurveId) == 12, "three 32-bit fields, nothing else");

QString FullCurveId::toString() const
{
    static const char *const kindNames[] = {"Measurement", "PreFir", "Iir", "Fir",
                                            "Net", "NetFilter", "NetFilterPlusAmp", "Sum"};
    // The table follows the enum's values 0 to 7 in order, so it and the bound must change
    // together. Kind 9 comes out as "9".
    const QString kindText = kind >= 0 && kind < 8 ? QString::fromLatin1(kindNames[kind]) : QString::number(kind);
    QString directionText;
    if (direction == Input)
        directionText = QStringLiteral("Input");
    else if (direction == Output)
        directionText = QStringLiteral("Output");
    else
        directionText = QString::number(direction);
    return QStringLiteral("FullCurveId(%1, %2, %3)").arg(kindText, directionText, QString::number(index));
}

QString FullCurveId::exportName() const
{
    QString base;
    switch (kind) {
    case Fir:
        base = QStringLiteral("fir");
        break;
    case Net:
        base = QStringLiteral("total");
        break;
    case NetFilter:
        base = QStringLiteral("total_filter");
        break;
    case NetFilterPlusAmp:
        base = QStringLiteral("total_filter+amp");
        break;
    case Sum:
        base = QStringLiteral("total_without_master_eq");
        break;
    default:
        // Any direction but Input counts as an output, as the suffix does.
        base = direction == Input ? QStringLiteral("master_eq") : QStringLiteral("iir_pre_fir_eq");
        break;
    }
    // {Fir, Input} gives "fir_by_input" and {Iir, Output} gives "iir_pre_fir_eq_by_output". Kinds
    // handled by the default share their names, so Iir and MasterEq of one direction cannot be
    // told apart.
    return base + (direction == Input ? QStringLiteral("_by_input") : QStringLiteral("_by_output"));
}

QString FullCurveId::displayName(int kind)
{
    switch (kind) {
    case Measurement:
        return QObject::tr("Measurement");
    case Iir:
        return QObject::tr("IIR + Ch. EQ");
    case Fir:
        return QObject::tr("FIR + Pre-Delay");
    case Net:
        return QObject::tr("Total");
    case NetFilter:
        return QObject::tr("Total Filter");
    case NetFilterPlusAmp:
        return QObject::tr("Total Filter + Amp");
    case Sum:
        return QObject::tr("Total (w/o EQ)");
    case ExtraCurve:
        return QString();
    case MasterEq:
        return QObject::tr("Master EQ");
    case RoomEq:
        return QObject::tr("Room EQ");
    default:
        // Never offered in a plot; a number rather than a blank legend entry.
        return QString::number(kind);
    }
}

bool FullCurveId::isTotalKind(int kind)
{
    return kind == Net || kind == Sum;
}

// Shares no kind with isTotalKind(). Measurement, PreFir and unknown numbers belong to neither.
bool FullCurveId::isKindInSet(int kind)
{
    switch (kind) {
    case Iir:
    case Fir:
    case NetFilter:
    case NetFilterPlusAmp:
    case MasterEq:
    case RoomEq:
        return true;
    default:
        return false;
    }
}

int registerFullCurveIdMetaType()
{
    static int id = 0;
    static std::once_flag once;
    // A second thread arriving during the first call waits until id is set, so no caller gets the
    // initial 0.
    std::call_once(once, [] { id = qRegisterMetaType<FullCurveId>("Tav::FullCurveId"); });
    return id;
}

} // namespace Tav
