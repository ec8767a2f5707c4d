/*
 * Turns project files into mock devices and plays custom controller files into them. The
 * constructor loads all projects first and then the controller files, because a controller is sent
 * only to devices that already exist. A definition goes out as a request, and its values follow
 * once that request has finished. Requests under way are tracked so that the destructor can abort
 * them. Devices from files reach the device manager at the first switch-on, whereas those made by
 * createDemoDevice are registered at once.
 */
#include "logic/demo/demodevicecontroller.h"

#include "core/device/devices/cuscondefinition.h"
#include "core/device/requests/cusconrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/exception.h"
#include "logic/cuscon/cusconfile.h"
#include "logic/cuscon/devicesyncer.h"
#include "logic/demo/kyrmockdevice.h"
#include "logic/demo/mockfactory.h"
#include "logic/devices/devicemanager.h"
#include "logic/persistence/dbmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <tuple>

namespace Tav {

namespace {

// The demo devices answer quickly once the device manager follows them.
constexpr int kRegisteredAnswerDelayMs = 5;
// The lowest version accepted: a file of version 5 loads, one of version 4 is logged and skipped.
constexpr int kOldestDemoFileVersion = 5;

QString demoDefaultProject()
{
    return QStringLiteral("./demo-device-v1.kyrp");
}

// The pointers are borrowed: the devices stay owned by the vector passed in, and the list keeps
// its order.
template<typename T> QList<T *> demoDeviceList(const std::vector<std::unique_ptr<T>> &devices)
{
    QList<T *> list;
    for (const auto &d : devices)
        list << d.get();
    return list;
}

} // namespace

DemoDeviceController::DemoDeviceController(const Ost::DeviceConfigRepo *repository,
                                           Tav::DeviceManager *deviceManager, bool scanFolder,
                                           QObject *parent)
    : DemoDeviceController(repository, deviceManager, scanFolder, defaultDemoFolder(), parent)
{
}

// Nothing is registered with the device manager here; that waits for setDemoDevicesOnline(true).
// The manager may be null, in which case the devices exist without being registered.
DemoDeviceController::DemoDeviceController(const Ost::DeviceConfigRepo *repository,
                                           Tav::DeviceManager *deviceManager, bool scanFolder,
                                           const QString &demoFolder, QObject *parent)
    : QObject(parent), m_repository(repository), m_deviceManager(deviceManager)
{
    // One description for all files of the run: a project whose demo name is not valid shows the name of
    // the project loaded before it.
    MockDescription description = defaultMockDescription(repository);
    // Without a folder scan this single project is loaded and no controller file is sent.
    QStringList projects{demoDefaultProject()};
    QStringList cusConFiles;
    const QDir folder(demoFolder);
    if (scanFolder) {
        // Sorting by name fixes the load order, which matters because the description is carried
        // from one project to the next.
        projects =
            folder.entryList({QStringLiteral("*.ddd"), QStringLiteral("*.kyrp")}, QDir::Files, QDir::Name);
        cusConFiles = folder.entryList({QStringLiteral("*.cuscon")}, QDir::Files, QDir::Name);
    }
    // cleanPath removes the "./" of the default name: in folder "/demo" it gives
    // "/demo/demo-device-v1.kyrp".
    for (const QString &name : qAsConst(projects))
        loadDemoProject(QDir::cleanPath(folder.filePath(name)), description);
    for (const QString &name : qAsConst(cusConFiles))
        sendCusConFile(QDir::cleanPath(folder.filePath(name)));
}

DemoDeviceController::~DemoDeviceController()
{
    // A submission still waiting for its device would otherwise outlive it and never end.
    for (const QPointer<Ost::AbstractRequest> &request : qAsConst(m_submissions))
        if (request) {
            // Disconnecting first keeps the handlers of this half-destroyed object from running,
            // should the abort report a failure.
            disconnect(request, nullptr, this, nullptr);
            request->abort();
        }
}

// Needs an existing application object, since the path derives from the program's folder. A plain
// file named "demo-projects" does not count, and the program's own folder is used instead.
QString DemoDeviceController::defaultDemoFolder()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString demo = programDir.filePath(QStringLiteral("demo-projects"));
    return QFileInfo(demo).isDir() ? demo : programDir.path();
}

// A file that is broken or too old returns before the description is touched, so the next project
// starts from the same state.
void DemoDeviceController::loadDemoProject(const QString &path, MockDescription &description)
{
    const std::unique_ptr<DbManager> project = DbManager::openReadOnly(m_repository, path);
    if (project->fileState() != DbManager::Okay) {
        qCritical().noquote() << "Project file used for Demo Device" << path << "is broken, code"
                              << project->fileState();
        return;
    }
    if (project->fileVersion() < kOldestDemoFileVersion) {
        qCritical().noquote() << "File version of" << path
                              << "too old for Demo Device creation, version=" << project->fileVersion();
        return;
    }
    const MockDescription before = description;
    try {
        // If the factory throws, nothing has been appended yet, so the device list holds complete
        // devices only.
        m_fileDevices.emplace_back(createDemoDeviceFromProject(description, project.get()));
    } catch (const Ost::Exception &e) {
        // One file the factory refuses must not keep the others (or the program) from starting, nor leave
        // its identity to the next.
        description = before;
        qCritical().noquote() << "Project file used for Demo Device" << path
                              << "gives no device:" << e.what();
    }
}

void DemoDeviceController::sendCusConFile(const QString &path)
{
    Cus::CusConFileContents contents = Cus::readCusConFile(path);
    // Ownership moves into a shared pointer because several devices may receive the same
    // definition, and the handlers below still need it after this function has returned.
    Ost::CusConDefinitionPtr definition(contents.first.release());
    if (!definition)
        return;
    const std::shared_ptr<const Ost::CusConValues> values(contents.second.release());
    const QString text = definition->toString();
    for (const auto &owned : m_fileDevices) {
        KyrMockDevice *device = owned.get();
        // One definition can match several devices and then gets a separate request for each; with
        // no match nothing is sent.
        if (!definition->involvesDevice(device->uniqueId()))
            continue;
        const QString deviceText = device->toString();
        qDebug().noquote() << "Sending CusCon" << text << "to" << deviceText << "...";
        auto *request = new Ost::SubmitCusConDefinitionRequest(device, definition);
        // Values are sent only after the device has accepted the definition they refer to. A file
        // without values ends with the success message.
        connect(request, &Ost::AbstractRequest::finished, this, [this, text, deviceText, device, definition, values] {
            qDebug().noquote() << "Success:" << text << "to" << deviceText;
            if (values)
                sendCusConValues(device, *definition, *values);
        });
        connect(request, &Ost::AbstractRequest::failed, this,
                [text, deviceText](Ost::AbstractRequest::FailureReason reason) {
                    qWarning().noquote() << "Failed:" << text << "to" << deviceText << ":" << int(reason);
                });
        keepSubmission(request);
    }
}

// The values go as the live commands a syncer sends for a change, one per gain, delay and EQ control; a
// device takes mutes from its preset, not from such a command.
void DemoDeviceController::sendCusConValues(KyrMockDevice *device, const Ost::CusConDefinition &definition,
                                            const Ost::CusConValues &values)
{
    // The index counts skipped values too, since it tells the device which control is meant: with
    // gain, mute, delay the commands carry 0 and 2.
    for (int i = 0; i < values.values.size(); ++i) {
        const Ost::CusConValue &value = values.values.at(i);
        if (value.type != Ost::CusConCtlType::Gain && value.type != Ost::CusConCtlType::Delay &&
            value.type != Ost::CusConCtlType::EqParametric)
            continue;
        QByteArray head;
        QByteArray payload;
        try {
            std::tie(head, payload) = Cus::cusConCtlCommand(definition.name, i, value, device->binaryConverter());
        } catch (const Ost::Exception &e) {
            qWarning().noquote() << "CusCon" << definition.toString() << "value #" << i
                                 << "cannot be encoded:" << e.what();
            // Only this value is dropped; the ones after it are still sent.
            continue;
        }
        // Head and payload are captured by copy, as the locals end with this pass of the loop
        // while the request may still need them.
        auto *request = new Ost::SimpleCommandRequest(device, [head, payload](Ost::AbstractDeviceCommandFactory *f) {
            return Cus::buildCusConCmd(f, head, payload);
        });
        const QString text = definition.toString();
        const QString deviceText = device->toString();
        connect(request, &Ost::AbstractRequest::failed, this,
                [text, deviceText, i](Ost::AbstractRequest::FailureReason reason) {
                    qWarning().noquote() << "Failed setting value #" << i << "of" << text << "on" << deviceText
                                         << ":" << int(reason);
                });
        keepSubmission(request);
    }
}

void DemoDeviceController::keepSubmission(Ost::BasicRequest *request)
{
    // Entries whose request has been deleted have become null; clearing them here keeps the list
    // from growing with every submission.
    m_submissions.removeAll(nullptr);
    m_submissions << request;
    request->send();
}

// Affects the devices from files only, not those made by createDemoDevice. The first call with
// true also registers them; later calls just switch them on or off, and a call with false
// beforehand does not use up that first time.
void DemoDeviceController::setDemoDevicesOnline(bool on)
{
    for (const auto &device : m_fileDevices)
        device->setOnline(on);
    if (!on || !m_firstSwitchOn)
        return;
    for (const auto &device : m_fileDevices) {
        // Set only now, so requests sent while loading ran with the device's previous delay.
        device->setResponseDelay(kRegisteredAnswerDelayMs);
        if (m_deviceManager)
            m_deviceManager->addDevice(device.get());
    }
    m_firstSwitchOn = false;
}

// Starts from a fresh default description, so nothing carries over from the loaded files. Unlike
// loadDemoProject it lets an exception of the factory reach the caller, with nothing registered or
// stored by then.
void DemoDeviceController::createDemoDevice(const AbstractPresetDb *project)
{
    MockDescription description = defaultMockDescription(m_repository);
    std::unique_ptr<KyrMockDevice> device(createDemoDeviceFromProject(description, project));
    device->setResponseDelay(kRegisteredAnswerDelayMs);
    if (m_deviceManager)
        m_deviceManager->addDevice(device.get());
    m_createdDevices.push_back(std::move(device));
}

QList<KyrMockDevice *> DemoDeviceController::fileDevices() const
{
    return demoDeviceList(m_fileDevices);
}

QList<KyrMockDevice *> DemoDeviceController::createdDevices() const
{
    return demoDeviceList(m_createdDevices);
}

} // namespace Tav
