#pragma once

// The demo device of the Amp2 amplifier family: user presets and factory preset libraries in its store, the
// crossover preset list, brand maps, live groups, custom controllers, a password lock and random meters.
// GUI thread.

#include "core/device/devices/mockdevice.h"
#include "logic/demo/mockcuscon.h"
#include "logic/demo/mockhandling.h"

#include <QTimer>

#include <memory>

namespace Ost {
class DPreset;
class DeviceConfigRepo;
class PresetListSyncerAmp2;
} // namespace Ost

namespace Tav {

class Amp2MockDevice : public Ost::MockDevice
{
    Q_OBJECT
public:
    static constexpr int ExtensionBlockSize = 126;
    static constexpr int MonitoringSize = 172;

    // The repository is not owned and must outlive the device. withDemoContent answers crossover-list
    // requests with the built-in demo list.
    Amp2MockDevice(const Ost::DeviceData &deviceData, const Ost::DeviceConfigRepo *configRepo,
                   quint32 uniqueId, bool withDemoContent, QObject *parent = nullptr);
    ~Amp2MockDevice() override;

    Ost::DeviceData deviceData() const override { return m_deviceData; }
    Ost::DdeList deviceDataExtensions() const override { return m_extensions; }
    quint32 uniqueId() const override { return m_uniqueId; }
    Response handlePacket(const Ost::DeviceCommand &cmd) override;

    // Exported, stored under the live slot and imported again; the given preset stays the caller's.
    void setLivePreset(const Ost::DPreset &preset);
    void reloadLivePreset();

    // Six records: four zero bytes, then per preset its 152-byte record and one 32-bit category per output.
    static QByteArray demoXoverPresetInfoList();
    // The same of every stored crossover preset (type 4000), the live slot included.
    QByteArray xoverPresetInfoList() const;

    const Ost::DPreset *livePreset() const { return m_livePreset.get(); }
    const MockPresetStore &presets() const { return m_presets; }
    MockPresetStore &presets() { return m_presets; }
    const MockCusConStore &cusCons() const { return m_cusCons; }
    Ost::PresetInfoList presetList() const { return m_presetList; }
    quint8 currentPresetIndex() const { return m_currentIndex; }
    bool isModified() const { return m_modified; }
    bool hasPasswordHash() const { return !m_passwordHash.isEmpty(); }
    Ost::PresetListSyncerAmp2 *amp2Syncer() const { return m_syncer; }
    const QTimer &liveTimeoutTimer() const { return m_liveTimeoutTimer; }
    const QTimer &monitoringTimer() const { return m_monitoringTimer; }
    // Rebuilds the preset list after the store was changed from outside the protocol.
    void rebuildPresetList();

public Q_SLOTS:
    void sendMonitoringData();

private Q_SLOTS:
    void onLiveModeTimeout();

private:
    bool applyLiveCmdGroup(const QByteArray &payload);
    void writeDeviceData(const QByteArray &payload);
    void writeDeviceDataExtensions(const QByteArray &written);
    void writePresetList(quint32 word, const QByteArray &block);
    QByteArray presetListAnswer(quint32 word) const;
    QByteArray activePresetMessage() const;
    void recall(const Ost::AbstractHeader &header, quint32 word);
    void storePreset(const Index &key, const QByteArray &image);
    void eraseStores(quint32 word);
    void resetLivePreset();
    void replaceLiveImage(const QByteArray &image);
    void updateOverflowRecord();
    Index currentIndex() const;

    const Ost::DeviceConfigRepo *m_configRepo;
    quint32 m_uniqueId;
    bool m_withDemoContent;
    quint8 m_currentIndex = 255;
    QByteArray m_passwordHash;
    Ost::DeviceData m_deviceData;
    Ost::DdeList m_extensions;
    Ost::PresetInfoList m_presetList;
    MockPresetStore m_presets;
    MockCusConStore m_cusCons;
    QTimer m_liveTimeoutTimer;
    QTimer m_monitoringTimer;
    std::unique_ptr<Ost::DPreset> m_livePreset;
    Ost::PresetListSyncerAmp2 *m_syncer;
    bool m_modified = false;
};

} // namespace Tav
