#pragma once

// Everything the loaded speaker-definition packages define: one table per kind of definition, the packages
// themselves, and the weak caches of measurements and measured filters. Packages are added one at a time and
// removed only all at once. A load either completes or throws (Ost::ConfigurationError and its members,
// Ost::SpkReadError); a load that throws is not rolled back. The library and its tables belong to the thread that
// made it; queries never throw for unknown keys.

#include "core/preset/jsonreaders.h"
#include "core/preset/xoverpresetinfolist.h"
#include "logic/speakerlib/filterset.h"
#include "logic/speakerlib/measurementreaders.h"
#include "logic/speakerlib/speakerdescriptions.h"
#include "logic/speakerlib/wbxdescription.h"
#include "logic/speakerlib/wbxid.h"

#include <QFuture>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <memory>
#include <tuple>

namespace Ost {
class DeviceConfigRepo;
class Filter;
class MeasuredFilter;
class RadiatorMeasurement;
} // namespace Ost

namespace Tav {

class Amp2GlobalPresetLib;
class ChannelFilterStack;
class DbManager;
struct XovPresetLibDescription;

// The package id of the generic preset library, which only the built-in directory may provide.
constexpr const char *genericPresetLibId = "generic.preset_lib";
// "char" of an IIR filter definition: the position in this list is the characteristic.
const QStringList &filterCharacteristicNames();

class SpeakerLibrary : public QObject
{
    Q_OBJECT

public:
    struct WbxEntry
    {
        QString filePath; // every later read from the package opens this path again
        WbxDescription description;
        std::shared_ptr<DbManager> presetDb;
        QVector<std::shared_ptr<Amp2GlobalPresetLib>> extraPresetLibs;
        std::shared_ptr<XovPresetLibDescription> xovPresetLib;
    };

    using PackageKey = QPair<QString, QString>;                  // (package id, name)
    using MeasuredFilterKey = std::tuple<QString, QString, int>; // (package id, file name, channel)

    // The repository may be null (packages then load without presets); it must outlive the library.
    explicit SpeakerLibrary(const Ost::DeviceConfigRepo *repository, QObject *parent = nullptr);
    ~SpeakerLibrary() override;

    // Loads one package; returns (wbx_id, vendor_id). Refused while another load of this library runs (the test
    // builds of components process events): Ost::ConfigurationError "library is busy" for the path.
    QPair<QString, quint8> addWbx(const QString &filePath);
    // The load after the definition text has been deciphered; the package's files are read from filePath.
    QPair<QString, quint8> addWbxDefinition(const QString &filePath, const QByteArray &definitionText);
    // The top-level object of a package, nothing loaded.
    static Ost::JpObject readTopLevel(const QString &filePath);
    // The deciphered "speaker_library" entry; empty when its cipher text is damaged.
    static QByteArray readDefinitionText(const QString &filePath);
    static Ost::JpObject parseDefinition(const QByteArray &definitionText);

    // Empties every table; extracted files stay until the library goes. Does nothing but warn during a load.
    void clear();

    const Ost::DeviceConfigRepo *repository() const { return m_repository; }
    // True while addWbx runs (events it processes may reach the library).
    bool isLoading() const { return m_loading; }
    // Where preset databases are extracted.
    QString temporaryPath() const { return m_tempDir.path(); }

    // Packages.
    WbxDescription packageInfo(const QString &wbxId) const;
    QString packageFilePath(const QString &wbxId) const;
    QVector<Amp2GlobalPresetLib *> extraPresetLibs(const QString &wbxId) const;
    // The package's crossover preset library description; empty when it has none.
    std::shared_ptr<const XovPresetLibDescription> xovPresetLib(const QString &wbxId) const;
    // The package's registered preset database; empty when it has none.
    std::shared_ptr<DbManager> presetDb(const QString &wbxId) const;
    QMap<QString, Ost::XoverPresetInfoList> xoverPresetInfoLists() const;
    QStringList referencedFiles(const QString &wbxId) const;
    QStringList listZipFiles(const QString &wbxId) const;
    static QStringList packageExtraFiles();

    // Definitions, copies; a default record for an unknown id.
    SpeakerComponentDescription component(const QString &id) const;
    bool hasComponent(const QString &id) const { return m_components.contains(id); }
    bool hasFrame(const QString &id) const { return m_frames.contains(id); }
    SpeakerSystemDescription speakerSystem(const QString &id) const;
    // Ascending.
    QStringList speakerSystemIds() const { return m_systems.keys(); }
    bool hasFilterset(const QString &id) const { return m_filtersets.contains(id); }
    QStringList filtersetIds() const { return m_filtersets.keys(); }
    FrameDescription frameDescription(const QString &id) const;
    MechanicsDescription mechanics(const QString &partId) const;
    Filterset filterset(const QString &id) const;
    std::shared_ptr<Ost::Filter> simulationFilter(const QString &wbxId, const QString &filterId) const;
    std::shared_ptr<SpeakerComponentDescription::Limiter> limiter(const QString &wbxId,
                                                                  const QString &limiterId) const;
    // "bypass", a name beginning with "$", or a DSP filter of the package.
    bool hasDspFilter(const QString &wbxId, const QString &name) const;
    // The DSP filter a channel's filter name stands for ("$alias" through the filterset); empty when none.
    // "bypass" gives a new stack each time.
    std::shared_ptr<ChannelFilterStack> resolveFilter(const QString &wbxId, const QString &name,
                                                      const QString &filtersetId) const;

    QString readGlobalId(const Ost::JpObject &object, const QString &key, const QString &ownId,
                         IdCheck level) const;

    // The measurement, built on the global thread pool and shared while anyone holds it. A test-only request
    // checks an .spk-directory measurement without reading it (an empty pointer). Throws at once for an unknown
    // measurement or symmetry and for what the reader refuses before its task starts; a build that fails ends
    // canceled, and so does every later request for it until the library is cleared.
    QFuture<MeasurementPtr> measurement(const QString &wbxId, const QString &measurementId, bool testOnly);

    // Loading steps.
    void readMeasurements(const Ost::JpObject &topLevel, const QString &wbxId);
    void readComponents(const QVector<Ost::JpObject> &components, const QString &wbxId, IdCheck idCheck);
    void readFrames(const QVector<Ost::JpObject> &frames, const QString &wbxId, IdCheck idCheck);
    // Entries of an id already held add only the aliases it does not map yet.
    void readFiltersets(const Ost::JpArray &filtersets, const QString &wbxId);
    void readSystems(const QVector<Ost::JpObject> &systems, const QString &wbxId, IdCheck idCheck);
    // Registers the package's "presets.ddd"; Ost::ConfigurationError for that name when it is there but
    // cannot be used (unreadable, refused, unsigned, of another device type or vendor).
    void registerPresets(const QString &wbxId);
    void readExtraPresetLibs(const Ost::JpArray &libs, const QString &wbxId);
    void readFilters(const Ost::JpArray &filters, const QString &wbxId);
    void readLimiters(const Ost::JpArray &limiters, const QString &wbxId);
    // The filter of one filter object (also of the members of "serial").
    std::shared_ptr<Ost::Filter> readSimulationFilter(const QString &wbxId, const Ost::JpObject &filter);
    // "file" and "channel" of a measured filter's "spk" object; the file joins the package's measured-filter files.
    std::shared_ptr<const Ost::MeasuredFilter> readMeasuredFilterEntry(const Ost::JpObject &spk, const QString &wbxId);
    // One channel of an .spk entry of the package, shared while anyone holds it; throws Ost::ConfigurationError
    // ("cannot be opened", channel out of range) and Ost::SpkReadError.
    std::shared_ptr<const Ost::MeasuredFilter> readMeasuredFilter(const QString &wbxId, const QString &fileName,
                                                                  int channel);
    // Throws Ost::ConfigurationError for "presets.ddd".
    static void checkPresetDb(DbManager &database, const WbxDescription &record);

signals:
    void startedLoadingSpeakers();
    void finishedLoadingSpeakers();

private:
    // The definitions of a package whose record is in place, in loading order.
    void readPackage(const Ost::JpObject &top, const QString &wbxId, int formatVersion,
                     const QVector<Ost::JpObject> &components, const QVector<Ost::JpObject> &frames,
                     const QVector<Ost::JpObject> &systems);
    void measurementBuildEnded(const PackageKey &key, const QFuture<MeasurementPtr> &build, bool tracked);

    QTemporaryDir m_tempDir;
    const Ost::DeviceConfigRepo *m_repository;
    QMap<PackageKey, Ost::JpObject> m_measurementDefinitions;
    QMap<PackageKey, std::weak_ptr<const Ost::RadiatorMeasurement>> m_measurements;
    QMap<PackageKey, QFuture<std::shared_ptr<const Ost::RadiatorMeasurement>>> m_measurementsInFlight;
    QMap<MeasuredFilterKey, std::weak_ptr<const Ost::MeasuredFilter>> m_measuredFilters;
    QMap<PackageKey, std::shared_ptr<Ost::Filter>> m_simulationFilters;
    QMap<PackageKey, std::shared_ptr<ChannelFilterStack>> m_dspFilters;
    QMap<PackageKey, std::shared_ptr<SpeakerComponentDescription::Limiter>> m_limiters;

protected:
    // The definition tables, by id; test libraries fill them directly.
    QMap<QString, SpeakerComponentDescription> m_components;
    QMap<QString, FrameDescription> m_frames;
    QMap<QString, SpeakerSystemDescription> m_systems;
    QMap<QString, Filterset> m_filtersets;
    QMap<QString, WbxEntry> m_packages;

private:
    QMap<QString, QStringList> m_measuredFilterFiles;
    // Running number of extracted preset databases: every extraction gets a file of its own.
    int m_extractions = 0;
    // Measurement builds whose tasks still run, over clears too: the loading signals pair up with them.
    int m_runningMeasurementBuilds = 0;
    bool m_loading = false;
};

} // namespace Tav
