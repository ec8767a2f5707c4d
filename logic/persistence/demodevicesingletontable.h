#pragma once

#include "logic/persistence/sqlsingeltontable.h"

namespace Tav {

// The one-row table "demo_devices": name, has_analog2, has_aes, has_dante of the project's virtual device.
class DemoDeviceSingletonTable : public Ost::SqlSingeltonTable
{
    Q_OBJECT

public:
    explicit DemoDeviceSingletonTable(const QSqlDatabase &database, QObject *parent = nullptr);

    bool setDevice(const QString &name, bool hasAnalog2, bool hasAes, bool hasDante);
};

} // namespace Tav
