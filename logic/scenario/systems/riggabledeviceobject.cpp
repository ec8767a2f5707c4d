/*
 * Derives frame, array and mounting facts from the few virtual functions that a single system and
 * a group answer differently. A component proxy yields an object and a key prefix, the value read
 * through them names a frame, and the speaker library turns that name into a description. A
 * missing object or library ends in an empty description.
 */
#include "logic/scenario/systems/riggabledeviceobject.h"

#include "logic/scenario/systems/devicesmodel.h"
#include "logic/speakerlib/speakerlibrary.h"

namespace Tav {

RiggableDeviceObject::ComponentProxy::~ComponentProxy() = default;

FrameDescription RiggableDeviceObject::ComponentProxy::frameDescription() const
{
    const Target t = target();
    RiggableDeviceObject *system = owner();
    if (!t.first || !system)
        return FrameDescription();
    SpeakerLibrary *library = system->speakerLibrary();
    if (!library)
        return FrameDescription();
    return library->frameDescription(t.first->value(t.second + QStringLiteral("component_type")).toString());
}

RiggableDeviceObject::RiggableDeviceObject(DevicesModel *model, const QSqlRecord &row)
    : DeviceObject(model, row), m_devices(model)
{
}

RiggableDeviceObject::~RiggableDeviceObject() = default;

bool RiggableDeviceObject::isFlipped()
{
    return false;
}

SpeakerLibrary *RiggableDeviceObject::speakerLibrary() const
{
    return devicesModel() ? devicesModel()->speakerLibrary() : nullptr;
}

FrameDescription RiggableDeviceObject::baseFrameDescription()
{
    const std::unique_ptr<ComponentProxy> proxy = componentProxy(0);
    return proxy ? proxy->frameDescription() : FrameDescription();
}

bool RiggableDeviceObject::isComponentArray()
{
    // The empty description of an unknown system reads as category 0: it is no array.
    const SpeakerSystemDescription description = systemDescription();
    return !description.id.isEmpty() && description.isComponentArray();
}

bool RiggableDeviceObject::isManualPinpoint()
{
    // The prefix decides who answers. A speaker group reads "calc.mbrs.ls.is_manual_pinpoint",
    // which is invalid when its members differ and so counts as false here.
    return value(keyPrefix() + QStringLiteral("ls.is_manual_pinpoint")).toBool();
}

bool RiggableDeviceObject::isGroundStacked()
{
    // For an array the base frame's category decides, for other systems the flip state.
    if (isComponentArray())
        return baseFrameDescription().frameCategory != 0;
    return !isFlipped();
}

} // namespace Tav
