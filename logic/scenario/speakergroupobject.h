#pragma once

// Stand-in: a speaker group (category 3). Its members, keys and synchronisation come later. GUI thread only.

#include "logic/scenario/riggabledeviceobject.h"

namespace Tav {

class SpeakerGroupObject : public RiggableDeviceObject
{
    Q_OBJECT

public:
    SpeakerGroupObject(DevicesModel *model, const QSqlRecord &row);
    ~SpeakerGroupObject() override;

    QIcon icon() override;
    // Stand-in: there are no members to connect to yet.
    void connectMembers();
};

} // namespace Tav
