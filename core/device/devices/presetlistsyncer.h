#pragma once

#include "core/preset/devicedata.h"
#include "core/preset/presetinfolist.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <memory>
#include <optional>

namespace Ost {

class AbstractRequest;
class ActivePresetIdRequest;
class Device;
class DPreset;
class PresetUploadSchedulerBank0;
class RetrievePresetListRequest;
class RetrievePresetRequest;
class SimpleCommandRequest;
class SubmitPresetRequest;

// The program's mirror of one device's preset list and active preset, and the one way to recall, delete,
// reorder, retrieve and upload presets on it. Its parent is the device. It sends nothing itself: it starts
// the device's requests and follows their ends. Requests it returns delete themselves; once the device is
// deleted they fail with Aborted. GUI thread.
class PresetListSyncer : public QObject
{
    Q_OBJECT
public:
    using Index = PresetInfoList::Index;

    static constexpr quint8 WholeDevice = 254;
    static constexpr quint8 AllComponents = 255;
    static constexpr int SilentRecallFlag = 1;

    explicit PresetListSyncer(Device *device);
    ~PresetListSyncer() override;

    virtual AbstractRequest *retrieveLists();
    virtual Index indexFromDeviceData(const DeviceData &data) const = 0;
    // Ost::SchedulePresetIdxFailed when no slot is free.
    virtual Index scheduleUploadIndex(bool userPreset) = 0;
    virtual void afterDelete(SimpleCommandRequest *request, const Index &index, bool batch) = 0;
    virtual void afterReorder(SimpleCommandRequest *request) = 0;
    virtual void watchSubmit(SubmitPresetRequest *request, bool batch) = 0;
    virtual void resync() = 0;
    virtual void refreshActivePreset();

    // Bit 0 of the flags recalls silently: no activePresetChanged.
    SimpleCommandRequest *recallPreset(const Index &index, int flags);
    // Outside the first component's list: the live preset (255, 0, 0).
    SimpleCommandRequest *recallPresetAt(int position, int flags);
    // Component 255 addresses all components.
    SimpleCommandRequest *deletePreset(const Index &index, bool batch, quint8 component);
    SimpleCommandRequest *reorderPresets(const QList<Index> &order, bool userPresets);
    SimpleCommandRequest *returnToEncoderSetting();
    RetrievePresetListRequest *retrievePresetList();
    ActivePresetIdRequest *refreshActivePresetId();
    // The last active-preset query while it exists.
    AbstractRequest *activePresetIdRequest() const;

    RetrievePresetRequest *retrieveLivePreset();
    RetrievePresetRequest *retrieveLivePresetWithFlags(quint8 component);
    RetrievePresetRequest *retrievePresetAt(const Index &index);
    RetrievePresetRequest *retrievePreset(const Index &index, quint8 component);
    // Component 254 looks the position up in the first list. A position or component the list does not have
    // (it changes under callers) gives a request that fails with ProcessingError and sends nothing.
    RetrievePresetRequest *retrievePresetAtPosition(int position, quint8 component);

    // No free slot: a request without images that fails with ProcessingError, nothing reserved.
    SubmitPresetRequest *uploadPreset(const DPreset *preset, bool userPreset, bool batch);
    SubmitPresetRequest *uploadPresetAt(const DPreset *preset, const Index &index, bool batch);
    // A position outside the first list gives a request that fails with ProcessingError and sends nothing.
    SubmitPresetRequest *uploadPresetAtPosition(int position, const DPreset *preset);
    SubmitPresetRequest *submitToFreeIndex(const QList<QByteArray> &images, bool userPreset);
    SubmitPresetRequest *submitPresetToIndex(const QList<QByteArray> &images, const Index &index, bool batch);
    SubmitPresetRequest *submitLivePreset(const DPreset *preset, quint8 up);

    void setActivePresetReference(const Index &index, const Index &baseIndex, bool dirty);
    void markActivePresetDirty();
    // In the first component's list; -1 when unknown or absent.
    int activePresetPosition() const;
    std::optional<quint8> presetLibraryState() const { return m_presetLibraryVersion; }
    PresetInfoList presetList() const { return m_presetList; }
    std::optional<Index> activeIndex() const { return m_activeIndex; }
    std::optional<Index> baseIndex() const { return m_baseIndex; }
    bool isDirty() const { return m_dirty; }
    QString deviceName() const;
    DeviceData deviceComponentInfo() const;
    // Null once the device is deleted.
    Device *device() const;
    // "PLS::" and the device's text.
    QString toString() const;

Q_SIGNALS:
    void presetListRetrievalFailed();
    void retrievedPresetList(Ost::Device *dev);
    void activePresetReferenceChanged(int pos, bool dirty);
    void activePresetChanged();

protected:
    // The reference triple; false when it equals the stored one and nothing changed.
    bool updateActivePresetReference(const Index &index, const Index &baseIndex, bool dirty);
    SubmitPresetRequest *failedSubmit();

private:
    void onPresetListRetrieved(RetrievePresetListRequest *request);
    RetrievePresetRequest *retrieveFromDevice(const Index &index, int flags);
    SubmitPresetRequest *submitImagesToDevice(const QVector<QByteArray> &images, const Index &index);
    SubmitPresetRequest *submitPresetToDevice(const DPreset *preset, const Index &index);

    QPointer<Device> m_device;
    PresetInfoList m_presetList;
    std::optional<Index> m_activeIndex;
    std::optional<Index> m_baseIndex;
    bool m_dirty = false;
    std::optional<quint8> m_presetLibraryVersion;
    QPointer<AbstractRequest> m_activePresetIdRequest;
};

// The syncer of devices whose list holds user presets only; user presets go to free slots of bank 0.
class PresetListSyncerUserBase : public PresetListSyncer
{
    Q_OBJECT
public:
    explicit PresetListSyncerUserBase(Device *device);
    ~PresetListSyncerUserBase() override;

    // (byte 26 of the first entry, 0, 0).
    Index indexFromDeviceData(const DeviceData &data) const override;
    Index scheduleUploadIndex(bool userPreset) override;
    void afterDelete(SimpleCommandRequest *request, const Index &index, bool batch) override;
    void afterReorder(SimpleCommandRequest *request) override;
    void watchSubmit(SubmitPresetRequest *request, bool batch) override;
    void resync() override;

    PresetUploadSchedulerBank0 *scheduler() const { return m_scheduler.get(); }

private:
    std::unique_ptr<PresetUploadSchedulerBank0> m_scheduler;
};

} // namespace Ost
