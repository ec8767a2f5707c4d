/*
 * Turns one library entry of a package into loaded presets in two steps: the index file's change
 * log is replayed into the list of current presets, then the file of each listed preset is read
 * from the zip. Index parses and replays on its own; the library constructor feeds it the bytes
 * and takes the file names from it. Loading is all or nothing, since an error leaves the
 * constructor as an exception. A constructed library therefore holds one non-null preset per list
 * entry. File names in the index are relative to the index file's directory, so indexDir has to be
 * set before entryName() is called.
 */
#include "logic/speakerlib/amp2globalpresetlib.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "logic/speakerlib/zipentry.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace Tav {

namespace {

const QString indexLocation = QStringLiteral("extra_preset_lib_index");

// The change word must match exactly, including case; anything else throws with the JSON path of
// the object. The new id is read for all three types, but the replay uses it only for a replace.
Amp2GlobalPresetLib::Change readChange(const Ost::JpObject &object)
{
    Amp2GlobalPresetLib::Change change;
    change.fnam = Ost::jsonString(object, QStringLiteral("fnam"));
    const QString type = Ost::jsonString(object, QStringLiteral("change"));
    if (type == QLatin1String("add"))
        change.type = Amp2GlobalPresetLib::Change::Add;
    else if (type == QLatin1String("remove"))
        change.type = Amp2GlobalPresetLib::Change::Remove;
    else if (type == QLatin1String("replace"))
        change.type = Amp2GlobalPresetLib::Change::Replace;
    else
        throw Ost::ConfigurationErrorJP(object.path, QStringLiteral("Unknown change type: %1").arg(type));
    change.checksum = Ost::jsonString(object, QStringLiteral("checksum"));
    change.id = Ost::jsonString(object, QStringLiteral("id"));
    change.newId = Ost::jsonStringOr(object, QStringLiteral("new_id"), QString());
    return change;
}

// With two presets of the same id, the earlier one in the list is found, so a remove or replace
// acts on that one.
int findPreset(const QVector<Amp2GlobalPresetLib::Preset> &presets, const QString &id)
{
    for (int i = 0; i < presets.size(); ++i)
        if (presets.at(i).id == id)
            return i;
    return -1;
}

} // namespace

// The whole log is parsed before the replay starts, so a malformed entry throws before the list
// has been touched.
Amp2GlobalPresetLib::Index::Index(const Ost::JpObject &object)
{
    for (const Ost::JpObject &e : Ost::toObjectList(Ost::jsonArray(object, QStringLiteral("changelog")))) {
        ChangelogEntry entry;
        if (e.object.contains(QStringLiteral("description")))
            entry.description = Ost::jsonStringList(e, QStringLiteral("description"));
        entry.libVersion = Ost::jsonInt(e, QStringLiteral("lib_version"));
        for (const Ost::JpObject &c : Ost::toObjectList(Ost::jsonArray(e, QStringLiteral("presets"))))
            entry.changes.append(readChange(c));
        changelog.append(entry);
    }
    // A log needs at least one entry, but an entry may have no changes, so the current list can
    // still end up empty.
    if (changelog.isEmpty())
        throw Ost::ConfigurationError(indexLocation + QStringLiteral(":changelog"), QStringLiteral("Empty changelog."));

    // Starting at -1 lets the first version be 0. Versions must rise strictly but may have gaps:
    // 0, 2, 5 passes, while 2, 2 throws at the second entry. Example of a replay: add a, add b,
    // replace a with new id c, remove b leaves only c.
    int previous = -1;
    for (const ChangelogEntry &entry : qAsConst(changelog)) {
        if (entry.libVersion <= previous)
            throw Ost::ConfigurationError(
                indexLocation, QStringLiteral("Versions in changelog need to be ascending and positive: %1 < %2")
                                   .arg(entry.libVersion)
                                   .arg(previous));
        for (const Change &change : entry.changes) {
            if (change.type == Change::Add) {
                // All three fields are strings, so the order here must follow the declaration of
                // Preset; a swap would still compile.
                presets.append({change.fnam, change.checksum, change.id});
                continue;
            }
            const int at = findPreset(presets, change.id);
            if (change.type == Change::Remove) {
                if (at < 0)
                    throw Ost::ConfigurationError(indexLocation,
                                                  QStringLiteral("remove refers to unknown preset: %1").arg(change.id));
                // Later presets move up by one, which is why the position is looked up afresh for
                // each change.
                presets.remove(at);
            } else {
                if (at < 0)
                    throw Ost::ConfigurationError(
                        indexLocation, QStringLiteral("replace refers to unknown preset: %1").arg(change.id));
                // Replacing in place keeps the preset's position in the list. The lookup above
                // used the old id; later changes in the log must use the new one.
                Preset &preset = presets[at];
                preset.checksum = change.checksum;
                preset.fnam = change.fnam;
                if (!change.newId.isEmpty())
                    preset.id = change.newId;
            }
        }
        previous = entry.libVersion;
    }
}

QStringList Amp2GlobalPresetLib::Index::presetFileNames() const
{
    QStringList names;
    names.reserve(presets.size());
    for (const Preset &preset : presets)
        names.append(preset.fnam);
    return names;
}

Amp2GlobalPresetLib::Amp2GlobalPresetLib(const Ost::JpObject &object, const QString &packageFile,
                                         const Ost::DeviceConfigRepo *repository)
    : packageFile(packageFile)
{
    dspTypeId = Ost::jsonInt(object, QStringLiteral("dsp_type_id"));
    indexFile = Ost::jsonString(object, QStringLiteral("index_file"));
    // A value that is not a whole number counts as 0; larger ones keep their low 16 bits.
    for (const QJsonValue &value : Ost::jsonArray(object, QStringLiteral("model_ids")).array)
        modelIds.insert(quint16(value.toInt()));
    // Only the file name is cut off: "libs/index.json" gives "libs".
    indexDir = QDir(QFileInfo(indexFile).path());

    index = std::make_unique<Index>(
        Ost::parseJsonObject(readZipEntry(packageFile, indexFile, maxPresetEntryBytes), indexFile));

    for (const QString &name : index->presetFileNames()) {
        const QString entry = entryName(name);
        qDebug() << "Opening" << packageFile << ":" << entry;
        ZipEntryStatus status;
        // The status tells a too large entry from one that cannot be read, so the size limit gets
        // an error of its own and never reaches the reader.
        QByteArray bytes = tryReadZipEntry(packageFile, entry, &status, maxPresetEntryBytes);
        if (status == ZipEntryStatus::TooLarge)
            throwZipEntryTooLarge(entry, maxPresetEntryBytes);
        std::unique_ptr<Ost::DPreset> preset;
        if (status == ZipEntryStatus::Read) {
            // The buffer works on bytes without owning it, so bytes must stay alive and unchanged
            // until readXml() returns.
            QBuffer buffer(&bytes);
            preset = Ost::DPreset::readXml(&buffer, repository);
        } else {
            // No readable entry: the reader reports the input it cannot open.
            QFile missing;
            preset = Ost::DPreset::readXml(&missing, repository);
        }
        if (!preset)
            throw Ost::ConfigurationError(QStringLiteral("extra_preset_lib::preset"), entry + " could not be read");
        // Appending in list order, with no entry skipped, keeps presets[i] matched to
        // index->presets[i].
        presets.push_back(std::move(preset));
    }
}

// Defined here because the header only forward-declares DPreset, and deleting the presets needs
// the full type.
Amp2GlobalPresetLib::~Amp2GlobalPresetLib() = default;

// With the directory "libs", "a.xml" becomes "libs/a.xml"; with ".", it becomes "a.xml". Parent
// steps are resolved too: "libs" and "../a.xml" give "a.xml".
QString Amp2GlobalPresetLib::entryName(const QString &fileName) const
{
    // An index at the top of the zip has the directory "."; zip entries never start with "./".
    return QDir::cleanPath(indexDir.path() + QLatin1Char('/') + fileName);
}

QStringList Amp2GlobalPresetLib::referencedFiles() const
{
    QStringList files;
    if (index)
        for (const QString &name : index->presetFileNames())
            files.append(entryName(name));
    // The index file is already a full entry path, so it must not go through entryName(), which
    // would add the directory a second time.
    files.append(indexFile);
    return files;
}

} // namespace Tav
