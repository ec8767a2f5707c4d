#pragma once

// The name under which a found device is shown (controller windows, device lists), the text ids of the
// signal-flow nodes (the port ids of the scenario's devices), and whether a device's preset library is
// outdated. A device of a type that the speaker library describes as a loudspeaker system with its own DSP is
// shown under that system's name. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace Ost {
class Device;
}

namespace Tav {

class DspLibrary;
class FirmwareRepositoryUniversal;
class SpeakerLibrary;

class DeviceTypeExpert
{
public:
    virtual ~DeviceTypeExpert();
    virtual QString displayName(const Ost::Device *device, bool withModelKey) const = 0;
};

// True when the held preset library of the device's kind is newer than the device's, or the device's is
// missing (255). No device names its preset-library kind yet, so this answers false.
bool isPresetLibraryOutdated(const Ost::Device *device, const DspLibrary *dspLibrary,
                             const FirmwareRepositoryUniversal *firmwareRepository);

namespace Qem {

// "?" for no device; the name of the device's entries; the speaker system whose setup matches the device's
// model ids (device types above 255, with a library); the device type's name; else the model-key text with
// withModelKey, or "unknown". The library may be null.
QString deviceDisplayName(const Ost::Device *device, const SpeakerLibrary *speakerLibrary, bool withModelKey);

// "component.<i>" without channels, else "component.<i>.<j>" for each channel j.
QStringList componentNodeId(int componentIndex, int channelCount);
QString hardwareInputNodeId(int inputType);
QString hardwareOutputNodeId(int output);
QString amplifierNodeId(int output);
QString systemNodeId();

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
