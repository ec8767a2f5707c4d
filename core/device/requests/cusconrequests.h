#pragma once

// Custom controllers moved between the program and one device: the controller list, one controller's
// definition bytes and current values, and the submission of a definition.

#include "core/binary/cusconvalue.h"
#include "core/device/devices/cuscondefinition.h"
#include "core/device/requests/devicerequest.h"

#include <QByteArray>
#include <QList>

namespace Ost {

// The most controllers a device holds (slot numbers are one byte) and the most controls one holds (a live
// command names its control by one byte): what any device's answer can need, and so what an answer may
// announce at most.
constexpr int MaxCusCons = 256;
constexpr int MaxCusConControls = 256;

// One list of 64-byte controller list entries per component.
class RetrieveCusconListRequest : public DeviceRequest
{
    Q_OBJECT
public:
    static constexpr int HeaderSize = 4;
    // The flags and every slot's entry: a larger answer is refused at its start.
    static constexpr qint64 MaxAnswerSize = HeaderSize + qint64(MaxCusCons) * CusConDefinition::ListEntrySize;

    explicit RetrieveCusconListRequest(Device *device);
    ~RetrieveCusconListRequest() override;

    QList<QList<QByteArray>> lists() const { return m_lists; }
    // Every list holds the same header records (bytes 0-31 of each entry) in the same order; display names
    // are not compared. No lists count as uniform.
    bool isUniform() const;

protected:
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    int m_answers = 0;
    QList<QList<QByteArray>> m_lists;
};

// The definition bytes the device keeps for the controller, for CusConDefinition::mergeDeviceBytes.
class RetrieveCusConDefinitionRequest : public DeviceRequest
{
    Q_OBJECT
public:
    // Every control with the most connections and EQ bands its header can count, and the largest display
    // block a header record can announce.
    static constexpr qint64 MaxAnswerSize =
        qint64(MaxCusConControls) *
            (CusConCtlDefinition::HeaderSize + 255 * CusConDefinition::ConnectionSize + 255 * 12 /* band */) +
        0xFFFF;

    RetrieveCusConDefinitionRequest(const QByteArray &name, Device *device);
    ~RetrieveCusConDefinitionRequest() override;

    QByteArray definitionBytes() const { return m_definitionBytes; }

protected:
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    QByteArray m_name;
    QByteArray m_definitionBytes;
};

// The controller's current values, read with the device's binary converter.
class RetrieveCusConValuesRequest : public DeviceRequest
{
    Q_OBJECT
public:
    // The flag word and one value record of the longest kind per control.
    static constexpr qint64 MaxAnswerSize = 2 + qint64(MaxCusConControls) * (3 + 255);

    RetrieveCusConValuesRequest(const QByteArray &name, Device *device);
    ~RetrieveCusConValuesRequest() override;

    CusConValues values() const { return m_values; }

protected:
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    QByteArray m_name;
    CusConValues m_values;
};

// Writes the device's part of a definition through every command factory of the device. A definition that
// cannot be written (an address that does not fit) fails the request with ProcessingError once sent.
class SubmitCusConDefinitionRequest : public DeviceRequest
{
    Q_OBJECT
public:
    SubmitCusConDefinitionRequest(Device *device, CusConDefinitionPtr definition);
    ~SubmitCusConDefinitionRequest() override;

protected:
    QList<DeviceCommand> makeCommands(AbstractDeviceCommandFactory *factory) override;
    void handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData) override;

private:
    CusConDefinitionPtr m_definition;
    int m_answers = 0;
};

} // namespace Ost
