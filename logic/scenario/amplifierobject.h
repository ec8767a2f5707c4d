#pragma once

// Stand-in: the amplifiers of both generations (categories 0 and 4). Their DSP preset, ports and speaker
// checks come later. GUI thread only.

#include "logic/scenario/deviceobject.h"

namespace Tav {

class AmplifierGenericObject : public DeviceObject
{
    Q_OBJECT

public:
    AmplifierGenericObject(DevicesModel *model, const QSqlRecord &row);
    ~AmplifierGenericObject() override;

    QIcon icon() override;
};

class AmplifierObject : public AmplifierGenericObject
{
    Q_OBJECT

public:
    AmplifierObject(DevicesModel *model, const QSqlRecord &row);
    ~AmplifierObject() override;
};

class Amplifier2Object : public AmplifierGenericObject
{
    Q_OBJECT

public:
    Amplifier2Object(DevicesModel *model, const QSqlRecord &row);
    ~Amplifier2Object() override;
};

} // namespace Tav
