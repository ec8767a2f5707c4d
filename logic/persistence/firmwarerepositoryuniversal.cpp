/*
 * Turns two folders of files into lookup tables keyed by what the file names say, then answers
 * which file and version fit a device and deciphers bootloader files. The constructor fills the
 * tables once; the lookups afterwards read only those tables, not the folders. Device data and
 * file names meet through firmwareKeyOf and bootloaderTypeId, which translate a device into the
 * numbers used in the names. Reading a bootloader file is separate from the index: it works on the
 * bytes it is given and needs only the key held by the object.
 */
#include "logic/persistence/firmwarerepositoryuniversal.h"

#include "core/preset/aescipher.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <vector>

namespace Tav {

namespace {

// Captures the type id and the version: "Amp-t12-v3.plib" gives 12 and 3. It has no anchors, so a
// match anywhere within the name counts.
const QString kPresetLibPattern = QStringLiteral("\\w+\\-t(\\d+)-v(\\d+)\\.plib");

// Compiled at the first call and shared by later ones. Letter case is ignored, so
// "Amp-T12-V3.PLIB" matches too.
const QRegularExpression &presetLibExpression()
{
    static const QRegularExpression expression(kPresetLibPattern, QRegularExpression::CaseInsensitiveOption);
    return expression;
}

// Four decimal parts, none negative.
bool parseFirmwareVersion(const QString &text, Ost::FirmwareVersionNumber *version)
{
    // Empty parts are kept: "1.2..4" still has four parts and fails below, where the empty one
    // does not convert.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    // Collected here first, so that *version keeps its old value when a later part turns out bad.
    qint32 values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok, 10);
        if (!ok || values[i] < 0)
            return false;
    }
    *version = Ost::FirmwareVersionNumber(values[0], values[1], values[2], values[3]);
    return true;
}

bool sameRelease(const Ost::FirmwareVersionNumber &a, const Ost::FirmwareVersionNumber &b)
{
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}

} // namespace

// Has to stay in step with BootloaderKey::operator==, as equal keys must hash alike. The "::" is
// needed because this overload hides Qt's global ones inside the namespace.
uint qHash(const FirmwareRepositoryUniversal::BootloaderKey &key, uint seed)
{
    return ::qHash(key.typeId, seed) ^ ::qHash(key.version.toString(), seed);
}

// Files that appear in the folders later stay unknown until another repository is built.
FirmwareRepositoryUniversal::FirmwareRepositoryUniversal(const QString &firmwareDir,
                                                         const QString &presetLibDir, QObject *parent)
    : QObject(parent), m_firmwareDir(firmwareDir), m_presetLibDir(presetLibDir),
      // Never logged.
      m_keyBase64(QSettings().value(QStringLiteral("firmwareKeyBase64"), builtInKeyBase64()).toByteArray())
{
    const QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot;
    // Unsorted leaves the order to the file system. It decides which file wins when two claim the
    // same key and version.
    for (const QFileInfo &file : m_firmwareDir.entryInfoList(filters, QDir::Unsorted))
        indexFirmwareFiles(file);
    for (const QFileInfo &file : m_presetLibDir.entryInfoList(filters, QDir::Unsorted))
        indexPresetLibraries(file);
}

FirmwareRepositoryUniversal::~FirmwareRepositoryUniversal() = default;

QByteArray FirmwareRepositoryUniversal::headerPattern()
{
    return QByteArray::fromHex("ded6ea6e38c227068c1f1e20f388c471b175bab2a1f2494477a71dd99ed1c058");
}

QByteArray FirmwareRepositoryUniversal::builtInKeyBase64()
{
    return QByteArrayLiteral("qXDb9noRaQCHsedigviFiKvxX3H3O+8JBaRjQb1PoEs=");
}

// Reads the parts from the end, so the leading name may itself contain "-".
// "My-Amp-0a-3-v1.2.0.7.sfwu" gives vendor 10, variant 3 and version 1.2.0.7.
FirmwareRepositoryUniversal::FirmwareFileName
FirmwareRepositoryUniversal::parseFirmwareFileName(const QString &fileName)
{
    FirmwareFileName name;
    const QFileInfo info(fileName);
    // completeBaseName() cuts at the last dot only; baseName() would cut at the first and lose
    // most of the version.
    const QStringList parts = info.completeBaseName().split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (parts.size() < 4 || info.suffix().toLower() != QLatin1String("sfwu"))
        return name;
    // The shape is right from here on, so a return below reports Unfit unless the parts convert
    // and the kind is raised.
    name.kind = FirmwareFileName::Unfit;
    const QString versionText = parts.at(parts.size() - 1).trimmed();
    const QString variantText = parts.at(parts.size() - 2).trimmed();
    name.vendorText = parts.at(parts.size() - 3).trimmed();

    bool variantOk = false;
    name.variantId = variantText.toInt(&variantOk, 10);
    bool vendorOk = false;
    // Vendor ids are hexadecimal while variants are decimal: "10" means vendor 16. The range 1 to
    // 254 also makes the later cast to quint8 lossless.
    const int vendor = name.vendorText.toInt(&vendorOk, 16);
    vendorOk = vendorOk && vendor >= 1 && vendor <= 254;
    const bool versionOk =
        (versionText.startsWith(QLatin1Char('v')) || versionText.startsWith(QLatin1Char('V'))) &&
        parseFirmwareVersion(versionText.mid(1), &name.version);
    if (!variantOk || !versionOk)
        return name;
    // "bl" is no hexadecimal number, so it cannot clash with a vendor id. The comparison minds the
    // case: "BL" ends as Unfit.
    if (name.vendorText == QLatin1String("bl")) {
        name.kind = FirmwareFileName::Bootloader;
    } else if (vendorOk) {
        name.kind = FirmwareFileName::Firmware;
        name.vendorId = quint8(vendor);
    }
    return name;
}

std::optional<std::pair<qint32, qint32>>
FirmwareRepositoryUniversal::parsePresetLibraryName(const QString &fileName)
{
    const QRegularExpressionMatch match = presetLibExpression().match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    // Digits that overflow read as 0, like any other text that does not convert.
    return std::make_pair(qint32(match.captured(1).toUInt()), match.captured(2).toInt());
}

void FirmwareRepositoryUniversal::indexFirmwareFiles(const QFileInfo &file)
{
    const FirmwareFileName name = parseFirmwareFileName(file.fileName());
    switch (name.kind) {
    case FirmwareFileName::MissingParts:
        qWarning() << "Firmware file" << file.fileName()
                   << "misses at least one part of naming scheme "
                      "\"<name>-<vendorId>-<variantId>-v<version>.sfwu\". Ignoring.";
        return;
    case FirmwareFileName::Unfit:
        qWarning()
            << "Firmware file" << file.fileName()
            << "doesn't obey naming scheme \"<name>-<vendorId>-<firmwareId>-v<version>.sfwu\". Ignoring.";
        return;
    case FirmwareFileName::Bootloader:
        qDebug() << "Indexing bootloader file" << file.fileName() << "(Version:" << name.version.toString()
                 << ", typeId:" << name.variantId << ")";
        // Unlike firmware, each version is kept, because bootloaderFilePath looks for a required
        // release and not for the newest. A second file of the same type and version replaces the
        // path but adds an equal entry to the version list; both entries then lead to that one
        // path.
        m_bootloaderPaths.insert({name.variantId, name.version}, file.absoluteFilePath());
        m_bootloaderVersions.insert(name.variantId, name.version);
        return;
    case FirmwareFileName::Firmware: {
        const FirmwareKey key{name.vendorId, name.variantId};
        if (m_firmwarePaths.contains(key)) {
            qWarning() << "Found surplus firmware file for vendorId=" << name.vendorText
                       << ", variantId=" << name.variantId << "... using the one with highest version number";
            // A lower version is dropped, but an equal one falls through and replaces the file
            // indexed before.
            if (m_firmwareVersions.value(key) > name.version)
                return;
        }
        qDebug() << "Indexing firmware file" << file.fileName() << "(Version:" << name.version.toString()
                 << ", vendorId:" << name.vendorText << ", variantId:" << name.variantId << ")";
        // Both maps are written together under one key, so firmwareFilePath and
        // latestFirmwareVersion speak of the same file.
        m_firmwarePaths.insert(key, file.absoluteFilePath());
        m_firmwareVersions.insert(key, name.version);
        return;
    }
    }
}

void FirmwareRepositoryUniversal::indexPresetLibraries(const QFileInfo &file)
{
    const auto parsed = parsePresetLibraryName(file.fileName());
    if (!parsed) {
        qWarning() << "PresetLib file" << file.fileName() << "does not match pattern" << kPresetLibPattern
                   << ". Ignoring.";
        return;
    }
    qDebug() << "Indexing PresetLIb file" << file.fileName() << "version =" << parsed->second;
    // The file listed last wins, whatever its version.
    m_presetLibraries.insert(parsed->first, {file.absoluteFilePath(), parsed->second});
}

// Gives the key under which the device's firmware file is indexed. A device of vendor 0x0A, type
// 154 and variant 2 looks for {1, 202}, the file "<name>-1-202-v<version>.sfwu".
FirmwareRepositoryUniversal::FirmwareKey
FirmwareRepositoryUniversal::firmwareKeyOf(const Ost::DeviceData &deviceData)
{
    // Brands of the maker that share its firmware.
    static const QList<int> kSharedVendors{0x05, 0x06, 0x07, 0x08, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                           0x0F, 0x10, 0x11, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                           0x19, 0x1A, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x25, 0x2C};
    const int vendor = int(quint8(deviceData.vendorId()));
    const int deviceTypeId = int(deviceData.deviceTypeId());
    // Variants in file names start at 1 for ordinary types, at 200 for types 154 and 176 and at
    // 100 for 273, so variant 0 becomes 1, 200 or 100.
    int offset = 1;
    if (deviceTypeId == 154 || deviceTypeId == 176)
        offset = 200;
    else if (deviceTypeId == 273)
        offset = 100;
    return {quint8(kSharedVendors.contains(vendor) ? 1 : vendor), int(deviceData.variantId()) + offset};
}

// Several device types share one bootloader, and its file must carry the shared number: one named
// for type 176 would not be found, since 176 looks for 273. Types 134 and 154 lie in the gaps
// between the ranges and stand for themselves.
qint32 FirmwareRepositoryUniversal::bootloaderTypeId(int deviceTypeId)
{
    if ((deviceTypeId >= 128 && deviceTypeId <= 133) || (deviceTypeId >= 135 && deviceTypeId <= 153) ||
        (deviceTypeId >= 155 && deviceTypeId <= 157))
        return 135;
    if (deviceTypeId == 176 || deviceTypeId == 273)
        return 273;
    return deviceTypeId;
}

QString FirmwareRepositoryUniversal::firmwareFilePath(const Ost::DeviceData &deviceData) const
{
    return m_firmwarePaths.value(firmwareKeyOf(deviceData));
}

// Indexed versions have no negative part, so the answer of four -1 cannot be mistaken for a real
// version.
Ost::FirmwareVersionNumber
FirmwareRepositoryUniversal::latestFirmwareVersion(const Ost::DeviceData &deviceData) const
{
    return m_firmwareVersions.value(firmwareKeyOf(deviceData), Ost::FirmwareVersionNumber(-1, -1, -1, -1));
}

// Answers the version, not the path. It is optional because 0 can be an indexed version.
std::optional<qint32> FirmwareRepositoryUniversal::presetLibrary(qint32 typeId) const
{
    const auto found = m_presetLibraries.constFind(typeId);
    if (found == m_presetLibraries.constEnd())
        return std::nullopt;
    return found->version;
}

bool FirmwareRepositoryUniversal::matchesBootloader(const Ost::DeviceData &deviceData,
                                                    const Ost::FirmwareVersionNumber &required,
                                                    const Ost::FirmwareVersionNumber &current)
{
    // Another release asks for a replacement whether or not a file for it is indexed, so
    // bootloaderFilePath may still answer empty after a true here.
    if (!sameRelease(current, required))
        return true;
    for (const Ost::FirmwareVersionNumber &version :
         m_bootloaderVersions.values(bootloaderTypeId(int(deviceData.deviceTypeId())))) {
        if (sameRelease(version, required) && version > current)
            return true;
    }
    return false;
}

QString FirmwareRepositoryUniversal::bootloaderFilePath(const Ost::DeviceData &deviceData,
                                                        const Ost::FirmwareVersionNumber &required)
{
    const qint32 typeId = bootloaderTypeId(int(deviceData.deviceTypeId()));
    // values() lists the most recently indexed first.
    for (const Ost::FirmwareVersionNumber &version : m_bootloaderVersions.values(typeId)) {
        if (sameRelease(version, required))
            return m_bootloaderPaths.value({typeId, version});
    }
    return {};
}

QByteArray FirmwareRepositoryUniversal::decryptFirmwarePayload(const QByteArray &payload,
                                                               const QByteArray &key, const QByteArray &iv)
{
    // The cipher receives bare pointers without lengths, so a shorter key or vector would be read
    // past its end.
    if (key.size() != 32 || iv.size() != 16) {
        qCritical() << "Decrypt failed, errorcode:" << -3;
        return {};
    }
    // Integer division drops an incomplete last block: 100 bytes become 96.
    const int whole = payload.size() / 16 * 16;
    // The extra byte keeps the buffer non-empty for an empty payload.
    std::vector<quint8> output(size_t(payload.size()) + 1, 0);
    Ost::AesCipher cipher;
    int result = cipher.init(Ost::AesCipher::CBC, Ost::AesCipher::Decrypt,
                             reinterpret_cast<const quint8 *>(key.constData()), Ost::AesCipher::Key32Bytes,
                             reinterpret_cast<const quint8 *>(iv.constData()));
    if (result == 0)
        result =
            cipher.padDecrypt(reinterpret_cast<const quint8 *>(payload.constData()), whole, output.data());
    if (result < 0) {
        qCritical() << "Decrypt failed, errorcode:" << result;
        return {};
    }
    // A result that is not negative is the length of the plain bytes, which cuts off the padding
    // and the unused rest of the buffer.
    return QByteArray(reinterpret_cast<const char *>(output.data()), result);
}

// Checks the 48 header bytes before deciphering: bytes 8 and 9 must be zero and bytes 16 to 47
// must equal the pattern. The payload starts at byte 48.
QByteArray FirmwareRepositoryUniversal::readBootloaderFile(const QByteArray &fileContents)
{
    // Must come first: the at() calls below require the bytes to exist.
    if (fileContents.size() < headerSize) {
        qDebug() << "too small file";
        return {};
    }
    if (fileContents.mid(16, 32) != headerPattern()) {
        qDebug() << "unexpected header data";
        return {};
    }
    if (fileContents.at(8) != 0 || fileContents.at(9) != 0) {
        qDebug() << "unexpected header flags";
        return {};
    }
    // The key is decoded at each call. A setting that does not decode to 32 bytes makes each file
    // come back empty, with the error logged by decryptFirmwarePayload.
    const QByteArray plain = decryptFirmwarePayload(
        fileContents.mid(headerSize), QByteArray::fromBase64(m_keyBase64), fileContents.mid(16, 16));
    // A header without payload would go out as an 8-byte image.
    if (plain.isEmpty())
        return {};
    // left() gives an array of its own, so marking byte 7 does not touch the caller's data.
    QByteArray image = fileContents.left(8);
    image[7] = 'U';
    return image + plain;
}

} // namespace Tav
