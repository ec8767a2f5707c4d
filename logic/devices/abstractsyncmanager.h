#pragma once

#include "core/preset/inputpriority.h"
#include "core/preset/presetinfolist.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <variant>

namespace Ost {
class AbstractRequest;
class Device;
class DPreset;
class PresetDescription;
class PresetListSyncer;
class SimpleCommandRequest;
} // namespace Ost

namespace Tav {

// What every sync manager shares: link states per preset category, reference-counted interest in categories,
// the overall state folded from the wanted ones, and the weighted progress of running requests. GUI thread.
class AbstractSyncManager : public QObject
{
    Q_OBJECT
public:
    enum LinkState
    {
        InSync = 0,
        Syncing = 1,
        OutOfSync = 2,
        Unreadable = 3
    };
    Q_ENUM(LinkState)

    // Plain int keys.
    enum PresetCategory
    {
        Connection = 0,
        PresetList = 1,
        DeviceData = 2,
        XoverList = 3,
        Preset = 4,
        Monitoring = 5
    };

    using Index = Ost::PresetInfoList::Index;
    // An input type id, or the priorities of a speaker's inputs.
    using DeviceInfo = std::variant<quint8, Ost::InputPriorities>;

    explicit AbstractSyncManager(QObject *parent = nullptr);
    ~AbstractSyncManager() override;

    LinkState linkState() const;
    // OutOfSync for a category without an entry.
    LinkState categoryLinkState(int category) const;
    void setLinkState(int category, LinkState state);
    bool isCategoryWanted(int category) const;
    void addInterest(const QSet<int> &categories);
    void removeInterest(const QSet<int> &categories);
    void resyncCategories(bool force);
    void markAllOutOfSync();
    bool isDeviceSupported() const;
    Ost::PresetListSyncer *presetListSyncer() const;
    Ost::SimpleCommandRequest *recallPreset(const Index &index);
    void takeOverConnection();

    // Weights are positive; a list whose weights add up to 0 or less reports no progress.
    void trackRequest(Ost::AbstractRequest *request, double weight);
    int reserveProgressSlot(double weight);
    // An unknown token changes nothing.
    void attachRequestToSlot(int token, Ost::AbstractRequest *request);
    bool releaseProgressSlot(int token);
    void updateProgress();
    void checkProgressDone();

    // Callers that do not care pass callables that do nothing. Requests started are returned (or null).
    virtual Ost::AbstractRequest *resyncPreset(std::function<void()> onSuccess,
                                               std::function<void()> onFailure) = 0;
    virtual const Ost::PresetDescription *presetDescription() const = 0;
    virtual QList<int> presetCategories() const = 0;
    virtual Ost::Device *device() const = 0;
    virtual QString newUserPresetName() const = 0;
    virtual bool canTakeOver() const = 0;
    virtual void stopConnectionPulses() = 0;
    virtual Ost::AbstractRequest *uploadPreset(const QString &name) = 0;
    // Takes ownership of the preset.
    virtual Ost::AbstractRequest *submitUserPreset(Ost::DPreset *preset) = 0;
    virtual Ost::AbstractRequest *submitToFreeIndex(const Ost::DPreset *preset, int uploadCategory) = 0;
    virtual Ost::AbstractRequest *submitDeviceInfo(const DeviceInfo &info) = 0;
    virtual bool isSupportedPresetType(quint16 deviceTypeId) const = 0;
    virtual void interestChanged() = 0;
    virtual Ost::SimpleCommandRequest *recallPresetAt(const Index &index) = 0;
    virtual Ost::AbstractRequest *startConnectionPulses() = 0;
    virtual void resyncCategory(int category) = 0;

Q_SIGNALS:
    void linkStateChanged();
    // 0.0 to 1.0.
    void syncProgressed(double progress);
    void presetSyncStarted();

private:
    struct ProgressEntry
    {
        QPointer<Ost::AbstractRequest> request;
        int token = -1; // >= 0: a reserved slot without a request yet
        double weight = 1.0;
    };
    void watch(Ost::AbstractRequest *request);

    QHash<int, int> m_interestCounts;
    QHash<int, LinkState> m_linkStates;
    bool m_batchActive = false;
    QList<ProgressEntry> m_progressEntries;
};

} // namespace Tav
