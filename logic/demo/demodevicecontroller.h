#pragma once

// The demo devices of the manager window: Kyr demo devices built at start from the project files of the demo
// folder, given the custom controllers of its custom-controller files, registered with the device manager on
// the first switch-on and then switched online and offline; and demo devices built from a project the user
// picks. GUI thread.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace Ost {
class AbstractRequest;
class BasicRequest;
class CusConDefinition;
struct CusConValues;
class DeviceConfigRepo;
} // namespace Ost

namespace Tav {

class AbstractPresetDb;
class DeviceManager;
class KyrMockDevice;
struct MockDescription;

class DemoDeviceController : public QObject
{
    Q_OBJECT
public:
    // The demo folder is "demo-projects" beside the program, or the program's folder when there is none.
    // Without scanFolder the one project is "./demo-device-v1.kyrp"; with it every "*.ddd" and "*.kyrp" file
    // of the folder is a project and every "*.cuscon" file a custom controller, each list in name order. A
    // controller's values in its file are set on the devices once they hold its definition.
    // Neither the repository nor the device manager is owned; both must outlive the controller, and the
    // device manager must forget the devices (be deleted) before the controller deletes them.
    DemoDeviceController(const Ost::DeviceConfigRepo *repository, Tav::DeviceManager *deviceManager,
                         bool scanFolder, QObject *parent = nullptr);
    DemoDeviceController(const Ost::DeviceConfigRepo *repository, Tav::DeviceManager *deviceManager,
                         bool scanFolder, const QString &demoFolder, QObject *parent = nullptr);
    // Ends pending submissions, then deletes every device.
    ~DemoDeviceController() override;

    static QString defaultDemoFolder();

    // Builds a demo device from the open project (not owned), registers it and keeps it, online, whatever
    // the folder's devices do. Throws Ost::Exception when the project gives no device; nothing is kept then.
    void createDemoDevice(const Tav::AbstractPresetDb *project);

    // The devices of the folder's projects in load order, and those of createDemoDevice.
    QList<Tav::KyrMockDevice *> fileDevices() const;
    QList<Tav::KyrMockDevice *> createdDevices() const;

public Q_SLOTS:
    // The folder's devices; the first switch-on also registers them and makes them answer in 5 ms.
    void setDemoDevicesOnline(bool on);

private:
    void loadDemoProject(const QString &path, Tav::MockDescription &description);
    void sendCusConFile(const QString &path);
    void sendCusConValues(Tav::KyrMockDevice *device, const Ost::CusConDefinition &definition,
                          const Ost::CusConValues &values);
    void keepSubmission(Ost::BasicRequest *request);

    const Ost::DeviceConfigRepo *m_repository;
    Tav::DeviceManager *m_deviceManager;
    std::vector<std::unique_ptr<Tav::KyrMockDevice>> m_fileDevices;
    std::vector<std::unique_ptr<Tav::KyrMockDevice>> m_createdDevices;
    QList<QPointer<Ost::AbstractRequest>> m_submissions;
    bool m_firstSwitchOn = true;
};

} // namespace Tav
