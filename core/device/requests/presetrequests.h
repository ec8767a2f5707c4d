#pragma once

#include "core/device/requests/devicerequest.h"
#include "core/preset/presetinfolist.h"
#include "core/preset/xoverpresetinfolist.h"

#include <QVector>

namespace Ost {

// Writes a preset given as one image per component; image n goes to component n, one image after the other.
class SubmitPresetRequest : public BasicRequest
{
    Q_OBJECT
public:
    SubmitPresetRequest(Device *device, QVector<QByteArray> images, const PresetInfoList::Index &index);

    // Without images the request fails with ProcessingError once the event loop runs.
    void send() override;

protected:
    double mapProgress(double commandProgress) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    void sendCurrentImage();

    Device *m_device;
    PresetInfoList::Index m_index;
    QVector<QByteArray> m_images;
    int m_currentImage = 0;
    int m_outstanding = -1;
};

// Reads the device's preset list.
class RetrievePresetListRequest : public DeviceRequest
{
    Q_OBJECT
public:
    explicit RetrievePresetListRequest(Device *device);

    PresetInfoList presetList() const { return m_list; }
    // -2 not reported, -1 none, else 0-255.
    int reportedBank() const { return m_reportedBank; }
    // Bit 8 set when the device reported a version; bits 0-7 the version byte.
    quint16 versionInfo() const { return m_versionInfo; }

protected:
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    PresetInfoList m_list;
    int m_receivedAnswers = 0;
    int m_reportedBank = -2;
    quint16 m_versionInfo = 0;
};

// Reads the catalogue of crossover presets a device offers.
class RetrieveXoverPresetInfoListRequest : public DeviceRequest
{
    Q_OBJECT
public:
    explicit RetrieveXoverPresetInfoListRequest(Device *device);

    XoverPresetInfoList xoverPresetInfoList() const { return m_list; }

protected:
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    XoverPresetInfoList m_list;
};

} // namespace Ost
