#pragma once

// Meta types and debug output of the input-type enumeration.

#include "core/preset/ostnamespace.h"

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QVector>

namespace Ost {

constexpr int InputtypeCount = 26;

// Registers "Ost::Inputtype", "QList<Ost::Inputtype>" and "QVector<Ost::Inputtype>" (the lists convertible to
// a sequential iterable) once; returns the id of the enumeration. Thread-safe.
int inputtypeMetaTypeId();

// The enumerator's name ("Analog1"); std::out_of_range outside 0 … 25.
const char *inputtypeName(int type);

// "E::Inputtype(Analog1)"; a value outside the enumeration is written as its number.
QDebug operator<<(QDebug dbg, Inputtype type);

} // namespace Ost

Q_DECLARE_METATYPE(QList<Ost::Inputtype>)
Q_DECLARE_METATYPE(QVector<Ost::Inputtype>)
