#include "logic/cuscon/cusconfile.h"

#include "core/dsp/biquadparam.h"
#include "core/preset/exception.h"
#include "core/preset/outsidefile.h"
#include "core/preset/tiaddr.h"

// cereal defines RapidJSON's assertion macro to throw cereal::RapidJSONException; RapidJSON comes only this
// way.
#include <cereal/archives/json.hpp>
#include <cereal/types/set.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/utility.hpp>
#include <cereal/types/vector.hpp>

#include <QColor>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtDebug>

#include <sstream>
#include <string>
#include <vector>

namespace Tav::Cus::CusConFileForms {

// The gain value's file form; in memory it is the pair (isMute, gain).
struct GainValue
{
    bool isMute = false;
    double gain = 0.0; // dB
};

} // namespace Tav::Cus::CusConFileForms

// The load functions of the file's classes. Each is versioned, so that cereal reads "cereal_class_version"
// from the first object of its class and keeps it for the later ones.
namespace cereal {

namespace {

QByteArray cusConLatin1(const std::string &utf8)
{
    return QString::fromStdString(utf8).toLatin1();
}

} // namespace

void load(JSONInputArchive &ar, Ost::BiquadParam &band, std::uint32_t)
{
    ar(make_nvp("freq", band.frequency), make_nvp("type", band.type), make_nvp("q", band.quality),
       make_nvp("gain", band.gain));
}

void load(JSONInputArchive &ar, Ost::CusConEqValue &eq, std::uint32_t)
{
    // Two members without key: whether a band list follows, then the list.
    bool hasList = false;
    ar(hasList);
    if (!hasList) {
        eq = Ost::CusConEqValue();
        return;
    }
    std::vector<std::pair<Ost::BiquadParam, bool>> pairs;
    ar(pairs);
    QVector<Ost::CusConEqBand> bands;
    bands.reserve(int(pairs.size()));
    for (const auto &[param, active] : pairs) {
        Ost::CusConEqBand b;
        b.frequency = param.frequency;
        b.eqType = param.type;
        b.quality = param.quality;
        b.gain = param.gain;
        b.active = active;
        bands << b;
    }
    eq = Ost::CusConEqValue(bands);
}

void load(JSONInputArchive &ar, Ost::CusConConnection &connection, std::uint32_t)
{
    std::string address;
    ar(make_nvp("deviceUniqueId", connection.uniqueId), make_nvp("address", address));
    // TreeItemAddressError for an address without the leading "/": not an archive failure, it ends the read.
    connection.address = Ost::TIAddr::fromString(QString::fromStdString(address));
}

void load(JSONInputArchive &ar, Ost::CusConCtlDefinition &control, std::uint32_t)
{
    std::string name;
    std::uint32_t type = 0;
    std::vector<Ost::CusConConnection> connections;
    ar(make_nvp("name", name), make_nvp("type", type), make_nvp("connections", connections),
       make_nvp("defaultValueEq", control.eq));
    control.name = cusConLatin1(name);
    control.type = Ost::CusConCtlType(quint8(type));
    control.connections = QVector<Ost::CusConConnection>(connections.cbegin(), connections.cend());
}

void load(JSONInputArchive &ar, Ost::CusConDefinition &definition, std::uint32_t version)
{
    std::string id;
    std::string displayName;
    std::vector<Ost::CusConCtlDefinition> controls;
    std::set<quint32> dataSources;
    int nDevicesInvolved = 0;
    // The members without key follow "nDevicesInvolved", so it is the last keyed member read.
    ar(make_nvp("id", id), make_nvp("controls", controls), make_nvp("displayName", displayName),
       make_nvp("dataSources", dataSources), make_nvp("nDevicesInvolved", nDevicesInvolved));
    bool isConsistent = true;
    bool hasDisplayName = false;
    ar(isConsistent, hasDisplayName);
    if (version >= 1) {
        std::uint32_t rgb = 0;
        ar(rgb);
        // A colour made from a QRgb is opaque whatever the top byte says.
        definition.displayColour = QColor(QRgb(rgb & 0xFFFFFFu));
    }
    definition.name = cusConLatin1(id);
    definition.controls = QVector<Ost::CusConCtlDefinition>(controls.cbegin(), controls.cend());
    definition.displayNameBytes = cusConLatin1(displayName);
    definition.devices = std::move(dataSources);
    definition.id = nDevicesInvolved;
    definition.consistent = isConsistent;
    // The display-name flag has no place of its own: the definition derives it from its display block size.
}

void load(JSONInputArchive &ar, Tav::Cus::CusConFileForms::GainValue &gain, std::uint32_t)
{
    ar(make_nvp("isMute", gain.isMute), make_nvp("gain", gain.gain));
}

void load(JSONInputArchive &ar, Ost::CusConValue &value, std::uint32_t)
{
    std::uint32_t type = 0;
    ar(make_nvp("type", type));
    value.type = Ost::CusConCtlType(quint8(type));
    switch (value.type) {
    case Ost::CusConCtlType::Gain: {
        Tav::Cus::CusConFileForms::GainValue gain;
        ar(make_nvp("value", gain));
        value.value = QVariant::fromValue(QPair<bool, double>(gain.isMute, gain.gain));
        break;
    }
    case Ost::CusConCtlType::Delay: {
        int samples = 0;
        ar(make_nvp("value", samples));
        value.value = samples;
        break;
    }
    case Ost::CusConCtlType::Mute: {
        bool muted = false;
        ar(make_nvp("value", muted));
        value.value = muted;
        break;
    }
    case Ost::CusConCtlType::LevelMeter:
        value.value = QVariant();
        break;
    case Ost::CusConCtlType::EqParametric: {
        Ost::CusConEqValue eq;
        ar(make_nvp("value", eq));
        value.value = QVariant::fromValue(eq);
        break;
    }
    default:
        throw Ost::IllegalCusConValue(
            QStringLiteral("Unknown value type 0x%1").arg(uint(quint8(type)), 2, 16, QLatin1Char('0')));
    }
    ar(make_nvp("isBypass", value.bypass));
}

void load(JSONInputArchive &ar, Ost::CusConValues &values, std::uint32_t)
{
    std::vector<Ost::CusConValue> list;
    ar(make_nvp("isBypass", values.bypass), make_nvp("ctlValues", list));
    values.values = QVector<Ost::CusConValue>(list.cbegin(), list.cend());
}

} // namespace cereal

namespace Tav::Cus {

namespace {

// RapidJSON recurses per nesting level; Qt's parser refuses more than 1024 levels, so it goes first.
std::string cusConCheckedJson(const QString &path)
{
    QByteArray bytes;
    QString why;
    // A failed read gives nothing, never what came before it.
    if (!Ost::tryReadOutsideFile(path, maxCusConFileBytes, &bytes, &why))
        throw Ost::Exception(QStringLiteral("cannot read: it %1").arg(why));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw Ost::Exception(
            QStringLiteral("JSON parse error at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (!doc.isObject())
        throw Ost::Exception(QStringLiteral("the document is not a JSON object"));
    return bytes.toStdString();
}

} // namespace

CusConFileContents readCusConFile(const QString &path)
{
    Ost::registerCusConMetaTypes();
    try {
        std::istringstream stream(cusConCheckedJson(path));
        cereal::JSONInputArchive archive(stream);
        auto definition = std::make_unique<Ost::CusConDefinition>();
        definition->displayBlockSize = Ost::CusConDefinition::WrittenDisplayBlockSize;
        archive(cereal::make_nvp("CusConDefinition", *definition));

        auto values = std::make_unique<Ost::CusConValues>();
        try {
            archive(cereal::make_nvp("CusConValues", *values));
        } catch (const cereal::Exception &e) {
            qDebug() << "No CusCon values in" << path << ":" << e.what();
            values.reset();
        }
        if (values && !definition->matchesValues(*values)) {
            qWarning() << "CusCon values inconsistent in" << path;
            return {};
        }
        return {std::move(definition), std::move(values)};
    } catch (const std::exception &e) {
        qWarning() << "CusCon" << path << "not readable:" << e.what();
    }
    return {};
}

} // namespace Tav::Cus
