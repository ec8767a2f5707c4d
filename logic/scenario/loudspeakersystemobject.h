#pragma once

// Stand-in: a loudspeaker system placed in the room (category 1). Its row, components, keys and rigging come
// later; for now it only relays changes of its components. GUI thread only.

#include "logic/scenario/riggabledeviceobject.h"

namespace Tav {

class LoudspeakerSystemObject : public RiggableDeviceObject
{
    Q_OBJECT

public:
    LoudspeakerSystemObject(DevicesModel *model, const QSqlRecord &row);
    ~LoudspeakerSystemObject() override;

    QIcon icon() override;

Q_SIGNALS:
    // A column of component `index` changed.
    void somethingChangedOnComponent(const QString &column, int index);
};

} // namespace Tav
