/*
 * Turns the preset lists of a speaker library into one JSON tree of manufacturers, product lines,
 * components and preset ids, with the packages' signatures beside it. speakerLibraryIndex walks
 * every list position and hands each preset to addPreset, which merges it into the tree through
 * findOrAppendById. Qt's JSON values are copies, so a changed level reaches the tree only when it
 * is written back into its parent.
 */
#include "tools/speakerlibraryindex.h"

#include "core/preset/xoverpresetinfolist.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/projectsettings.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <QJsonValue>

namespace Zos {

namespace {

// The array member of an object, empty when it is absent or of another type.
QJsonArray arrayMember(const QJsonObject &object, const QString &key)
{
    return object.value(key).toArray();
}

void addPreset(QJsonArray &manufacturers, const Ost::XoverPresetInfo &info)
{
    // Splits at the first dot only: "a.b.c" gives manufacturer "a" and line "b.c", while "a" alone
    // gives manufacturer "a" and a line with an empty id.
    const int dot = info.productLineId.indexOf(QLatin1Char('.'));
    const QString manufacturerId = dot < 0 ? info.productLineId : info.productLineId.left(dot);
    const QString productLineId = dot < 0 ? QString() : info.productLineId.mid(dot + 1);

    auto manufacturer = findOrAppendById(manufacturers, manufacturerId);
    QJsonArray lines = arrayMember(manufacturer.second, QStringLiteral("product_lines"));
    auto line = findOrAppendById(lines, productLineId);
    QJsonArray components = arrayMember(line.second, QStringLiteral("components"));
    auto component = findOrAppendById(components, info.speakerComponentId);
    QJsonArray presetIds = arrayMember(component.second, QStringLiteral("preset_ids"));
    // The same preset can turn up again at another position or in another package; its id is
    // listed once per component.
    if (!presetIds.contains(QJsonValue(info.presetId)))
        presetIds.append(info.presetId);

    // Written back from the innermost level outwards; a parent stored before its child was updated
    // would keep the old copy.
    component.second.insert(QStringLiteral("preset_ids"), presetIds);
    components.replace(component.first, component.second);
    line.second.insert(QStringLiteral("components"), components);
    lines.replace(line.first, line.second);
    manufacturer.second.insert(QStringLiteral("product_lines"), lines);
    if (!manufacturer.second.contains(QStringLiteral("name")))
        manufacturer.second.insert(QStringLiteral("name"), manufacturerId);
    manufacturers.replace(manufacturer.first, manufacturer.second);
}

} // namespace

QPair<int, QJsonObject> findOrAppendById(QJsonArray &array, const QString &id)
{
    for (int i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        const QJsonValue value = object.value(QStringLiteral("id"));
        // The type is tested too, since toString() yields an empty string for a missing id, which
        // would match an empty line id.
        if (value.isString() && value.toString() == id)
            return {i, object};
    }
    const QJsonObject fresh{{QStringLiteral("id"), id}};
    array.append(fresh);
    return {array.size() - 1, fresh};
}

QJsonObject speakerLibraryIndex(const Tav::SpeakerLibrary &library)
{
    QJsonArray manufacturers;
    const QMap<QString, Ost::XoverPresetInfoList> lists = library.xoverPresetInfoLists();
    for (const Ost::XoverPresetInfoList &list : lists) {
        for (int line = 0; line < list.productLineCount(); ++line) {
            // Filled from the outside in: the line is set before its components are counted, and
            // the component before its presets are.
            Ost::XoverPresetPosition position;
            position.productLine = line;
            const int components = list.channelEntryCount(position);
            for (int component = 0; component < components; ++component) {
                position.speakerComponent = component;
                const int presets = list.presetCount(position);
                for (int preset = 0; preset < presets; ++preset) {
                    position.preset = preset;
                    addPreset(manufacturers, list.info(position));
                }
            }
        }
    }

    // Every package with a preset database has a preset list, so the lists' keys are those packages,
    // ascending.
    QJsonArray signatures;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        const std::shared_ptr<Tav::DbManager> database = library.presetDb(it.key());
        if (!database)
            continue;
        Tav::ProjectSettings *settings = database->projectSettings();
        // A database without settings still adds an entry, an empty string; only a package without
        // a database is left out.
        const QByteArray signature =
            settings ? settings->value(QStringLiteral("ddd_signature")).toByteArray() : QByteArray();
        signatures.append(QString::fromLatin1(signature.toBase64()));
    }
    return {{QStringLiteral("manufacturers"), manufacturers}, {QStringLiteral("ddd_signatures"), signatures}};
}

} // namespace Zos
