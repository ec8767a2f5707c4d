/*
 * Registers the input-type enumeration and its list types with Qt's meta-type system and turns
 * values into names through QMetaEnum.
 */
#include "core/preset/inputtype.h"

#include <QMetaEnum>

#include <stdexcept>

namespace Ost {

namespace {
// Runs the registration during static initialization, without waiting for a first caller.
const int s_registered = inputtypeMetaTypeId();
} // namespace

int inputtypeMetaTypeId()
{
    static const int id = [] {
        const int enumId = qRegisterMetaType<Inputtype>("Ost::Inputtype");
        qRegisterMetaType<QList<Inputtype>>("QList<Ost::Inputtype>");
        qRegisterMetaType<QVector<Inputtype>>("QVector<Ost::Inputtype>");
        return enumId;
    }();
    return id;
}

const char *inputtypeName(int type)
{
    const char *name = QMetaEnum::fromType<Inputtype>().valueToKey(type);
    if (!name)
        throw std::out_of_range("Inputtype " + std::to_string(type));
    return name;
}

QDebug operator<<(QDebug dbg, Inputtype type)
{
    // Restores the caller's stream settings on return; otherwise nospace() would carry over into
    // the output that follows.
    const QDebugStateSaver saver(dbg);
    const char *name = QMetaEnum::fromType<Inputtype>().valueToKey(int(type));
    dbg.nospace() << "E::Inputtype(";
    if (name)
        dbg << name;
    else
        dbg << int(type);
    dbg << ')';
    return dbg;
}

} // namespace Ost
