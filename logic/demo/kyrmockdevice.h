#pragma once

// The demo amplifier: answers the version-2 protocol from a preset store, a live preset, custom controllers
// and simulated meters. GUI thread.

#include "core/device/devices/mockdevice.h"
#include "logic/demo/mockcuscon.h"
#include "logic/demo/mockhandling.h"

#include <QTimer>

#include <memory>

namespace Ost {
class DPreset;
class DeviceConfigRepo;
} // namespace Ost

namespace Tav {

class KyrMockDevice : public Ost::MockDevice
{
    Q_OBJECT
public:
    static constexpr int ExtensionBlockSize = 126;
    static constexpr int LevelTableSize = 23;

    // The repository is not owned and must outlive the device.
    KyrMockDevice(const Ost::DeviceData &deviceData, const Ost::DeviceConfigRepo *configRepo,
                  quint32 uniqueId, QObject *parent = nullptr);
    ~KyrMockDevice() override;

    Ost::DeviceData deviceData() const override { return m_deviceData; }
    Ost::DdeList deviceDataExtensions() const override { return m_extensions; }
    quint32 uniqueId() const override { return m_uniqueId; }
    Response handlePacket(const Ost::DeviceCommand &cmd) override;

    // The preset becomes the live preset (exported, stored under the live slot, imported again).
    void setLivePreset(const Ost::DPreset &preset);
    // Stored at the lowest free index with the up flag, bank 0; with none free a warning and nothing stored.
    void addPreset(const QByteArray &image, bool up);
    void addPreset(const Ost::DPreset &preset, bool up);

    const Ost::DPreset *livePreset() const { return m_livePreset.get(); }
    const MockPresetStore &presets() const { return m_presets; }
    const MockCusConStore &cusCons() const { return m_cusCons; }
    Ost::PresetInfoList presetList() const { return m_presetList; }
    Index activeIndex() const { return m_activeIndex; }
    Index baseIndex() const { return m_baseIndex; }
    bool isDirty() const { return m_dirty; }
    const QTimer &liveTimeoutTimer() const { return m_liveTimeoutTimer; }
    const QTimer &monitoringTimer() const { return m_monitoringTimer; }

    // The level counter all Kyr mocks of the process share; only tests reset it.
    static void resetLevelCounter();

private Q_SLOTS:
    void onLiveModeTimeout();
    void sendMonitoringData();

private:
    void applyLiveCommands(const QByteArray &payload);
    void writeDeviceData(const QByteArray &payload);
    void recall(quint32 word);
    void deletePreset(const Index &key);
    void storePreset(const Index &key, const QByteArray &image);
    void erase();
    void applyCusConLiveCommand(const QByteArray &payload);
    void mergeCusCon(const QByteArray &reference);
    QByteArray presetListAnswer() const;
    QByteArray activePresetMessage() const;
    void replaceLiveImage(const QByteArray &image);
    void rebuildPresetList();
    void updateOverflowRecord();
    void reportActivePreset();

    const Ost::DeviceConfigRepo *m_configRepo;
    quint32 m_uniqueId;
    Index m_activeIndex{255, 0, 0};
    Index m_baseIndex{255, 0, 0};
    Ost::DeviceData m_deviceData;
    Ost::DdeList m_extensions;
    Ost::PresetInfoList m_presetList;
    MockPresetStore m_presets;
    MockCusConStore m_cusCons;
    QTimer m_liveTimeoutTimer;
    QTimer m_monitoringTimer;
    std::unique_ptr<Ost::DPreset> m_livePreset;
    bool m_dirty = false;
};

// A controller's values applied to the preset as the Kyr applies them: gains added (mute or'ed), delays
// added in quarters (also to an output's post-FIR delay), mutes or'ed; bypassed controllers change nothing.
void applyKyrCusCon(const MockCusConEntry &entry, Ost::DPreset &preset);

} // namespace Tav
