#pragma once

// A custom controller as the program sees it: the controls with their connections on every device, built from
// the controller's list entry and the definition bytes each involved device keeps, and written back per
// device. Held by shared pointer; GUI thread.

#include "core/binary/cusconeqvalue.h"
#include "core/binary/cusconvalue.h"
#include "core/preset/ostnamespace.h"
#include "core/preset/tiaddr.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QVector>

#include <memory>
#include <set>

namespace Ost {

class BinaryConverter;
class Device;

struct CusConConnection
{
    quint32 uniqueId = 0;
    TIAddr address; // begins with "device"

    bool operator==(const CusConConnection &o) const
    {
        return uniqueId == o.uniqueId && address == o.address;
    }
};

struct CusConCtlDefinition
{
    static constexpr int HeaderSize = 28;
    static constexpr int NameSize = 24;

    QByteArray name; // Latin-1, at most 24 characters
    CusConCtlType type = CusConCtlType::NOTSET;
    QVector<CusConConnection> connections;
    CusConEqValue eq; // the band layout of an EqParametric control; nEqBands is its band count

    int nEqBands() const { return eq.bands().size(); }
    // The control's connections to the device at the address.
    int countConnections(const Device *device, const TIAddr &addr) const;
};

class CusConDefinition
{
public:
    static constexpr int ListEntrySize = 64;
    static constexpr int HeaderRecordSize = 32;
    static constexpr int NameSize = 23;
    static constexpr int DisplayNameSize = 32;
    static constexpr int ConnectionSize = 8;
    static constexpr int AddressLevels = 4;
    // What the program writes and announces.
    static constexpr quint16 WrittenDisplayBlockSize = 36;

    // From a 64-byte controller list entry (shorter entries read as zero-padded).
    explicit CusConDefinition(const QByteArray &entry = QByteArray());

    // Adds one device's definition bytes. TreeImportFailure or SplitOffParseFailed (and what reading the EQ
    // layouts throws) on bytes that do not fit; consistent() tells whether the devices agree.
    void mergeDeviceBytes(quint32 uniqueId, const QByteArray &bytes, const BinaryConverter *converter);
    // The definition bytes for one device: every control header, that device's connections, the EQ layouts
    // and a 36-byte display block. TreeExportFailure for a connection address that does not fit 8 bytes.
    QByteArray serialize(quint32 uniqueId, const BinaryConverter *converter) const;
    // The 32-byte header record with 36 as the display block size.
    QByteArray listEntry() const;

    CusConValues defaultValues() const;
    bool matchesValues(const CusConValues &values) const;
    bool hasMuteControl() const;
    bool involvesDevice(quint32 uniqueId) const;
    void removeDevice(quint32 uniqueId);
    QString displayName() const { return QString::fromLatin1(displayNameBytes); }
    // "<display name> (<name>)"
    QString toString() const;

    QByteArray name; // Latin-1, at most 23 characters; requests address the controller by it
    QVector<CusConCtlDefinition> controls;
    QByteArray displayNameBytes; // the displayed name, Latin-1, at most 32 characters
    QColor displayColour;
    quint64 displayBlockSize = 0; // 36 (name and colour) or 32 (name only)
    std::set<quint32> devices;
    int id = 0; // byte 0 of the header record, carried as it is
    bool consistent = true;
    bool hasDisplayName() const { return displayBlockSize >= DisplayNameSize; }
};

using CusConDefinitionPtr = std::shared_ptr<CusConDefinition>;

} // namespace Ost
