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
    // Stand-in: no members, so no components and no description yet.
    QString keyPrefix() override;
    SpeakerSystemDescription systemDescription() override;
    int componentCount() override;
    std::unique_ptr<ComponentProxy> componentProxy(int i) override;
    bool hasDeviceUniqueId() override;
    double setComponentMountAngle(double angle, int i) override;
};

} // namespace Tav
