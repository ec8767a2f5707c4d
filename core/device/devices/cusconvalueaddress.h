#pragma once

// Names one value of a custom controller: the controller's id and a control index, a negative index for the
// whole controller or every control. Carried by value-change signals, also queued ones.

#include <QByteArray>
#include <QMetaType>

namespace Ost {

struct CusConValueAddress
{
    QByteArray id;
    int index = -1;

    bool operator==(const CusConValueAddress &o) const { return id == o.id && index == o.index; }
    bool operator!=(const CusConValueAddress &o) const { return !(*this == o); }
};

} // namespace Ost

Q_DECLARE_METATYPE(Ost::CusConValueAddress)
