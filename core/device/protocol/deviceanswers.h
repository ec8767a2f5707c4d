#pragma once

// Readers of the answers devices send for device data, the active preset and the preset lists: pure functions
// of the bytes, which never read past them. The requests log and fail by the error they report.

#include "core/preset/presetinfolist.h"

#include <QByteArray>

namespace Ost {

class DeviceData;

struct DeviceDataAnswer
{
    enum Error
    {
        None,
        TooSmall,
        UnsupportedFlags,
        InvalidName
    };
    Error error = None;
    int size = 0;
    quint8 flags = 0;
    QByteArray entry;     // 68 bytes
    QByteArray extension; // V2 only; may be empty
};

// V1: the 68-byte entry; V2: a flags byte (must be 0), one byte not read, the entry, the extension.
DeviceDataAnswer readDeviceDataAnswer(const QByteArray &data, int protocolVersion);

struct ActivePresetAnswer
{
    bool ok = false;
    int size = 0;
    PresetInfoList::Index active;
    PresetInfoList::Index base;
    bool dirty = false;
};

// V1: byte 0 the preset number, bit 0 of byte 1 dirty, base left at zero. V2: the preset-recall layout.
ActivePresetAnswer readActivePresetAnswer(const QByteArray &payload, int protocolVersion);

struct PresetListAnswer
{
    enum Error
    {
        None,
        TooSmall,
        UnsupportedFlags,
        MissingVersionInfo,
        BadVersionInfoSize,
        ShortVersionInfo
    };
    Error error = None;
    int size = 0;
    quint8 flags = 0;
    int versionInfoSize = 0; // L
    int remaining = 0;
    PresetInfoList list;
    int reportedBank = -2;   // -2 not reported, -1 none, else 0-255
    quint16 versionInfo = 0; // bit 8: reported; bits 0-7 the version byte
};

// V2: the header word, optional version information, then 26- or 32-byte entries. V1: 26-byte entries.
PresetListAnswer readPresetListAnswer(const QByteArray &data, int protocolVersion,
                                      const DeviceData &deviceData);

} // namespace Ost
