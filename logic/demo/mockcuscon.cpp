#include "logic/demo/mockcuscon.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/mockdevice.h"
#include "core/device/protocol/basicheader.h"
#include "core/preset/exception.h"
#include "logic/demo/mockcommon.h"
#include "logic/demo/mockhandling.h"

#include <QDebug>
#include <QtEndian>

namespace Tav {

using Ost::DeviceErrorCode;
using Ost::MockDeviceError;

namespace {

constexpr int CusConReferenceSize = 34;

QByteArray zeroPadded(const QByteArray &bytes, int size)
{
    QByteArray out = bytes.left(size);
    out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

} // namespace

QByteArray mockCusConReference(const Ost::AbstractHeader &header)
{
    const QByteArray payload = header.payload();
    const int offset = header.isBlockStart() ? 4 : 0;
    if (payload.size() < offset + CusConReferenceSize)
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    return payload.mid(offset + 2, Ost::CusConDefinition::HeaderRecordSize);
}

QByteArray mockCusConListAnswer(const MockCusConStore &store)
{
    QByteArray out = QByteArray::fromHex("02000000");
    for (const MockCusConEntry &e : store) {
        out += e.definition.listEntry();
        out += zeroPadded(e.definition.displayName().toLatin1(), Ost::CusConDefinition::DisplayNameSize);
    }
    return out;
}

void storeMockCusConDefinition(MockCusConStore &store, const QByteArray &reference, const QByteArray &block,
                               quint32 uniqueId, const Ost::BinaryConverter *converter,
                               const QString &deviceText)
{
    const QByteArray id = readMockName(reference.constData());
    qDebug().noquote() << deviceText << "got controller" << id;
    if (store.contains(id)) {
        qWarning() << "Unrecognised attempt to overwrite CusCon" << id;
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    const int trailer = qFromLittleEndian<quint16>(reference.constData() + 30);
    if (trailer < 32 || trailer > block.size())
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    QByteArray name = block.mid(block.size() - trailer, Ost::CusConDefinition::DisplayNameSize);
    const int nul = name.indexOf('\0');
    if (nul >= 0)
        name.truncate(nul);
    MockCusConEntry entry;
    try {
        entry.definition =
            Ost::CusConDefinition(reference + zeroPadded(name, Ost::CusConDefinition::DisplayNameSize));
        entry.definition.mergeDeviceBytes(uniqueId, block, converter);
        entry.values = entry.definition.defaultValues();
    } catch (const Ost::Exception &e) {
        qDebug() << "Error in processing cuscon:" << e.what();
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    }
    store.insert(id, entry);
}

MockCusConStore::iterator findMockCusCon(MockCusConStore &store, const QByteArray &reference)
{
    const auto it = store.find(readMockName(reference.constData()));
    if (it == store.end())
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    return it;
}

QByteArray mockCusConDefinitionAnswer(const MockCusConEntry &entry, Ost::BasicHeader &answer,
                                      quint32 uniqueId, const Ost::BinaryConverter *converter)
{
    setMockAnswerMessage(answer, 13, QByteArray(2, '\0') + entry.definition.listEntry());
    return entry.definition.serialize(uniqueId, converter);
}

} // namespace Tav
