/*
 * Gives the one-row table "demo_devices" a typed setter that hands its four columns to the base
 * class in a single setValues call and returns that call's result.
 */
#include "logic/persistence/demodevicesingletontable.h"

namespace Tav {

DemoDeviceSingletonTable::DemoDeviceSingletonTable(const QSqlDatabase &database, QObject *parent)
    : Ost::SqlSingeltonTable(database, QStringLiteral("demo_devices"), parent)
{
}

bool DemoDeviceSingletonTable::setDevice(const QString &name, bool hasAnalog2, bool hasAes, bool hasDante)
{
    return setValues({{QStringLiteral("name"), name},
                      {QStringLiteral("has_analog2"), hasAnalog2},
                      {QStringLiteral("has_aes"), hasAes},
                      {QStringLiteral("has_dante"), hasDante}});
}

} // namespace Tav
