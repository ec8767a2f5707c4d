#pragma once

// Sends a designer project or a device-definition database to a device: checks and confirmations first, then
// old presets deleted, presets written, vendor extension and model identity set, the list refreshed and the
// first preset recalled. Amp2 devices take their crossover presets, duplicates resolved by the user. Each
// step starts once every request of the one before has answered. GUI thread only.

#include "core/device/requests/abstractrequest.h"
#include "core/preset/exception.h"
#include "core/preset/presetinfolist.h"
#include "core/preset/xoverpresetinfolist.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QWidget;

namespace Ost {
class Device;
class DeviceData;
class PresetListSyncer;
} // namespace Ost

namespace Tav {

class AbstractPresetDb;
class PresetListSqlModel;
struct VendorTable;

class ConflictsPreinstalledException : public Ost::Exception
{
public:
    ConflictsPreinstalledException();
};

class ProjectDeviceUploader : public QObject
{
    Q_OBJECT

public:
    // Index 255 is the live preset, so a project places at most 255 presets (indices 0 to 254).
    static constexpr int MaxProjectPresets = 255;
    static constexpr int GenericDeviceTypeId = 135;
    // Banks from here on hold pre-installed crossover presets, which an upload never overwrites.
    static constexpr int FirstPreinstalledBank = 16;

    using FailureFlag = std::shared_ptr<bool>;

    struct DuplicateResolution
    {
        QSet<int> skippedRows;
        QMap<int, Ost::PresetInfoList::Index> reuploadTargets;
        bool accepted = true;
    };

    // designerProject: the designer's working project, else a definition database. Not for Amp2 devices.
    // The vendor table may be null (empty).
    static void uploadProject(std::shared_ptr<AbstractPresetDb> database, Ost::Device *device,
                              const VendorTable *vendors, bool designerProject, QWidget *parent);
    static void uploadProjectAmp2(std::shared_ptr<AbstractPresetDb> database, Ost::Device *device,
                                  QWidget *parent);
    // rows are rows of the database's preset list model.
    static void uploadPresets(std::shared_ptr<AbstractPresetDb> database, const QVector<int> &rows,
                              Ost::Device *device, QWidget *parent);
    static void resetDeviceToGeneric(Ost::Device *device, QWidget *parent);
    static bool needsFirmwareUpdate(const Ost::DeviceData &deviceData);

    ~ProjectDeviceUploader() override;

private:
    ProjectDeviceUploader(std::shared_ptr<AbstractPresetDb> database, Ost::Device *device, QWidget *parent);

    int presetRowCount() const;
    QString deviceName() const;
    Ost::PresetInfoList deviceList() const;
    bool hasUserPresets() const;
    // Deletes the uploader later when its device or syncer is gone.
    bool deviceGone();

    // Checks and confirmations.
    bool checkDesignerProject(const FailureFlag &flag);
    bool checkDddProject(const FailureFlag &flag, const VendorTable *vendors);
    bool refuseTooLargeProject();
    QStringList removedFactoryPresetNames() const;
    bool askDeleteUserPresetsForProject(const QStringList &removedNames);
    bool askDeleteUserPresetsForDdd();
    bool askChangeDeviceModel();
    bool askPresetsOnlyForGenericProject();
    bool askContinueNotFullyCompatible(const QList<QPair<QString, int>> &uninstalledInputs);
    bool askQuestion(int icon, const QString &title, const QString &text, const QString &yesText,
                     bool cancelIsDefault);

    // The steps; each calls next once every request it made has answered.
    using Next = std::function<void()>;
    void deleteOldPresets(const FailureFlag &flag, bool alsoUserPresets, const Next &next);
    QList<Ost::AbstractRequest *> deleteAllUserPresets(const FailureFlag &flag);
    void sendPresets(const FailureFlag &flag, const Next &next);
    Ost::AbstractRequest *sendVendorExtension(const FailureFlag &flag);
    Ost::AbstractRequest *sendModelIdentity(const FailureFlag &flag);
    void refreshAndRecall(const FailureFlag &flag, bool recall, bool deleteAtEnd);
    // Every step answered without a failure: the user is told where the upload went.
    void reportSuccess(const QString &text);
    void reportFailure(const FailureFlag &flag, int step, const QString &presetName,
                       Ost::AbstractRequest *request, Ost::AbstractRequest::FailureReason reason);
    void whenAllAnswered(const QList<Ost::AbstractRequest *> &requests, const Next &next);

    // Crossover presets of Amp2 devices.
    void uploadXoverRows(const FailureFlag &flag, const QVector<int> *rows);
    void withXoverList(std::function<void()> onList,
                       std::function<void(Ost::AbstractRequest::FailureReason)> onFailure);
    DuplicateResolution resolveDuplicates(const Ost::XoverPresetInfoList &databaseList,
                                          const Ost::XoverPresetInfoList &deviceList,
                                          const QVector<int> &rows);
    void sendXoverPresets(const FailureFlag &flag, const DuplicateResolution &resolution,
                          const QSet<int> &listRows);
    void refreshXoverList(const FailureFlag &flag, bool deleteAtEnd);
    QString projectModelName() const;

    QPointer<QWidget> m_parent;
    std::shared_ptr<AbstractPresetDb> m_database;
    PresetListSqlModel *m_presets;
    QPointer<Ost::Device> m_device;
    QPointer<Ost::PresetListSyncer> m_syncer;
    // A yes in the user-preset box: they go just before the old presets, once every check said yes.
    bool m_deleteUserPresets = false;
};

} // namespace Tav
