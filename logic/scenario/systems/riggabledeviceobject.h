#pragma once

// The base of the devices built from rigged components: the loudspeaker system and the speaker group. It
// gives code that treats one system and a group of systems alike a uniform view: the system description, the
// components through proxies, the prefix under which the object answers loudspeaker-system keys, and the base
// frame (component 0) with the flags that follow from it. GUI thread only.

#include "logic/scenario/devices/deviceobject.h"
#include "logic/speakerlib/speakerdescriptions.h"

#include <QString>

#include <memory>
#include <utility>

namespace Tav {

class DevicesModel;
class SpeakerLibrary;

class RiggableDeviceObject : public DeviceObject
{
    Q_OBJECT

public:
    // A handle on one component, owned by whoever asked for it.
    class ComponentProxy
    {
    public:
        // The object that answers the component's keys and the prefix to put before a component key.
        using Target = std::pair<AbstractPersistentObject *, QString>;

        virtual ~ComponentProxy();
        // A null object once the component is gone.
        virtual Target target() const = 0;
        // Null once the component is gone.
        virtual RiggableDeviceObject *owner() const = 0;

        // The rigging frame named by the component's "component_type"; the empty frame for any other part.
        FrameDescription frameDescription() const;
    };

    RiggableDeviceObject(DevicesModel *model, const QSqlRecord &row);
    ~RiggableDeviceObject() override;

    // Put before a loudspeaker-system key ("ls.is_manual_pinpoint") to read it through this object.
    virtual QString keyPrefix() = 0;
    // Empty when the library does not describe the system.
    virtual SpeakerSystemDescription systemDescription() = 0;
    virtual int componentCount() = 0;
    // Null for an index outside the components.
    virtual std::unique_ptr<ComponentProxy> componentProxy(int i) = 0;
    virtual bool hasDeviceUniqueId() = 0;
    // Stores the mount angle of component i, corrected to an allowed angle; the stored value.
    virtual double setComponentMountAngle(double angle, int i) = 0;
    virtual bool isFlipped();

    // The model that made the object, seen with the operations of the systems.
    DevicesModel *devicesModel() const { return m_devices; }
    // The library of the owning devices model; null without one.
    SpeakerLibrary *speakerLibrary() const;
    // The frame of component 0; the empty frame when there is none or it is no frame.
    FrameDescription baseFrameDescription();
    // System categories 0 and 3.
    bool isComponentArray();
    bool isManualPinpoint();
    // Decides whether parts turned on the ground are mirrored.
    bool isGroundStacked();

Q_SIGNALS:
    // Key `column` of component `index` (0-based) changed.
    void somethingChangedOnComponent(const QString &column, int index);

private:
    DevicesModel *m_devices;
};

} // namespace Tav
