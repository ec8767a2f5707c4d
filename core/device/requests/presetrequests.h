#pragma once

#include "core/device/requests/devicerequest.h"
#include "core/preset/presetinfolist.h"
#include "core/preset/xoverpresetinfolist.h"

#include <QVector>

namespace Ost {

class DPreset;

// Reads one stored preset as one image per component and, unless raw, imports the images and joins them into
// one preset.
class RetrievePresetRequest : public DeviceRequest
{
    Q_OBJECT
public:
    // Flags 256 + n read component n alone; 0 reads every component.
    static constexpr int SingleComponentFlag = 0x100;

    RetrievePresetRequest(Device *device, const PresetInfoList::Index &index, int flags, bool raw);

    QVector<QByteArray> images() const { return m_images; }
    // The imported parts, children of the request.
    QList<DPreset *> parts() const { return m_parts; }
    // Null until joined; a child of the request, which deletes it unless taken.
    DPreset *joinedPreset() const { return m_joined; }
    // Hands the joined preset over: no parent, no longer among the parts; the caller owns it. Null when there
    // is none (raw, not yet joined, or taken before).
    DPreset *takeJoinedPreset();
    PresetInfoList::Index index() const { return m_index; }

protected:
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    double mapProgress(double commandProgress) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    int m_flags;
    QVector<QByteArray> m_images;
    QList<DPreset *> m_parts;
    PresetInfoList::Index m_index;
    bool m_raw;
    DPreset *m_joined = nullptr;
    int m_receivedAnswers = 0;
};

// Writes a preset given as one image per component; image n goes to component n, one image after the other.
// A device deleted meanwhile ends it with Aborted before the next image.
class SubmitPresetRequest : public BasicRequest
{
    Q_OBJECT
public:
    SubmitPresetRequest(Device *device, QVector<QByteArray> images, const PresetInfoList::Index &index);

    PresetInfoList::Index targetIndex() const { return m_index; }

    // Without images the request fails with ProcessingError once the event loop runs.
    void send() override;

protected:
    double mapProgress(double commandProgress) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    void sendCurrentImage();

    QPointer<Device> m_device;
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
