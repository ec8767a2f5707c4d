// The device classes that stand in until their own behaviour lands.

#include "logic/scenario/abstractbeamsystem.h"
#include "logic/scenario/devicesmodel.h"
#include "logic/scenario/speakergroupobject.h"

namespace Tav {

AbstractBeamSystem::~AbstractBeamSystem() = default;

// Makes no group preset, so groupPreset() stays null.
SpeakerGroupObject::SpeakerGroupObject(DevicesModel *model, const QSqlRecord &row) : RiggableDeviceObject(model, row)
{
}
SpeakerGroupObject::~SpeakerGroupObject() = default;
QIcon SpeakerGroupObject::icon()
{
    return QIcon();
}
void SpeakerGroupObject::connectMembers() {}
QString SpeakerGroupObject::keyPrefix()
{
    return QStringLiteral("calc.mbrs.");
}
SpeakerSystemDescription SpeakerGroupObject::systemDescription()
{
    return SpeakerSystemDescription();
}
// With a count of zero, a loop over the components never asks for a proxy, which would be null.
int SpeakerGroupObject::componentCount()
{
    return 0;
}
std::unique_ptr<RiggableDeviceObject::ComponentProxy> SpeakerGroupObject::componentProxy(int)
{
    return nullptr;
}
bool SpeakerGroupObject::hasDeviceUniqueId()
{
    return false;
}
// Hands the angle back as if it were stored, but passes it to no member and emits no signal.
double SpeakerGroupObject::setComponentMountAngle(double angle, int)
{
    return angle;
}

} // namespace Tav
