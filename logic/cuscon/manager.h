#pragma once

// The owner of the custom controllers that the devices hold: one per manager window.
//
// For now it only stands in: it keeps what it was made with and reads no device's list, so it finds no
// controllers and its signals never fire.

#include <QByteArray>
#include <QObject>

namespace Ost {
class Device;
}

namespace Tav {
class DCRUniversal;
class DeviceManager;
} // namespace Tav

namespace Tav::Cus {

class Manager : public QObject
{
    Q_OBJECT
public:
    // Neither the device manager nor the repository is owned; both outlive the manager. GUI thread.
    Manager(Tav::DeviceManager *deviceManager, const Tav::DCRUniversal *repository,
            QObject *parent = nullptr);
    ~Manager() override;

Q_SIGNALS:
    void cusConFound(QByteArray cusConId);
    void cusConRemoved(QByteArray cusConId);
    void receivedListFromDevice(Ost::Device *device);

private:
    Tav::DeviceManager *m_deviceManager;
    const Tav::DCRUniversal *m_repository;
};

} // namespace Tav::Cus
