#pragma once

#include "core/device/requests/devicerequest.h"
#include "core/preset/ddelist.h"
#include "core/preset/devicedata.h"
#include "core/preset/presetinfolist.h"

namespace Ost {

class AbstractDeviceCommandFactory;
class DirectlyConnectedDevice;

// Reads the device-data entries of every component (and in V2 their extensions).
class RetrieveDeviceDataRequest : public BasicRequest
{
    Q_OBJECT
public:
    // The most one component's answer may carry: its entry and tagged records take a few hundred bytes, the
    // bound leaves a wide margin, and any host that is polled may answer the query.
    static constexpr qint64 MaxAnswerSize = 64 * 1024;

    // For a connection whose device is not known yet: the first answer's unique id is adopted. The commands
    // and the target are taken from the factory here; it is not kept.
    RetrieveDeviceDataRequest(AbstractDeviceCommandFactory *factory, DeviceCommunicator *communicator);
    // For a known device: its communicator, factory and unique id; answers of another id are refused. Fails
    // with Aborted when the device is deleted while it runs.
    explicit RetrieveDeviceDataRequest(DirectlyConnectedDevice *device);

    void send() override;

    DeviceData deviceData() const { return m_entries; }
    DdeList deviceDataExtensions() const { return m_extensions; }
    quint32 uniqueId() const { return m_uniqueId; }
    QHostAddress targetAddress() const { return m_targetAddress; }

protected:
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    QList<DeviceCommand> m_commands;
    QHostAddress m_targetAddress;
    DeviceData m_entries;
    DdeList m_extensions;
    int m_expectedAnswers = 0;
    int m_receivedAnswers = 0;
    quint32 m_uniqueId = 0;
};

// Writes one device-data entry, or raw device-data bytes, to a component.
class SubmitDeviceDataRequest : public BasicRequest
{
    Q_OBJECT
public:
    SubmitDeviceDataRequest(Device *device, const QByteArray &entry, const QByteArray &bytes,
                            quint8 component);
    // Raw: the bytes alone.
    SubmitDeviceDataRequest(Device *device, const QByteArray &bytes, quint8 component);

    void send() override;

    // Null once the device is deleted; the request then fails with Aborted.
    Device *device() const;
    // The device-data query the device starts when this request ends; null until then.
    RetrieveDeviceDataRequest *followUpQuery() const { return m_followUp; }
    void setFollowUpQuery(RetrieveDeviceDataRequest *query) { m_followUp = query; }

protected:
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    QPointer<RetrieveDeviceDataRequest> m_followUp;
    QPointer<Device> m_device;
    QByteArray m_entry;
    QByteArray m_bytes;
    bool m_raw;
    quint8 m_component;
    int m_expectedAnswers = 0;
    int m_receivedAnswers = 0;
};

// Reads which preset is active, which it derives from, and whether it changed since its recall.
class ActivePresetIdRequest : public DeviceRequest
{
    Q_OBJECT
public:
    explicit ActivePresetIdRequest(Device *device);

    PresetInfoList::Index activeIndex() const { return m_active; }
    PresetInfoList::Index baseIndex() const { return m_base; }
    bool isDirty() const { return m_dirty; }

protected:
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    PresetInfoList::Index m_active;
    PresetInfoList::Index m_base;
    bool m_dirty = false;
};

} // namespace Ost
