/*
 * Builds the commands for reading and writing custom controllers and turns the answers into lists,
 * definition bytes or values. makeCommands gets its commands from the factory it is handed, and
 * handleResponse stores what the answer brought before it calls finish, since finished is emitted
 * inside that call. The list and the submission count answers up to expectedAnswers, while the
 * definition and the values finish with the first valid answer. Data that fails a check ends the
 * request with ProcessingError.
 */
#include "core/device/requests/cusconrequests.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/device.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/preset/exception.h"

#include <QDebug>

namespace Ost {

namespace {

// Bit 1 is the only one accepted, so the first byte of a list answer must be 0 or 2.
const QList<int> cusConListFlagBits{1};

} // namespace

RetrieveCusconListRequest::RetrieveCusconListRequest(Device *device) : DeviceRequest(device)
{
    // With entries of 64 bytes this allows 4 + 256 * 64 = 16388 bytes.
    setMaxAnswerSize(MaxAnswerSize);
}

RetrieveCusconListRequest::~RetrieveCusconListRequest() = default;

QList<DeviceCommand> RetrieveCusconListRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    return factory->retrieveCusConList();
}

void RetrieveCusconListRequest::handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData)
{
    // Checked before the block is touched, as the layout read below is accepted for header version
    // 1 only.
    if (header->protocolVersion() != 1) {
        qWarning() << "RetrieveCusconList got unexpected header version" << header->protocolVersion();
        fail(ProcessingError);
        return;
    }
    // Must come before at(0), which would be out of range on an empty block.
    if (blockData.size() < RetrieveCusconListRequest::HeaderSize) {
        qWarning() << "RetrieveCusconList: block data of" << blockData.size() << "bytes is too short";
        fail(ProcessingError);
        return;
    }
    if (!checkFlags(quint8(blockData.at(0)), cusConListFlagBits))
        return;
    QList<QByteArray> list;
    // A remainder shorter than an entry is left out: with 64-byte entries, a block of 140 bytes
    // gives the entries at 4 and 68, and the last 8 bytes are ignored.
    for (int pos = RetrieveCusconListRequest::HeaderSize;
         blockData.size() - pos >= CusConDefinition::ListEntrySize; pos += CusConDefinition::ListEntrySize)
        list << blockData.mid(pos, CusConDefinition::ListEntrySize);
    // The lists stand in the order in which the answers arrived, which need not be the order of
    // the components.
    m_lists << list;
    if (++m_answers >= expectedAnswers())
        finish();
}

bool RetrieveCusconListRequest::isUniform() const
{
    if (m_lists.isEmpty())
        return true;
    const QList<QByteArray> &first = m_lists.first();
    for (const QList<QByteArray> &list : m_lists) {
        // Comparing the sizes first keeps first.at(i) in range in the loop below.
        if (list.size() != first.size())
            return false;
        for (int i = 0; i < list.size(); ++i)
            if (list.at(i).left(CusConDefinition::HeaderRecordSize) !=
                first.at(i).left(CusConDefinition::HeaderRecordSize))
                return false;
    }
    return true;
}

RetrieveCusConDefinitionRequest::RetrieveCusConDefinitionRequest(const QByteArray &name, Device *device)
    : DeviceRequest(device), m_name(name)
{
    setMaxAnswerSize(MaxAnswerSize);
}

RetrieveCusConDefinitionRequest::~RetrieveCusConDefinitionRequest() = default;

QList<DeviceCommand> RetrieveCusConDefinitionRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    // Latin-1 maps each byte to the character with the same number, so name bytes above 127 come
    // through the conversion intact.
    return {factory->retrieveCusConDefinition(QString::fromLatin1(m_name))};
}

void RetrieveCusConDefinitionRequest::handleResponse(const AbstractHeaderPtr &header,
                                                     const QByteArray &blockData)
{
    if (header->protocolVersion() != 1) {
        qWarning() << "RetrieveControllerDefinition got unexpected header version"
                   << header->protocolVersion();
        fail(ProcessingError);
        return;
    }
    // Stored without parsing, so an empty block also finishes the request.
    m_definitionBytes = blockData;
    finish();
}

RetrieveCusConValuesRequest::RetrieveCusConValuesRequest(const QByteArray &name, Device *device)
    : DeviceRequest(device), m_name(name)
{
    // This comes to 2 + 256 * 258 = 66050 bytes.
    setMaxAnswerSize(MaxAnswerSize);
}

RetrieveCusConValuesRequest::~RetrieveCusConValuesRequest() = default;

QList<DeviceCommand> RetrieveCusConValuesRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    return {factory->retrieveCusConValues(QString::fromLatin1(m_name))};
}

void RetrieveCusConValuesRequest::handleResponse(const AbstractHeaderPtr &, const QByteArray &blockData)
{
    // A missing device or converter and an exception from the parser all leave values empty, so
    // they share the one failure path below.
    const BinaryConverter *converter = device() ? device()->binaryConverter() : nullptr;
    std::optional<CusConValues> values;
    if (converter) {
        // A bad band record throws; it must not leave the event loop's handler.
        try {
            values = converter->parseCusConValues(blockData);
        } catch (const Ost::Exception &e) {
            qWarning() << "CusConTransfer:" << e.what();
        }
    }
    if (!values) {
        qWarning() << "CusConTransfer block data invalid, size=" << blockData.size();
        fail(ProcessingError);
        return;
    }
    m_values = *values;
    finish();
}

SubmitCusConDefinitionRequest::SubmitCusConDefinitionRequest(Device *device, CusConDefinitionPtr definition)
    : DeviceRequest(device), m_definition(std::move(definition))
{
}

SubmitCusConDefinitionRequest::~SubmitCusConDefinitionRequest() = default;

QList<DeviceCommand> SubmitCusConDefinitionRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    // Serializing needs the device's unique id and its converter, so without a device there is
    // nothing to send; the empty list has the same effect as in the exception case below.
    if (!m_definition || !device())
        return {};
    QByteArray bytes;
    try {
        bytes = m_definition->serialize(device()->uniqueId(), device()->binaryConverter());
    } catch (const Ost::Exception &e) {
        // No command: the request fails with ProcessingError once the event loop runs.
        qWarning() << "SubmitCusConDefinition:" << e.what();
        return {};
    }
    return {factory->submitCusConDefinition(0, m_definition->listEntry(), bytes)};
}

void SubmitCusConDefinitionRequest::handleResponse(const AbstractHeaderPtr &, const QByteArray &)
{
    // The content is not looked at: an error answer never gets here, because
    // BasicRequest::onResponse fails the request first, so each call counts as one accepted
    // command.
    if (++m_answers >= expectedAnswers())
        finish();
}

} // namespace Ost
