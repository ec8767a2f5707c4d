#pragma once

// The index of the firmware, bootloader and preset-library files the program can send to devices, built once
// from two folders and afterwards only read. GUI thread only.

#include "core/device/firmware/abstractbootloaderrepository.h"
#include "core/preset/devicedata.h"
#include "core/preset/firmwareversionnumber.h"

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QMultiHash>
#include <QObject>
#include <QString>

#include <optional>

class QFileInfo;

namespace Tav {

class FirmwareRepositoryUniversal : public QObject, public Ost::AbstractBootloaderRepository
{
    Q_OBJECT

public:
    struct FirmwareKey
    {
        quint8 vendorId = 0;
        qint32 variantId = 0;

        bool operator<(const FirmwareKey &other) const
        {
            return vendorId != other.vendorId ? vendorId < other.vendorId : variantId < other.variantId;
        }
        bool operator==(const FirmwareKey &other) const
        {
            return vendorId == other.vendorId && variantId == other.variantId;
        }
    };

    struct BootloaderKey
    {
        qint32 typeId = 0;
        Ost::FirmwareVersionNumber version;

        bool operator==(const BootloaderKey &other) const
        {
            return typeId == other.typeId && version == other.version;
        }
    };

    struct PresetLibrary
    {
        QString path;
        qint32 version = 0;
    };

    // What a file name says. Names are outside input: anything that does not follow a scheme is Unnamed or
    // Unfit.
    struct FirmwareFileName
    {
        enum Kind
        {
            MissingParts, // fewer than four "-" parts or not ".sfwu"
            Unfit,        // parts that do not convert
            Firmware,
            Bootloader
        };
        Kind kind = MissingParts;
        QString vendorText;
        quint8 vendorId = 0;
        qint32 variantId = 0; // the type id of a bootloader
        Ost::FirmwareVersionNumber version;
    };

    static constexpr int headerSize = 48;

    // Indexes every regular file of both folders; a missing folder gives an empty index for it. The cipher
    // key is the setting "firmwareKeyBase64", the built-in key when it is not set.
    FirmwareRepositoryUniversal(const QString &firmwareDir, const QString &presetLibDir,
                                QObject *parent = nullptr);
    ~FirmwareRepositoryUniversal() override;

    // No firmware file indexed (bootloader and preset-library files do not count).
    bool isEmpty() const { return m_firmwarePaths.isEmpty(); }
    // Empty when none is indexed for the device.
    QString firmwareFilePath(const Ost::DeviceData &deviceData) const;
    // All parts -1 when none is indexed.
    Ost::FirmwareVersionNumber latestFirmwareVersion(const Ost::DeviceData &deviceData) const;
    std::optional<qint32> presetLibrary(qint32 typeId) const;

    // True when the device's bootloader must be replaced: major, minor or patch differ, or a higher build of
    // the required version is indexed.
    bool matchesBootloader(const Ost::DeviceData &deviceData, const Ost::FirmwareVersionNumber &required,
                           const Ost::FirmwareVersionNumber &current) override;
    // The most recently indexed file of the required major, minor and patch; empty when none.
    QString bootloaderFilePath(const Ost::DeviceData &deviceData,
                               const Ost::FirmwareVersionNumber &required) override;
    // The plain image (8 header bytes with the plain mark, then the deciphered payload); empty for a file
    // that is too small, has another pattern or flags, does not decipher or deciphers to nothing.
    QByteArray readBootloaderFile(const QByteArray &fileContents) override;

    static FirmwareFileName parseFirmwareFileName(const QString &fileName);
    // {type id, version}; nothing when the name holds no match.
    static std::optional<std::pair<qint32, qint32>> parsePresetLibraryName(const QString &fileName);
    static FirmwareKey firmwareKeyOf(const Ost::DeviceData &deviceData);
    static qint32 bootloaderTypeId(int deviceTypeId);
    // The 32 bytes at offset 16 of every file; their first 16 are the initialisation vector.
    static QByteArray headerPattern();
    static QByteArray builtInKeyBase64();
    // AES-256-CBC with PKCS #7 padding over the payload rounded down to whole blocks; empty on failure.
    static QByteArray decryptFirmwarePayload(const QByteArray &payload, const QByteArray &key,
                                             const QByteArray &iv);

private:
    void indexFirmwareFiles(const QFileInfo &file);
    void indexPresetLibraries(const QFileInfo &file);

    QDir m_firmwareDir;
    QDir m_presetLibDir;
    QMap<FirmwareKey, QString> m_firmwarePaths;
    QMap<FirmwareKey, Ost::FirmwareVersionNumber> m_firmwareVersions;
    QHash<BootloaderKey, QString> m_bootloaderPaths;
    QMultiHash<qint32, Ost::FirmwareVersionNumber> m_bootloaderVersions;
    QMap<qint32, PresetLibrary> m_presetLibraries;
    QByteArray m_keyBase64;
};

uint qHash(const FirmwareRepositoryUniversal::BootloaderKey &key, uint seed = 0);

} // namespace Tav
