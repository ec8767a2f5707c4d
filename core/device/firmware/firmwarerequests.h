#pragma once

// The requests of a version-2 firmware upload: the bootloader versions of every component, and a firmware or
// bootloader image sent to one component or to all.

#include "core/device/requests/devicerequest.h"
#include "core/preset/firmwareversionnumber.h"

#include <QByteArray>
#include <QList>

namespace Ost {

class FirmwareUploadRequest : public DeviceRequest
{
    Q_OBJECT
public:
    static constexpr int BootloaderMode = 1;
    static constexpr int FirmwareMode = 0;
    static constexpr int AllComponents = 255;

    // mode 1: a bootloader image, else firmware; component 255: every component.
    FirmwareUploadRequest(Device *device, int mode, const QByteArray &image, int component);
    // The whole file as the image; an unreadable file gives an empty image, which the request never sends.
    static FirmwareUploadRequest *fromFile(Device *device, const QString &path, int mode, int component);

    QByteArray image() const { return m_image; }

protected:
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;
    double mapProgress(double commandProgress) override;

private:
    int m_mode;
    int m_answers = 0;
    int m_component;
    QByteArray m_image;
};

// Record i holds the versions of component i, in the order the answers arrive.
class FirmwareVersionRequest : public DeviceRequest
{
    Q_OBJECT
public:
    explicit FirmwareVersionRequest(Device *device);

    int recordCount() const { return m_records.size(); }
    FirmwareVersionNumber currentBootloaderVersion(int i) const;
    FirmwareVersionNumber requiredBootloaderVersion(int i) const;

protected:
    // Version-2 factories only; others build nothing and the request fails with ProcessingError once sent.
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    QList<QByteArray> m_records; // 12 bytes: payload bytes 2 … 13
    int m_answers = 0;
};

} // namespace Ost
