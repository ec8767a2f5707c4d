#pragma once

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/devicemodelkey.h"
#include "logic/persistence/abstractpresetdb.h"
#include "logic/persistence/durablefile.h"

#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QSqlQuery;

namespace Ost {
class DeviceConfigRepo;
class PresetDescription;
} // namespace Ost

namespace Tav {

class DefaultFlatMeasurementListModel;
class MeasurementListModel;
class PresetContextDbMan;
struct VendorTable;

// One project database (SQLite, file version 8): its named connection, schema and upgrade, checks, and the
// table objects and list models through which the rest of the program reads and writes it. The working
// project is a file of the program's own that project files are copied into; other files are opened
// read-only. Statement failures are logged and answered as false, empty values or a file state. GUI thread
// only.
class DbManager : public QObject, public AbstractPresetDb
{
    Q_OBJECT

public:
    static constexpr int currentFileVersion = 8;

    enum FileState
    {
        Okay = 0,
        OldVersion = 1,
        NotReadable = 2,
        InvalidPresets = 3,
        CannotOpen = 4,
        NewerVersion = 5
    };

    struct ProjectIdentity
    {
        int fileState = NotReadable;
        quint8 vendorId = 255;
        int deviceTypeId = 0;
        quint16 modelId = 0xffff;
        int fileVersion = -2;
        QString displayName;
        int presetCount = 0;
        // Why the file was not read, when it was refused ("is a FIFO, not a regular file", "is in use by
        // another program", a layout refused); empty otherwise.
        QString refusal;

        Ost::DeviceModelKey modelKey() const;
    };

    // Runs one statement of the schema upgrade; the default executes it on the query.
    using StatementRunner = std::function<bool(QSqlQuery &query, const QString &statement)>;
    // Replaces the file at `to` by the one at `from` in one step; the default is rename(2).
    using FileReplacer = Tav::FileReplacer;

    // Registers the connection under the name; opens no file. The vendor table may be null and must outlive
    // the manager, as must the repository.
    DbManager(const QString &connectionName, const Ost::DeviceConfigRepo *repository,
              const VendorTable *vendors, QObject *parent = nullptr);
    // Releases the tables and models, then the connection and its name.
    ~DbManager() override;

    // The working project file in the application-data folder (created when missing), with default rows,
    // upgraded to the current version. A file this program cannot use is left as it is, read-only, for the
    // caller's rescue path (fileState).
    static std::unique_ptr<DbManager> openWorkingProject(const Ost::DeviceConfigRepo *repository,
                                                         const VendorTable *vendors,
                                                         StatementRunner upgradeStatement = {});
    // Models for states 0 and 1; only the project settings for a newer file; nothing else. A path that is no
    // regular file within Ost::maxProjectFileBytes is not opened at all (state 4), and a file another program
    // holds locked is state 4 at once; refusal() says why.
    static std::unique_ptr<DbManager> openReadOnly(const Ost::DeviceConfigRepo *repository,
                                                   const QString &path);
    static ProjectIdentity readProjectIdentity(const Ost::DeviceConfigRepo *repository, const QString &path);
    // 0, 1, 2, 4 or 5; reads only. A file whose layout is refused before anything is read from it
    // (unsafeLayout) is 2, one that another program holds locked 4, with the reason in refusal when given.
    static int checkIntegrity(const QSqlDatabase &database, QString *refusal = nullptr);
    static QString fileStateText(int state);
    static QString defaultProjectDir();
    static QString projectDisplayName(ProjectSettings *settings, bool withIds);

    // Replaces the working project's content by the file's, mapping older layouts onto the current schema, in
    // one transaction: on failure the content stays as it was. The lists show it after refreshModels.
    bool load(const QString &path);
    // Empties the project for a new one, in one transaction; file version, device type, plot ranges, device
    // configuration, vendor and required hardware features stay, but for the project settings given, which
    // the same transaction writes (a new device type). False (the project as it was, the reason in
    // lastError) when a statement was refused.
    bool clear(const QVariantMap &settings = {});
    QSqlError lastError() const { return m_lastError; }
    // Why the working file could not be set up (a full disk); no error when it was, or was there already.
    QSqlError setupError() const { return m_setupError; }
    // Why the working file could not be brought to the current layout; no error when it was, or needed not.
    // The file stays as it was.
    QSqlError upgradeError() const { return m_upgradeError; }
    bool saveAs(const QString &path);
    // A compact copy of the database to the path, written beside it and renamed over it once complete, so
    // that a failed or killed save never loses or half-writes the file it replaces.
    bool saveTo(const QSqlDatabase &database, const QString &path);
    void setFileReplacer(FileReplacer replace) { m_replaceFile = std::move(replace); }

    // Writes the project as a device-definition database through a sibling of the target, which replaces the
    // target only when complete: 0 done; 1 the complete file stays under its sibling name because it could
    // not replace the target; 2 nothing was written (the target is untouched, no sibling is left). Every
    // preset row must parse.
    int exportDdd(const QString &targetPath, bool includeBinaryPresets, bool includePresets);
    // SHA-224 (28 bytes) over the identity, version texts, salt, the presets (when included) and the binary
    // presets (when given). Throws Ost::Exception when an included row's stored XML does not decipher.
    QByteArray computeSignature(const BinaryPresetListSqlModel *binaryPresets, bool includePresets) const;
    // Never throws; false for a missing signature, table or row, or a row that does not decipher.
    bool isSignatureValid() const;
    // The 20 bytes that writer and checker feed into the digest after the version text.
    static QByteArray dddSignatureSalt();

    // Integrity of the file; 2 after a failed upgrade.
    int fileState() const;
    // Why a read-only file was refused (openReadOnly); empty when it was not.
    QString refusal() const { return m_refusal; }
    // -2 without project settings.
    int fileVersion() const;
    void refreshModels();
    // False when the project settings refused it: the project keeps its configuration.
    bool setDeviceConfiguration(const QJsonObject &configuration);
    // False when the project settings refused the value: the project keeps its type.
    bool setDeviceTypeId(int deviceTypeId);
    void updatePresetContext();
    std::shared_ptr<PresetContextDbMan> presetContext() const { return m_presetContext; }
    // The project's characteristic, kept up to date by updatePresetContext; owned by the manager.
    const Ost::AmplifierCharacteristic *amplifierCharacteristic() const { return &m_amplifierKey; }
    QString databaseName() const override;
    // The user-preset description of the project's device type; null when the repository has none.
    Ost::PresetDescription *deviceTypeClass() const;

    DemoDeviceSingletonTable *demoDeviceTable() const override { return m_demoDevices; }
    ProjectSettings *projectSettings() const override { return m_settings; }
    PresetListSqlModel *presetListModel() const override { return m_presets; }
    bool hasBinaryPresets() const override;
    BinaryPresetListSqlModel *binaryPresetModel() const override;
    DefaultFlatMeasurementListModel *measurementModel() const { return m_measurements; }
    MeasurementListModel *extraMeasurementModel() const { return m_extraMeasurements; }

    QSqlDatabase database() const { return m_database; }

    // The five CREATE TABLE IF NOT EXISTS statements; true when all succeeded.
    static bool createTables(QSqlQuery &query);
    // Throws Ost::DbSelectFailed when the count cannot be read.
    static bool isTableEmpty(QSqlQuery &query, const QString &table);

private:
    // Opens the working file; false for an existing file of a state that must stay as it is, whose
    // connection is then read-only.
    bool openWorkingFile();
    void initWorkingFile();
    void createModels();
    void upgradeSchema(const StatementRunner &runStatement);
    bool ensureDemoDeviceRow();
    // The statements of clear, inside the caller's transaction.
    bool clearContent();
    bool copyFromAttached();
    void fetchAllRows();

    QSqlDatabase m_database;
    QString m_connectionName;
    const Ost::DeviceConfigRepo *m_repository;
    DemoDeviceSingletonTable *m_demoDevices = nullptr;
    ProjectSettings *m_settings = nullptr;
    PresetListSqlModel *m_presets = nullptr;
    DefaultFlatMeasurementListModel *m_measurements = nullptr;
    MeasurementListModel *m_extraMeasurements = nullptr;
    Ost::AmplifierCharacteristic m_amplifierKey{128, 0};
    std::shared_ptr<PresetContextDbMan> m_presetContext;
    bool m_upgradeFailed = false;
    QString m_refusal;
    int m_openState = CannotOpen; // of a read-only open
    FileReplacer m_replaceFile;
    QSqlError m_lastError;
    QSqlError m_setupError;
    QSqlError m_upgradeError;
};

} // namespace Tav
