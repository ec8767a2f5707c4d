#pragma once

// Stand-in: the base of the devices built from rigged components (loudspeaker systems, speaker groups). The
// uniform view of their components, frames and key prefix comes later. GUI thread only.

#include "logic/scenario/deviceobject.h"

namespace Tav {

class RiggableDeviceObject : public DeviceObject
{
    Q_OBJECT

public:
    RiggableDeviceObject(DevicesModel *model, const QSqlRecord &row);
    ~RiggableDeviceObject() override;
};

} // namespace Tav
