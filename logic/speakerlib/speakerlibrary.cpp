/*
 * Loads speaker-definition packages, which are zip archives with one enciphered JSON entry, into
 * lookup tables and builds the measurements they describe on demand. A load deciphers and parses
 * the definition text, stores a package record, then fills the tables step by step; those steps
 * find the archive again through the path in that record. Measurements are kept as JSON until
 * someone asks for one, and are then built asynchronously, with the result recorded when the
 * library's event loop reports the end. Finished measurements and measured filters are cached by
 * weak pointer, so their users decide how long they live.
 */
#include "logic/speakerlib/speakerlibrary.h"

#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/iirfilter.h"
#include "core/dsp/measuredfilter.h"
#include "core/dsp/radiatormeasurement.h"
#include "core/dsp/spkfile.h"
#include "core/preset/exception.h"
#include "core/preset/outsidefile.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/dddpresetreader.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/speakerlib/amp2globalpresetlib.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "logic/speakerlib/filterdefinitions.h"
#include "logic/speakerlib/xovpresetlibdescription.h"
#include "logic/speakerlib/zipentry.h"

#include <asyncfuture.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <istream>
#include <streambuf>

namespace Tav {

namespace {

const QString definitionEntry = QStringLiteral("speaker_library");
const QString presetsEntry = QStringLiteral("presets.ddd");
// Serves both as the highest version accepted and as the version from which ids are checked by
// default. Raising it to 4 would also make version 3 packages load unchecked unless they say
// otherwise.
constexpr int supportedFormatVersion = 3;

// Runs before the package record is stored, so an entry that makes it throw leaves no record of
// this load behind.
QList<WbxId> entryIds(const QVector<Ost::JpObject> &entries, const QString &key, const QString &ownId)
{
    QList<WbxId> ids;
    for (const Ost::JpObject &entry : entries)
        ids.append(WbxId(expandOwnId(Ost::jsonString(entry, key), ownId)));
    return ids;
}

// An input stream over bytes it owns, for readers that take a stream.
class ByteArrayStream : public std::istream
{
public:
    // The base class is constructed before the members, so it starts without a buffer and gets one
    // here, once m_buffer exists; rdbuf() also clears the bad state that the null buffer caused.
    // The buffer points into m_bytes, which must not change afterwards.
    explicit ByteArrayStream(QByteArray bytes) : std::istream(nullptr), m_bytes(std::move(bytes))
    {
        char *begin = m_bytes.data();
        m_buffer.setRange(begin, begin + m_bytes.size());
        rdbuf(&m_buffer);
    }

private:
    // Only the get area is set and no virtual function is overridden: reading past the last byte
    // gives end of file, and seeking fails, so the stream can only be read forwards.
    struct Buffer : std::streambuf
    {
        void setRange(char *begin, char *end) { setg(begin, begin, end); }
    };
    QByteArray m_bytes;
    Buffer m_buffer;
};

} // namespace

// Positions run from 0 for "critical" to 3 for "linkwitz-riley". A new name belongs at the end,
// because inserting one earlier would renumber those behind it.
const QStringList &filterCharacteristicNames()
{
    static const QStringList names{QStringLiteral("critical"), QStringLiteral("bessel"),
                                   QStringLiteral("butterworth"), QStringLiteral("linkwitz-riley")};
    return names;
}

// QTemporaryDir adds a random suffix to the given prefix, so several libraries can exist side by
// side without sharing a directory.
SpeakerLibrary::SpeakerLibrary(const Ost::DeviceConfigRepo *repository, QObject *parent)
    : QObject(parent), m_tempDir(QDir::tempPath() + QStringLiteral("/speakerlib-")), m_repository(repository)
{
    WbxId::registerMetaTypes();
}

SpeakerLibrary::~SpeakerLibrary()
{
    // The preset databases close before their files go with the temporary directory.
    clear();
}

QByteArray SpeakerLibrary::readDefinitionText(const QString &filePath)
{
    ZipEntryStatus status;
    ZipPackage package(filePath);
    const QByteArray blob = package.readAll(definitionEntry, &status, maxDefinitionEntryBytes);
    // Only Read goes on to the deciphering. A missing archive and a missing entry are both
    // reported as a file not found, while an entry that is there but unusable is reported under
    // the entry's name.
    switch (status) {
    case ZipEntryStatus::Read:
        break;
    case ZipEntryStatus::NoArchive:
        // NoArchive covers two cases: with a refusal text the path was turned down for a stated
        // reason, without one there is simply no package.
        if (!package.refusal().isEmpty())
            throw Ost::OutsideFileRefused(filePath, package.refusal());
        throw Ost::ConfigFileNotFoundError(filePath);
    case ZipEntryStatus::NoEntry:
        throw Ost::ConfigFileNotFoundError(filePath);
    case ZipEntryStatus::Unreadable:
        throw Ost::ConfigurationError(definitionEntry, QStringLiteral("cannot be opened"));
    case ZipEntryStatus::TooLarge:
        throwZipEntryTooLarge(definitionEntry, maxDefinitionEntryBytes);
    }
    // A damaged cipher text goes on as the empty text, which then fails to parse; the cipher logs the CRC.
    return Ost::decryptPreset(blob, Ost::presetKeyText());
}

Ost::JpObject SpeakerLibrary::parseDefinition(const QByteArray &definitionText)
{
    return Ost::parseJsonObject(definitionText, definitionEntry);
}

Ost::JpObject SpeakerLibrary::readTopLevel(const QString &filePath)
{
    return parseDefinition(readDefinitionText(filePath));
}

QPair<QString, quint8> SpeakerLibrary::addWbx(const QString &filePath)
{
    // Checked here as well as in addWbxDefinition, because the argument below would otherwise read
    // and decipher the whole entry before the busy library refuses it.
    if (m_loading)
        throw Ost::ConfigurationError(filePath, QStringLiteral("library is busy"));
    return addWbxDefinition(filePath, readDefinitionText(filePath));
}

QPair<QString, quint8> SpeakerLibrary::addWbxDefinition(const QString &filePath, const QByteArray &definitionText)
{
    // Components wait for their test builds by processing events, which may ask for another load.
    if (m_loading)
        throw Ost::ConfigurationError(filePath, QStringLiteral("library is busy"));
    // Sets the flag for the rest of this function and resets it on every way out, including
    // exceptions. Without the reset after a failed load the library would refuse all later loads
    // and clears.
    struct Loading
    {
        bool &flag;
        explicit Loading(bool &f) : flag(f) { flag = true; }
        ~Loading() { flag = false; }
    } loading(m_loading);

    const Ost::JpObject top = parseDefinition(definitionText);

    // Whatever throws from here up to the insertion of the record leaves the tables as they were;
    // only later failures leave a partly loaded package.
    const QVector<Ost::JpObject> components =
        Ost::toObjectList(Ost::jsonArray(top, QStringLiteral("speaker_components")));
    const QVector<Ost::JpObject> systems = Ost::toObjectList(Ost::jsonArray(top, QStringLiteral("speaker_systems")));
    const QVector<Ost::JpObject> frames = Ost::toObjectList(Ost::jsonArrayOrEmpty(top, QStringLiteral("frames")));
    const QString wbxId = Ost::jsonString(top, QStringLiteral("wbx_id"));
    // A package without a version counts as -1: it passes the version limit and, being below 3,
    // has its ids unchecked by default.
    const int formatVersion = Ost::jsonIntOr(top, QStringLiteral("format_version"), -1);

    WbxEntry entry;
    entry.filePath = filePath;
    WbxDescription &record = entry.description;
    record.name = Ost::jsonStringOr(top, QStringLiteral("name"), QString());
    record.wbxId = wbxId;
    record.version = Ost::jsonInt(top, QStringLiteral("version"));
    record.vendorId = Ost::jsonVendorId(top, QStringLiteral("vendor_id"));
    record.componentIds = entryIds(components, QStringLiteral("component_id"), wbxId);
    record.frameIds = entryIds(frames, QStringLiteral("component_id"), wbxId);
    record.systemIds = entryIds(systems, QStringLiteral("speaker_system_id"), wbxId);
    record.library = this;
    // The record must be in place before readPackage, whose steps look up the file path by package
    // id. Loading an id again replaces the whole entry, including its preset database and extra
    // libraries, while definitions from the earlier load stay in the other tables unless they are
    // redefined.
    m_packages.insert(wbxId, entry);
    try {
        readPackage(top, wbxId, formatVersion, components, frames, systems);
    } catch (const std::exception &e) {
        // What the package defined so far stays; whoever needs it must learn why it is incomplete.
        m_packages[wbxId].description.failure = QString::fromUtf8(e.what());
        // Rethrown with its original type, so the caller can still tell the kinds of error apart.
        throw;
    }
    // Reached only when every step has succeeded; after a failure the record carries the failure
    // text instead.
    m_packages[wbxId].description.loaded = true;
    return {wbxId, quint8(Ost::jsonVendorId(top, QStringLiteral("vendor_id")))};
}

// The order matters: components and systems are constructed with a pointer to this library, so the
// measurements, filters, limiters and filtersets they may look up are entered first. Presets come
// last, after all definitions are in place.
void SpeakerLibrary::readPackage(const Ost::JpObject &top, const QString &wbxId, int formatVersion,
                                 const QVector<Ost::JpObject> &components,
                                 const QVector<Ost::JpObject> &frames, const QVector<Ost::JpObject> &systems)
{
    if (formatVersion > supportedFormatVersion)
        throw Ost::UnsupportedFormatVersion(formatVersion, supportedFormatVersion);
    // An explicit "dont_check_ids" decides in either direction. Without it, version 2 gives 2 < 3
    // and skips the checks, while version 3 checks syntax and prefix.
    const bool dontCheckIds =
        Ost::jsonBoolOr(top, QStringLiteral("dont_check_ids"), formatVersion < supportedFormatVersion);
    const IdCheck idCheck = dontCheckIds ? NoCheck : CheckSyntaxAndPrefix;

    const Ost::JpArray filters = Ost::jsonArray(top, QStringLiteral("filters"));
    readMeasurements(top, wbxId);
    readFilters(filters, wbxId);
    if (top.object.contains(QStringLiteral("limiters")))
        readLimiters(Ost::jsonArray(top, QStringLiteral("limiters")), wbxId);
    if (top.object.contains(QStringLiteral("filtersets")))
        readFiltersets(Ost::jsonArray(top, QStringLiteral("filtersets")), wbxId);
    readComponents(components, wbxId, idCheck);
    readFrames(frames, wbxId, idCheck);
    readSystems(systems, wbxId, idCheck);
    if (top.object.contains(QStringLiteral("xov_preset_lib")))
        m_packages[wbxId].xovPresetLib =
            std::make_shared<XovPresetLibDescription>(Ost::jsonObject(top, QStringLiteral("xov_preset_lib")));
    // Without a repository the extra preset libraries are passed over too, since they are
    // constructed with it. The crossover preset description above needs none and is read in both
    // cases.
    if (m_repository) {
        registerPresets(wbxId);
        if (top.object.contains(QStringLiteral("extra_preset_libs")))
            readExtraPresetLibs(Ost::jsonArray(top, QStringLiteral("extra_preset_libs")), wbxId);
    }
}

void SpeakerLibrary::clear()
{
    // A load further up the call stack may be processing events. Emptying the tables under it
    // would remove the package record, and its later m_packages[wbxId] accesses would silently
    // create a blank one.
    if (m_loading) {
        qWarning() << "Speaker library is loading a package; not cleared";
        return;
    }
    m_measuredFilterFiles.clear();
    m_packages.clear();
    m_filtersets.clear();
    m_systems.clear();
    m_frames.clear();
    m_components.clear();
    m_limiters.clear();
    m_dspFilters.clear();
    m_simulationFilters.clear();
    m_measuredFilters.clear();
    // Dropping the futures doesn't stop the builds. They run to their end, and
    // measurementBuildEnded then sees that the key no longer holds their future. The count of
    // running builds is therefore kept, as is the extraction number, because the extracted files
    // stay as well.
    m_measurementsInFlight.clear();
    m_measurements.clear();
    m_measurementDefinitions.clear();
}

// Stores the JSON only; nothing is checked beyond the id or built until measurement() is called.
// The same id within one package replaces the earlier definition.
void SpeakerLibrary::readMeasurements(const Ost::JpObject &topLevel, const QString &wbxId)
{
    for (const Ost::JpObject &m : Ost::toObjectList(Ost::jsonArray(topLevel, QStringLiteral("measurements"))))
        m_measurementDefinitions.insert({wbxId, Ost::jsonString(m, QStringLiteral("measurement_id"))}, m);
}

void SpeakerLibrary::readComponents(const QVector<Ost::JpObject> &components, const QString &wbxId,
                                    IdCheck idCheck)
{
    const QString filePath = packageFilePath(wbxId);
    for (const Ost::JpObject &entry : components) {
        const QString id = readGlobalId(entry, QStringLiteral("component_id"), wbxId, idCheck);
        // The table is keyed by the global id alone, so a later entry with the same id replaces
        // this one, whichever package it comes from. A constructor that throws leaves the
        // components before it in the table.
        m_components.insert(id, SpeakerComponentDescription(entry, wbxId, id, filePath, this));
    }
}

void SpeakerLibrary::readFrames(const QVector<Ost::JpObject> &frames, const QString &wbxId, IdCheck idCheck)
{
    const QString filePath = packageFilePath(wbxId);
    for (const Ost::JpObject &entry : frames) {
        // Frames carry their id under the same key as components but go into a table of their own,
        // which is why mechanics() looks in both.
        const QString id = readGlobalId(entry, QStringLiteral("component_id"), wbxId, idCheck);
        m_frames.insert(id, FrameDescription(entry, wbxId, id, filePath));
    }
}

void SpeakerLibrary::readFiltersets(const Ost::JpArray &filtersets, const QString &wbxId)
{
    for (const Ost::JpObject &entry : Ost::toObjectList(filtersets)) {
        // Checked for syntax only, whatever the package's own id check is, so a package may add
        // aliases to a filterset that another package introduced.
        const QString id = readGlobalId(entry, QStringLiteral("filterset_id"), wbxId, CheckSyntax);
        const auto held = m_filtersets.find(id);
        if (held != m_filtersets.end())
            held->readFiltermap(entry);
        else
            m_filtersets.insert(id, Filterset(entry, wbxId));
    }
}

void SpeakerLibrary::readSystems(const QVector<Ost::JpObject> &systems, const QString &wbxId, IdCheck idCheck)
{
    for (const Ost::JpObject &entry : systems) {
        const QString id = readGlobalId(entry, QStringLiteral("speaker_system_id"), wbxId, idCheck);
        m_systems.insert(id, SpeakerSystemDescription(entry, wbxId, id, this));
    }
}

SpeakerSystemDescription SpeakerLibrary::speakerSystem(const QString &id) const
{
    return m_systems.value(id);
}

// Tries the cheapest source first: a measurement somebody still holds, then a build already under
// way, then a new build. Must be called on the library's thread, as it changes the tables without
// locking.
QFuture<MeasurementPtr> SpeakerLibrary::measurement(const QString &wbxId, const QString &measurementId,
                                                    bool testOnly)
{
    const PackageKey key{wbxId, measurementId};
    const auto definition = m_measurementDefinitions.constFind(key);
    if (definition == m_measurementDefinitions.cend())
        throw Ost::ConfigurationError(QStringLiteral("measurement::%1").arg(measurementId),
                                      QStringLiteral("Measurement is unknown"));
    AsyncFuture::Deferred<MeasurementPtr> result = AsyncFuture::deferred<MeasurementPtr>();
    // lock() succeeds only while someone outside holds the measurement; an expired entry counts as
    // absent and leads to a new build.
    if (MeasurementPtr held = m_measurements.value(key).lock()) {
        result.complete(held);
        return result.future();
    }
    const auto inFlight = m_measurementsInFlight.constFind(key);
    if (inFlight != m_measurementsInFlight.cend()) {
        // A failed build stays: its future fails every later request at once, with its error.
        if (inFlight->isFinished())
            return *inFlight;
        // The caller gets a future of its own that follows the running build, so several requests
        // for one key share a single build.
        result.complete(*inFlight);
        return result.future();
    }

    const Ost::JpObject entry = *definition;
    const QString path = packageFilePath(wbxId);
    const QString symmetryText = Ost::jsonString(entry, QStringLiteral("symmetry"));
    const bool spkDir = entry.object.contains(QStringLiteral("spk_dir"));
    // Stays empty for "axial" and for unknown texts. With "spk_dir" the three area symmetries lead
    // to a balloon build and "axial" to a 2D build. Without it only the three area symmetries are
    // accepted, so "axial" ends in the exception.
    std::optional<MeasurementSymmetry> symmetry;
    if (symmetryText == QLatin1String("quarter"))
        symmetry = MeasurementSymmetry::Quarter;
    else if (symmetryText == QLatin1String("right-half"))
        symmetry = MeasurementSymmetry::RightHalf;
    else if (symmetryText == QLatin1String("full"))
        symmetry = MeasurementSymmetry::Full;
    QFuture<MeasurementPtr> build;
    if (spkDir && symmetry)
        build = buildBalloonMeasurement(*symmetry, entry, path, testOnly);
    else if (spkDir && symmetryText == QLatin1String("axial"))
        build = build2DMeasurement(entry, path, testOnly);
    else if (!spkDir && symmetry)
        build = buildDatMeasurement(*symmetry, entry, path);
    else
        throw Ost::ConfigurationError(QStringLiteral("symmetry"), QStringLiteral("%1 is not known").arg(symmetryText));

    // A test-only build of an .spk directory yields an empty pointer and must not be handed to
    // someone who wants the data. The .dat builder isn't told about testOnly, so its result is
    // complete and can be shared.
    const bool tracked = !testOnly || !spkDir;
    if (tracked) {
        // Entered before the signal goes out, so a slot that asks for the same measurement finds
        // this build instead of starting a second one.
        m_measurementsInFlight.insert(key, build);
        // Only the step from 0 to 1 announces the start; a second build that begins while the
        // first still runs raises the count to 2 without a signal.
        if (m_runningMeasurementBuilds++ == 0)
            emit startedLoadingSpeakers();
    }
    // Connected before setFuture so that the end of a fast build isn't missed. The watcher is a
    // child of the library and goes with it, so the handler can't run on a destroyed library. It
    // captures the future by value for the comparison with the table.
    auto *watcher = new QFutureWatcher<MeasurementPtr>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, build, tracked]() {
        watcher->deleteLater();
        measurementBuildEnded(key, build, tracked);
    });
    watcher->setFuture(build);
    result.complete(build);
    return result.future();
}

void SpeakerLibrary::measurementBuildEnded(const PackageKey &key, const QFuture<MeasurementPtr> &build, bool tracked)
{
    // After a clear the key may be gone or stand for a new build; then the tables are left alone.
    const bool current = tracked ? m_measurementsInFlight.value(key) == build : true;
    if (!build.isCanceled()) {
        // An untracked result only replaces an expired entry, so a test-only check never displaces
        // a measurement still in use.
        if (current && (tracked || m_measurements.value(key).expired())) {
            m_measurements.insert(key, build.result());
            // The stored future holds a strong pointer to its result. Removing it leaves only the
            // weak entry, so the measurement can be freed once its users let go.
            if (tracked)
                m_measurementsInFlight.remove(key);
        }
    } else {
        QString text;
        try {
            // The build has already ended, so this doesn't wait; it rethrows the exception stored
            // in the future, which is the way to get at its text. A cancellation without an
            // exception leaves the text empty.
            QFuture<MeasurementPtr>(build).waitForFinished();
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        }
        qWarning().noquote() << "Measurement build failed:" << key.first << key.second << text;
    }
    if (tracked)
        --m_runningMeasurementBuilds;
    if (m_runningMeasurementBuilds == 0)
        emit finishedLoadingSpeakers();
}

void SpeakerLibrary::registerPresets(const QString &wbxId)
{
    // No usable directory, like a package without the entry below, only means that the package has
    // no presets; the load goes on.
    if (!m_tempDir.isValid()) {
        qWarning() << "Failed extracting presets: tmpdir invalid";
        return;
    }
    const QString filePath = packageFilePath(wbxId);
    if (!zipEntryNames(filePath).contains(presetsEntry)) {
        qDebug() << presetsEntry << "does not exist in" << WbxId(wbxId);
        return;
    }
    // A fresh file per extraction: the id comes from outside, and an earlier database may still be open.
    const QString name = QString::fromLatin1(wbxId.toUtf8().toHex().left(64)) + QLatin1Char('-')
                         + QString::number(++m_extractions) + QStringLiteral(".ddd");
    // The name is made of hex digits and a number, so no separator or dot of the id reaches the
    // path. The id "ab" gives "6162-1.ddd" on the first extraction. Ids are cut after 32 bytes,
    // and the number keeps those with equal beginnings apart.
    const QString target = QDir(m_tempDir.path()).filePath(name);
    // Both sides are resolved, so a temporary directory reached through a symbolic link still
    // compares equal.
    if (QFileInfo(target).absoluteDir().canonicalPath() != QDir(m_tempDir.path()).canonicalPath())
        throw Ost::ConfigurationError(presetsEntry, QStringLiteral("cannot be opened"));
    const ZipEntryStatus extracted = extractZipEntry(filePath, presetsEntry, target, maxPresetDatabaseBytes);
    if (extracted == ZipEntryStatus::TooLarge)
        throwZipEntryTooLarge(presetsEntry, maxPresetDatabaseBytes);
    if (extracted != ZipEntryStatus::Read)
        throw Ost::ConfigurationError(presetsEntry, QStringLiteral("cannot be opened"));

    std::unique_ptr<DbManager> database = DbManager::openReadOnly(m_repository, target);
    // Checked before it joins the package: if this throws, the unique_ptr closes the database and
    // presetDb() never hands it out.
    checkPresetDb(*database, m_packages.value(wbxId).description);
    qDebug() << "Registering presets for WBX" << WbxId(wbxId);
    m_packages[wbxId].presetDb = std::shared_ptr<DbManager>(std::move(database));
}

// The project settings are consulted only after the file state and the signature have been
// accepted.
void SpeakerLibrary::checkPresetDb(DbManager &database, const WbxDescription &record)
{
    const int state = database.fileState();
    if (state != 0) {
        QString refusal;
        DbManager::checkIntegrity(database.database(), &refusal);
        throw Ost::ConfigurationError(presetsEntry,
                                      QStringLiteral("FileState %1").arg(state) +
                                          (refusal.isEmpty() ? QString() : QStringLiteral(": ") + refusal));
    }
    if (!database.isSignatureValid())
        throw Ost::ConfigurationError(presetsEntry, QStringLiteral("Invalid signature"));
    ProjectSettings *settings = database.projectSettings();
    // Missing settings are reported as device type 0 and refused below, so the vendor comparison
    // never sees a null pointer.
    const int deviceTypeId = settings ? settings->deviceTypeId() : 0;
    if (!settings || deviceTypeId != 176)
        throw Ost::ConfigurationError(presetsEntry, QStringLiteral("Unsupported dti %1").arg(deviceTypeId));
    if (projectVendorId(settings) != record.vendorId)
        throw Ost::ConfigurationError(presetsEntry, QStringLiteral("VendorId mismatch"));
}

WbxDescription SpeakerLibrary::packageInfo(const QString &wbxId) const
{
    return m_packages.value(wbxId).description;
}

QString SpeakerLibrary::packageFilePath(const QString &wbxId) const
{
    return m_packages.value(wbxId).filePath;
}

// The pointers are borrowed from the package entry. They end with a clear or when the same package
// id is loaded again, unless someone else shares the libraries.
QVector<Amp2GlobalPresetLib *> SpeakerLibrary::extraPresetLibs(const QString &wbxId) const
{
    QVector<Amp2GlobalPresetLib *> libs;
    for (const std::shared_ptr<Amp2GlobalPresetLib> &lib : m_packages.value(wbxId).extraPresetLibs)
        libs.append(lib.get());
    return libs;
}

std::shared_ptr<const XovPresetLibDescription> SpeakerLibrary::xovPresetLib(const QString &wbxId) const
{
    return m_packages.value(wbxId).xovPresetLib;
}

void SpeakerLibrary::readExtraPresetLibs(const Ost::JpArray &libs, const QString &wbxId)
{
    const QString filePath = packageFilePath(wbxId);
    for (const Ost::JpObject &lib : Ost::toObjectList(libs)) {
        auto read = std::make_shared<Amp2GlobalPresetLib>(lib, filePath, m_repository);
        m_packages[wbxId].extraPresetLibs.append(std::move(read));
    }
}

// The caller shares ownership, so a database in use stays open even when its package entry is
// replaced or cleared.
std::shared_ptr<DbManager> SpeakerLibrary::presetDb(const QString &wbxId) const
{
    return m_packages.value(wbxId).presetDb;
}

// Packages without a database or without a list model are left out rather than given an empty
// list.
QMap<QString, Ost::XoverPresetInfoList> SpeakerLibrary::xoverPresetInfoLists() const
{
    QMap<QString, Ost::XoverPresetInfoList> lists;
    for (auto it = m_packages.cbegin(); it != m_packages.cend(); ++it)
        if (it->presetDb && it->presetDb->presetListModel())
            lists.insert(it.key(), xoverPresetInfoListFromDb(*it->presetDb->presetListModel()));
    return lists;
}

QStringList SpeakerLibrary::referencedFiles(const QString &wbxId) const
{
    QStringList files;
    for (auto it = m_measurementDefinitions.cbegin(); it != m_measurementDefinitions.cend(); ++it) {
        if (it.key().first != wbxId)
            continue;
        if (it->object.contains(QStringLiteral("spk_dir")))
            qWarning() << "File list check not implemented for uncompressed measurements:" << WbxId(wbxId);
        else
            files.append(it->object.value(QStringLiteral("dat_file")).toString());
    }
    // Collected while the filters were read, so it covers only the measured filters that the load
    // got to. The whole result is a plain concatenation, and a name may occur more than once.
    files += m_measuredFilterFiles.value(wbxId);
    const WbxDescription record = packageInfo(wbxId);
    for (const WbxId &id : record.componentIds)
        files += component(id.toString()).referencedFiles();
    for (const WbxId &id : record.frameIds)
        files += frameDescription(id.toString()).referencedFiles();
    for (const std::shared_ptr<Amp2GlobalPresetLib> &lib : m_packages.value(wbxId).extraPresetLibs)
        files += lib->referencedFiles();
    return files;
}

// Opens the archive again on each call. Directory entries, which end in a slash, and the
// definition entry itself are left out.
QStringList SpeakerLibrary::listZipFiles(const QString &wbxId) const
{
    QStringList files;
    for (const QString &name : zipEntryNames(packageFilePath(wbxId)))
        if (!name.endsWith(QLatin1Char('/')) && name != definitionEntry)
            files.append(name);
    return files;
}

// This entry is found by its fixed name and not through a reference in the definition text.
QStringList SpeakerLibrary::packageExtraFiles()
{
    return {presetsEntry};
}

SpeakerComponentDescription SpeakerLibrary::component(const QString &id) const
{
    return m_components.value(id);
}

FrameDescription SpeakerLibrary::frameDescription(const QString &id) const
{
    return m_frames.value(id);
}

// A component takes precedence when a frame has the same id; an id known to neither gives default
// mechanics.
MechanicsDescription SpeakerLibrary::mechanics(const QString &partId) const
{
    const auto component = m_components.constFind(partId);
    if (component != m_components.cend())
        return component->mechanics;
    return frameDescription(partId).mechanics;
}

Filterset SpeakerLibrary::filterset(const QString &id) const
{
    return m_filtersets.value(id);
}

std::shared_ptr<Ost::Filter> SpeakerLibrary::simulationFilter(const QString &wbxId, const QString &filterId) const
{
    return m_simulationFilters.value({wbxId, filterId});
}

std::shared_ptr<SpeakerComponentDescription::Limiter> SpeakerLibrary::limiter(const QString &wbxId,
                                                                              const QString &limiterId) const
{
    return m_limiters.value({wbxId, limiterId});
}

// An alias is accepted without looking it up, since no filterset is given here. A true result
// therefore doesn't promise that resolveFilter finds a filter.
bool SpeakerLibrary::hasDspFilter(const QString &wbxId, const QString &name) const
{
    return name == QLatin1String("bypass") || name.startsWith(QLatin1Char('$'))
           || m_dspFilters.contains({wbxId, name});
}

std::shared_ptr<ChannelFilterStack> SpeakerLibrary::resolveFilter(const QString &wbxId, const QString &name,
                                                                  const QString &filtersetId) const
{
    QString resolved = name;
    if (name.startsWith(QLatin1Char('$'))) {
        const auto set = m_filtersets.constFind(filtersetId);
        if (set == m_filtersets.cend())
            return {};
        // With "$low" and a filterset that maps "low" to "lp1", the lookup below is for "lp1" in
        // the given package, not in the one that introduced the filterset. An alias may stand for
        // "bypass", as that is tested afterwards, but a result that begins with "$" isn't resolved
        // again.
        resolved = set->filtermap.value(name.mid(1));
    }
    if (resolved == QLatin1String("bypass"))
        return std::make_shared<ChannelFilterStack>();
    return m_dspFilters.value({wbxId, resolved});
}

void SpeakerLibrary::readFilters(const Ost::JpArray &filters, const QString &wbxId)
{
    for (const Ost::JpObject &filter : Ost::toObjectList(filters)) {
        const QString id = Ost::jsonString(filter, QStringLiteral("filter_id"));
        m_simulationFilters.insert({wbxId, id}, readSimulationFilter(wbxId, filter));
        // Not every filter has a DSP form. One without a stack is entered for simulation only, and
        // hasDspFilter() then denies its name.
        if (std::shared_ptr<ChannelFilterStack> stack = readDspFilterStack(filter))
            m_dspFilters.insert({wbxId, id}, std::move(stack));
    }
}

std::shared_ptr<Ost::Filter> SpeakerLibrary::readSimulationFilter(const QString &wbxId, const Ost::JpObject &filter)
{
    const QString strategy = Ost::jsonString(filter, QStringLiteral("strategy"));
    // Unlike the other strategies this may return an object shared through the cache with other
    // filters that name the same file and channel, so nobody may modify it despite the non-const
    // pointer.
    if (strategy == QLatin1String("measured")) {
        // Measured filters are immutable like every other; the table holds filters as such.
        return std::const_pointer_cast<Ost::MeasuredFilter>(
            readMeasuredFilterEntry(Ost::jsonObject(filter, QStringLiteral("spk")), wbxId));
    }
    if (strategy == QLatin1String("serial")) {
        auto serial = std::make_shared<Ost::SerialFilter>(Ost::FrequencyGrid::defaultGrid());
        // Members are complete filter objects and may themselves be serial, to any depth. One
        // member that throws fails the whole filter.
        for (const Ost::JpObject &member : Ost::toObjectList(Ost::jsonArray(filter, QStringLiteral("filters"))))
            serial->append(readSimulationFilter(wbxId, member));
        return serial;
    }
    if (strategy == QLatin1String("gain_delay")) {
        const double gainDb = Ost::jsonDouble(filter, QStringLiteral("gain_db"));
        const double delayMs = Ost::jsonDouble(filter, QStringLiteral("delay_ms"));
        const bool invert = Ost::jsonBoolOr(filter, QStringLiteral("phase_invert"), false);
        auto stage = std::make_shared<Ost::GainDelayPhaseFilter>(Ost::FrequencyGrid::defaultGrid());
        // Converts decibels to a linear factor: 0 dB gives exp(0) = 1. The delay goes from
        // milliseconds to seconds, so 2.5 becomes 0.0025, and an inversion is expressed as a phase
        // of pi radians.
        stage->gain = std::exp(gainDb * ChannelFilterStack::dbFactor);
        stage->delay = delayMs / 1000.0;
        stage->phase = invert ? boost::math::double_constants::pi : 0.0;
        return stage;
    }
    if (strategy == QLatin1String("iir"))
        return readIirFilter(filter, false);
    if (strategy == QLatin1String("eq"))
        return makeBiquadFilter(readBiquadParam(filter));
    throw Ost::ConfigurationError(QStringLiteral("strategy"),
                                  QStringLiteral("Allowed values for x_filter.strategy are \"iir\", \"gain_delay\", "
                                                 "\"serial\", \"measured\" and \"eq\"."));
}

void SpeakerLibrary::readLimiters(const Ost::JpArray &limiters, const QString &wbxId)
{
    for (const Ost::JpObject &limiter : Ost::toObjectList(limiters)) {
        const QString id = Ost::jsonString(limiter, QStringLiteral("limiter_id"));
        m_limiters.insert({wbxId, id}, std::make_shared<SpeakerComponentDescription::Limiter>(readLimiter(limiter)));
    }
}

std::shared_ptr<const Ost::MeasuredFilter> SpeakerLibrary::readMeasuredFilterEntry(const Ost::JpObject &spk,
                                                                                   const QString &wbxId)
{
    const QString file = Ost::jsonString(spk, QStringLiteral("file"));
    const int channel = Ost::jsonInt(spk, QStringLiteral("channel"));
    QStringList &files = m_measuredFilterFiles[wbxId];
    // Several channels of one file list it once. The name is noted before the file is opened, so a
    // file that can't be read is listed too.
    if (!files.contains(file))
        files.append(file);
    return readMeasuredFilter(wbxId, file, channel);
}

std::shared_ptr<const Ost::MeasuredFilter> SpeakerLibrary::readMeasuredFilter(const QString &wbxId,
                                                                              const QString &fileName, int channel)
{
    const MeasuredFilterKey key{wbxId, fileName, channel};
    if (std::shared_ptr<const Ost::MeasuredFilter> cached = m_measuredFilters.value(key).lock())
        return cached;
    const QString packagePath = packageFilePath(wbxId);
    // The entry is read into memory as a whole, within the size limit, and the reader owns the
    // stream over it; no handle to the archive is needed while the channels are read.
    Ost::SpkReader reader(
        std::make_unique<ByteArrayStream>(readZipEntry(packagePath, fileName, maxMeasurementEntryBytes)));
    // Channels count from 0, so a file with two accepts 0 and 1.
    if (channel < 0 || channel >= int(reader.channelCount()))
        throw Ost::ConfigurationError(QStringLiteral("channel"),
                                      QStringLiteral("Channel %1 not available in spk \"%2::%3\"")
                                          .arg(channel)
                                          .arg(packagePath, fileName));
    // Channels can only be read in sequence: for channel 2 the reader goes through 0 and 1 and
    // drops them.
    for (int skipped = 0; skipped < channel; ++skipped)
        reader.readChannel();
    auto filter = std::make_shared<const Ost::MeasuredFilter>(reader.readChannel(), reader.grid());
    m_measuredFilters.insert(key, filter);
    return filter;
}

QString SpeakerLibrary::readGlobalId(const Ost::JpObject &object, const QString &key, const QString &ownId,
                                     IdCheck level) const
{
    // The qualification is needed: the member function hides the free function of the same name,
    // and an unqualified call would call itself without end.
    return Tav::readGlobalId(object, key, ownId, level);
}

} // namespace Tav
