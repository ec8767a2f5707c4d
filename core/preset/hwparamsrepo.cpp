/*
 * Reads hardware-parameter files into two hash tables and answers look-ups from them. load()
 * parses each section of the JSON root into a fresh table and only then merges it into the member,
 * so the look-ups see entries of complete sections. Limits are found by preset type, then by model
 * or vendor, then by the first address pattern that matches. Hardware parameters are found by the
 * full model key alone. A look-up that finds nothing returns an empty optional, while malformed
 * input makes load() throw.
 */
#include "core/preset/hwparamsrepo.h"

#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"
#include "core/preset/outsidefile.h"

#include <QJsonArray>

namespace Ost {

namespace {

// The key names the addresses and the value holds the interval. A value that is no array becomes
// an empty one and fails the size check, while an end that is no number is read as 0. Equal ends
// are accepted and allow a single value.
ValueLimit parseLimit(const QString &key, const QJsonValue &value)
{
    ValueLimit limit;
    limit.patterns = TIAddr::patternsFromString(key);
    const QJsonArray interval = value.toArray();
    if (interval.size() != 2)
        throw ConfigurationError(QStringLiteral("limits"), QStringLiteral("Expecting an interval"));
    limit.low = interval.at(0).toDouble(0);
    limit.high = interval.at(1).toDouble(0);
    if (limit.low > limit.high)
        throw ConfigurationError(QStringLiteral("limits"), QStringLiteral("Must be in ascending order"));
    return limit;
}

// QJsonObject iterates in ascending key order, which decides which of two matching limits wins.
QVector<ValueLimit> parseLimits(const JpObject &limits)
{
    QVector<ValueLimit> list;
    for (auto it = limits.object.constBegin(); it != limits.object.constEnd(); ++it)
        list.append(parseLimit(it.key(), it.value()));
    return list;
}

QHash<int, PresetTypeLimits> parsePresetLimits(const JpArray &entries)
{
    QHash<int, PresetTypeLimits> table;
    for (const JpObject &entry : toObjectList(entries)) {
        const int presetTypeId = jsonInt(entry, QStringLiteral("pti"));
        const VendorId vendorId = jsonVendorId(entry, QStringLiteral("vid"));
        const QVector<ValueLimit> limits = parseLimits(jsonObject(entry, QStringLiteral("limits")));
        // Creates the type's entry on first use, so several entries with the same "pti" add to one
        // PresetTypeLimits.
        PresetTypeLimits &typeLimits = table[presetTypeId];
        // One of the two keys is enough to make this a model entry, and both are then read. With
        // neither, the limits go to the whole vendor.
        if (entry.object.contains(QStringLiteral("dti")) || entry.object.contains(QStringLiteral("mid"))) {
            const DeviceTypeId deviceTypeId = jsonDeviceTypeId(entry, QStringLiteral("dti"));
            const quint16 modelId = jsonUInt16(entry, QStringLiteral("mid"));
            typeLimits.byModel.insert(DeviceModelKey(vendorId, deviceTypeId, {modelId}), limits);
        } else {
            // A second entry for the same vendor and preset type replaces the earlier list as a
            // whole; the two are not joined.
            typeLimits.byVendor.insert(vendorId, limits);
        }
    }
    return table;
}

QVector<AmpChannel> parseAmpList(const JpArray &channels)
{
    QVector<AmpChannel> list;
    for (const JpObject &channel : toObjectList(channels))
        list.append(AmpChannel{jsonDouble(channel, QStringLiteral("extgain_db")),
                               jsonDouble(channel, QStringLiteral("dac_out_dbu"))});
    return list;
}

// Only keys that start with "#" name an amplifier: "#2" gives number 2, "#x" throws, and other
// keys are skipped. An entry without "amps" is valid and gives an empty table.
QHash<int, QVector<AmpChannel>> parseAmps(const JpObject &entry)
{
    QHash<int, QVector<AmpChannel>> amps;
    if (!entry.object.contains(QStringLiteral("amps")))
        return amps;
    const JpObject ampsObject = jsonObject(entry, QStringLiteral("amps"));
    for (const QString &key : ampsObject.object.keys()) {
        if (!key.startsWith(QLatin1Char('#')))
            continue;
        bool ok = false;
        const int number = key.mid(1).toInt(&ok, 10);
        if (!ok)
            throw ConfigurationErrorJP(ampsObject.path,
                                       QStringLiteral("Keys must be numeric if starting with '#'"));
        amps.insert(number, parseAmpList(jsonArray(ampsObject, key)));
    }
    return amps;
}

QHash<DeviceModelKey, ModelHwParams> parseHardwareParams(const JpArray &entries)
{
    QHash<DeviceModelKey, ModelHwParams> table;
    for (const JpObject &entry : toObjectList(entries)) {
        const VendorId vendorId = jsonVendorId(entry, QStringLiteral("vid"));
        const DeviceTypeId deviceTypeId = jsonDeviceTypeId(entry, QStringLiteral("dti"));
        const quint16 modelId = jsonUInt16(entry, QStringLiteral("mid"));
        ModelHwParams params;
        params.adcInDbu = jsonDouble(entry, QStringLiteral("adc_in_dbu"));
        params.amps = parseAmps(entry);
        table.insert(DeviceModelKey(vendorId, deviceTypeId, {modelId}), params);
    }
    return table;
}

// Replacement works on the outer key only. For the preset limits that key is the preset type, so a
// later file that names a type drops all earlier vendor and model limits of that type, while types
// it doesn't name stay.
template<typename Key, typename Value>
void addTable(QHash<Key, Value> &target, const QHash<Key, Value> &fresh)
{
    if (target.isEmpty()) {
        target = fresh;
        return;
    }
    for (auto it = fresh.constBegin(); it != fresh.constEnd(); ++it)
        target.insert(it.key(), it.value());
}

// The list order decides: once a limit matches, later ones are not looked at, even if their
// interval is narrower.
std::optional<QPair<double, double>> firstMatch(const QVector<ValueLimit> &limits, const TIAddr &address)
{
    for (const ValueLimit &limit : limits) {
        if (anyPatternMatches(limit.patterns, address))
            return qMakePair(limit.low, limit.high);
    }
    return std::nullopt;
}

} // namespace

void HwParamsRepo::load(const QString &filePath)
{
    const JpObject root = readJsonFile(filePath, maxJsonFileBytes);
    // The parse ends before addTable starts, so an error in this section leaves m_presetLimits as
    // it was.
    addTable(m_presetLimits, parsePresetLimits(jsonArray(root, QStringLiteral("preset_limits"))));
    addTable(m_hwParams, parseHardwareParams(jsonArray(root, QStringLiteral("hardware_params"))));
}

std::optional<QPair<double, double>> HwParamsRepo::limitFor(int presetTypeId, const DeviceModelKey &modelKey,
                                                            const TIAddr &address) const
{
    const auto type = m_presetLimits.constFind(presetTypeId);
    if (type == m_presetLimits.constEnd())
        return std::nullopt;
    const auto model = type->byModel.constFind(modelKey);
    if (model != type->byModel.constEnd()) {
        // A model whose limits don't cover this address falls through to its vendor's limits, so a
        // model entry needs to list only what differs from the vendor.
        if (const auto range = firstMatch(*model, address))
            return range;
    }
    const auto vendor = type->byVendor.constFind(modelKey.vendorId);
    if (vendor != type->byVendor.constEnd())
        return firstMatch(*vendor, address);
    return std::nullopt;
}

std::optional<double> HwParamsRepo::adcInDbu(const DeviceModelKey &modelKey) const
{
    const auto it = m_hwParams.constFind(modelKey);
    if (it == m_hwParams.constEnd())
        return std::nullopt;
    return it->adcInDbu;
}

// ampNumber is the number from the "#" key, not a position, whereas channel is the zero-based
// position in that amplifier's list.
std::optional<AmpChannel> HwParamsRepo::ampChannel(const DeviceModelKey &modelKey, int ampNumber,
                                                   int channel) const
{
    const auto it = m_hwParams.constFind(modelKey);
    if (it == m_hwParams.constEnd())
        return std::nullopt;
    const auto amp = it->amps.constFind(ampNumber);
    if (amp == it->amps.constEnd() || channel < 0 || channel >= amp->size())
        return std::nullopt;
    return amp->at(channel);
}

} // namespace Ost
