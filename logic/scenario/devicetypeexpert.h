#pragma once

// The name under which a found device is shown (controller windows, device lists).
//
// For now the name is the display name of the device's type, "-- unknown --" for a type without one; the
// names from the device's data entries, the speaker library's systems and the model-key text come later.

#include <QObject>
#include <QPointer>
#include <QString>

namespace Ost {
class Device;
}

namespace Tav {

class DeviceTypeExpert
{
public:
    virtual ~DeviceTypeExpert();
    virtual QString displayName(const Ost::Device *device, bool withModelKey) const = 0;
};

namespace Qem {

// "?" for no device. The speaker library may be null.
QString deviceDisplayName(const Ost::Device *device, const QObject *speakerLibrary, bool withModelKey);

class DeviceTypeExpert : public Tav::DeviceTypeExpert
{
public:
    // The library is not owned and may be null; once it is destroyed names are made without it.
    explicit DeviceTypeExpert(QObject *speakerLibrary = nullptr);
    ~DeviceTypeExpert() override;

    QString displayName(const Ost::Device *device, bool withModelKey) const override;

private:
    QPointer<QObject> m_speakerLibrary;
};

} // namespace Qem
} // namespace Tav
