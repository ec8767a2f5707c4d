/*
 * Turns the stored beam blob of a preset into plain values and computes the digest that shows
 * whether its inputs still match. beamBlobOfPreset takes the text from the device tree and passes
 * it to decodeBeamBlob, which unpacks it and lets cereal call BeamBlob::serialize and, from there,
 * those of the nested structs. The order of reads in these templates is the stored layout, so
 * moving one misreads the bytes that follow.
 */
#include "logic/simulation/beamblob.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QtEndian>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/cereal.hpp>

#include <sstream>
#include <stdexcept>
#include <string>

// The macro specialises a cereal template, so it must stay at global scope and ahead of the first
// archive use of the types. On reading, serialize gets the version found in the data, not this
// number.
CEREAL_CLASS_VERSION(Tav::Mom::BeamBlob, 1)
CEREAL_CLASS_VERSION(Tav::Mom::OptimizerParams, 1)
CEREAL_CLASS_VERSION(Tav::Mom::VirtualAreas, 0)

namespace Tav {
namespace Mom {

namespace {

constexpr quint32 beamBlobMaxDeclaredLength = 16u * 1024u * 1024u;

// The archive over a string, knowing how many bytes are left, so that counts read from the data are checked
// against what can still follow before anything is sized by them.
class BeamBlobArchive : public cereal::PortableBinaryInputArchive
{
public:
    explicit BeamBlobArchive(std::istringstream &stream)
        : cereal::PortableBinaryInputArchive(stream), m_stream(stream),
          m_size(static_cast<std::uint64_t>(stream.str().size()))
    {
    }

    std::uint64_t bytesLeft() const
    {
        // Seeking by zero only reports the read position; a failure (-1) counts as nothing left.
        const auto at = m_stream.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
        return at < 0 ? 0 : m_size - static_cast<std::uint64_t>(at);
    }

private:
    std::istringstream &m_stream;
    std::uint64_t m_size;
};

// Dividing avoids the overflow that count * width could have: with 20 bytes left and a width of 8,
// 20 / 8 gives 2, so a count of 3 throws. For another archive type left is 0 and any count above
// zero throws.
void beamBlobCheckCount(cereal::PortableBinaryInputArchive &archive, std::uint64_t count, std::uint64_t width)
{
    const auto *own = dynamic_cast<const BeamBlobArchive *>(&archive);
    const std::uint64_t left = own ? own->bytesLeft() : 0;
    if (count > left / width)
        throw cereal::Exception("Declared " + std::to_string(count) + " entries of " + std::to_string(width)
                                + " bytes, " + std::to_string(left) + " bytes left");
}

// Bools travel as one byte each; any non-zero byte is true.
template<class Archive> void beamBlobFlag(Archive &archive, bool &flag)
{
    std::uint8_t byte = 0;
    archive(byte);
    flag = byte != 0;
}

} // namespace

// The order differs from the declaration. Version 0 data ends after b6, so i0, b4, i3, i4 and b5
// then keep 1, true, 0, 300 and false.
template<class Archive> void OptimizerParams::serialize(Archive &archive, std::uint32_t version)
{
    archive(i1, d0, d1, d2, d3, d4);
    beamBlobFlag(archive, b0);
    beamBlobFlag(archive, b1);
    beamBlobFlag(archive, b2);
    beamBlobFlag(archive, b3);
    archive(i2, d5, d6, d7, i5);
    beamBlobFlag(archive, b6);
    if (version >= 1) {
        archive(i0);
        beamBlobFlag(archive, b4);
        archive(i3, i4);
        beamBlobFlag(archive, b5);
    }
}

template<class Archive> void VirtualAreas::serialize(Archive &archive, std::uint32_t)
{
    beamBlobFlag(archive, flag0);
    beamBlobFlag(archive, flag1);
    beamBlobFlag(archive, flag2);
}

template<class Archive> void BeamBlob::serialize(Archive &archive, std::uint32_t version)
{
    cereal::size_type count = 0;
    archive(cereal::make_size_tag(count));
    beamBlobCheckCount(archive, count, 2 * sizeof(std::int32_t));
    for (cereal::size_type i = 0; i < count; ++i) {
        std::int32_t id = 0;
        std::int32_t type = 0;
        archive(id, type);
        // For a duplicate id the first entry wins; a plain insert would let the last one replace
        // it.
        if (!areaTypes.contains(id))
            areaTypes.insert(id, type);
    }
    archive(value1, value2, optimizerParams, virtualAreas);
    cereal::size_type length = 0;
    archive(cereal::make_size_tag(length));
    // Checked before the resize, so a damaged length throws instead of requesting that much
    // memory.
    beamBlobCheckCount(archive, length, 1);
    inputFingerprint.resize(static_cast<int>(length));
    archive(cereal::binary_data(inputFingerprint.data(), static_cast<std::size_t>(length)));
    if (version >= 1)
        archive(value3);
}

BeamBlob decodeBeamBlob(const QString &text)
{
    const QByteArray packed = QByteArray::fromBase64(text.toLatin1());
    // qUncompress sizes its output by these four bytes, so the limit has to be tested before the
    // call. Shorter input has no length field and unpacks to an empty array.
    if (packed.size() >= 4) {
        const quint32 declared = qFromBigEndian<quint32>(packed.constData());
        if (declared > beamBlobMaxDeclaredLength)
            throw std::runtime_error("Declared length " + std::to_string(declared) + " exceeds 16 MiB");
    }
    const QByteArray data = packed.isEmpty() ? QByteArray() : qUncompress(packed);
    // The explicit size keeps zero bytes inside the data.
    std::istringstream stream(std::string(data.constData(), static_cast<std::size_t>(data.size())),
                              std::ios::in | std::ios::binary);
    BeamBlob blob;
    // Empty data, which qUncompress returns for a damaged stream, throws here already: the
    // constructor reads the leading byte-order flag.
    BeamBlobArchive archive(stream);
    archive(blob);
    return blob;
}

std::optional<BeamBlob> beamBlobOfPreset(const Ost::DPreset &preset)
{
    const Ost::TreeItem *device = preset.deviceItem();
    if (!device)
        return std::nullopt;
    const auto intChild = [device](const char *tag) {
        const Ost::TreeItem *item = device->findChild(QLatin1String(tag));
        return item ? item->value().toInt() : -1;
    };
    const int id = intChild("algorithm-id");
    const int version = intChild("algorithm-version");
    if ((id != 2 && id != 3 && id != 5) || version > 6)
        return std::nullopt;
    const Ost::TreeItem *item = device->findChild(QStringLiteral("beam-blob"));
    if (!item)
        return std::nullopt;
    const QString text = item->value().toString();
    try {
        return decodeBeamBlob(text);
    } catch (const std::exception &error) {
        qWarning().noquote() << "Preset beam blob not readable:" << error.what() << ":" << text;
    }
    return std::nullopt;
}

QByteArray optimizerInputFingerprint(const QVector3D &position, float dirPhi,
                                     const QVector<std::pair<double, QString>> &parts, const BeamBlob &blob,
                                     const std::function<std::optional<FingerprintArea>(int id)> &areaOf)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << double(position.x()) << double(position.y()) << double(position.z()) << double(dirPhi);
        for (const auto &part : parts)
            out << qint32(10) << part.first << part.second;
        // QMap iterates by ascending id, so the digest does not depend on the order in which the
        // blob listed its areas.
        for (auto it = blob.areaTypes.cbegin(); it != blob.areaTypes.cend(); ++it) {
            if (it.value() == qint32(AreaType::Ignore))
                continue;
            const std::optional<FingerprintArea> area = areaOf ? areaOf(it.key()) : std::nullopt;
            if (!area) {
                // The marker makes a vanished area change the digest, whereas an ignored one
                // leaves no trace in it.
                out << "\nFAIL" << qint32(it.key());
                continue;
            }
            // The vertex count precedes the vertices. An area with 4 vertices adds 12 + 24 + 4 + 4
            // * 24 = 136 bytes.
            out << qint32(10) << qint32(it.value()) << qint32(area->objectType) << double(area->position.x())
                << double(area->position.y()) << double(area->position.z()) << qint32(area->vertices.size());
            for (const QVector3D &vertex : area->vertices)
                out << double(vertex.x()) << double(vertex.y()) << double(vertex.z());
        }
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64();
}

} // namespace Mom
} // namespace Tav
