#pragma once

#include "core/device/protocol/abstractheader.h"
#include "core/device/protocol/monitoringdata.h"
#include "core/device/transport/connectioninfo.h"
#include "core/preset/ddelist.h"
#include "core/preset/devicedata.h"
#include "core/preset/presetinfolist.h"

#include <QBitArray>
#include <QList>
#include <QObject>
#include <QVector>

namespace Ost {

class AbstractDeviceCommandFactory;
class LiveCmdGroup;
class AbstractPresetPreprocessor;
class ActivePresetIdRequest;
class BinaryConverter;
class DeviceCommunicator;
class DPreset;
class PresetListSyncer;
class RetrieveDeviceDataRequest;
class RetrievePresetRequest;
class SimpleCommandRequest;
class SubmitDeviceDataRequest;
class SubmitPresetRequest;

// A device as the rest of the system sees it: identity, data entries, online state, the factories and the
// communicator it is reached through, and makers of the requests that act on it. Requests it makes are
// parentless and delete themselves.
class Device : public QObject
{
    Q_OBJECT
public:
    using Index = PresetInfoList::Index;

    static constexpr int RecallTimeoutMs = 2000;
    static constexpr int EraseTimeoutMs = 20000;

    explicit Device(QObject *parent = nullptr);
    ~Device() override;

    virtual ConnectionInfo connectionInfo() const = 0;
    // One entry per component, the main unit first.
    virtual DeviceData deviceData() const = 0;
    virtual DdeList deviceDataExtensions() const = 0;
    virtual QString name() const;
    virtual QBitArray onlineStates() const = 0;
    virtual int componentCount() const = 0;
    // Every device class answers 1.
    virtual int deviceClassVersion() const;
    virtual QList<AbstractDeviceCommandFactory *> commandFactories() const = 0;
    virtual quint32 uniqueId() const;
    virtual ActivePresetIdRequest *createActivePresetIdRequest() = 0;
    virtual SubmitPresetRequest *createSubmitPresetRequest(const QVector<QByteArray> &images,
                                                           const Index &index) = 0;
    virtual RetrievePresetRequest *createRetrievePresetRequest(const Index &index, int flags) = 0;
    virtual SubmitDeviceDataRequest *createSubmitDeviceDataRequest(const DeviceData &data,
                                                                   const QByteArray &bytes, bool raw,
                                                                   quint8 component) = 0;
    virtual DeviceCommunicator *communicator() const = 0;
    // An answer that also carries a notification; nothing by default.
    virtual void handleAncillaryNotification(const AbstractHeaderPtr &header);
    virtual QByteArray deviceDataEntryForSubmission(const QByteArray &entry, int componentIndex) const = 0;

    // Every online bit set; an empty array counts as online.
    bool isOnline() const;
    DeviceTypeId deviceTypeId() const;
    FirmwareVersionNumber firmwareVersion() const;
    // "name" (uid=0x…, dti=0x…, fw=a.b.c.d)
    QString toString() const;
    void lockIp();
    void unlockIp();
    // A firmware update or an upload to the device holds its connection, so that the device is not moved
    // to another address meanwhile. Holds are counted; the last release emits connectionReleased.
    void holdConnection();
    void releaseConnection();
    bool isConnectionHeld() const { return m_connectionHolds > 0; }

    // Started; a finished query replaces the data of a directly connected device, a failed one changes
    // nothing. Null for other devices.
    static RetrieveDeviceDataRequest *queryDeviceData(Device *device);
    // Started; 2000 ms.
    SimpleCommandRequest *recallPresetRequest(const Index &index, int flags);
    // Started; 20000 ms; bit 2 of the flags (custom controllers) is followed by cusConListChangePossible.
    SimpleCommandRequest *eraseRequest(int flags);
    // Not started; its local address is fixed so that the device later reaches the firmware server.
    SimpleCommandRequest *switchToFirmwareUpdateRequest(bool on);
    SubmitDeviceDataRequest *submitDeviceDataRequest(const DeviceData &data, quint8 component);
    // The bytes go as they are, beside the current device data.
    SubmitDeviceDataRequest *submitDeviceInfoRequest(const QByteArray &bytes, quint8 component);
    // The preset as one image per component, written to the index. A preset the device cannot take (any
    // export failure) gives a request without images, which fails with ProcessingError once the event loop
    // runs.
    SubmitPresetRequest *submitPreset(const DPreset *preset, const Index &index);
    // Not started. One V2 message of type 1 carries the group; a V1 device gets none, and the request fails
    // with ProcessingError once sent.
    static SimpleCommandRequest *liveCmdsRequest(Device *device, const LiveCmdGroup &group);

    AbstractPresetPreprocessor *presetPreprocessor() const { return m_preprocessor; }
    BinaryConverter *binaryConverter() const { return m_converter; }
    PresetListSyncer *presetListSyncer() const { return m_syncer; }

Q_SIGNALS:
    void onlineStateChanged(Ost::Device *dev);
    void deviceDataChanged(Ost::Device *dev);
    void receivedDeviceData(Ost::Device *dev);
    void actionGlitch();
    void receivedMonitoringData(Ost::Device *dev, Ost::MonitoringData monitoringData, int componentId);
    void recallNotificationReceived(Ost::PresetInfoList::Index idx, Ost::PresetInfoList::Index baseIdx,
                                    bool dirty);
    void cusConListChangePossible();
    void connectionReleased(Ost::Device *dev);

protected:
    void setPresetPreprocessor(AbstractPresetPreprocessor *preprocessor) { m_preprocessor = preprocessor; }
    void setBinaryConverter(BinaryConverter *converter) { m_converter = converter; }
    void setPresetListSyncer(PresetListSyncer *syncer) { m_syncer = syncer; }

private:
    AbstractPresetPreprocessor *m_preprocessor = nullptr;
    BinaryConverter *m_converter = nullptr;
    PresetListSyncer *m_syncer = nullptr;
    int m_connectionHolds = 0;
};

} // namespace Ost
