#pragma once

// The demo loudspeaker system (device type 273): a preset store, two simulated rotary encoders choosing a
// preset from an encoder preset table, the input-selection record and meters of one input and all outputs.
// GUI thread.

#include "core/device/devices/mockdevice.h"
#include "logic/demo/mockhandling.h"

#include <QTimer>
#include <QVector>

#include <memory>

namespace Ost {
class DPreset;
class DeviceConfigRepo;
} // namespace Ost

namespace Tav {

class WeqMockDevice : public Ost::MockDevice
{
    Q_OBJECT
public:
    static constexpr int ExtensionBlockSize = 116;
    static constexpr int EncoderPositions = 15;

    // One entry of the encoder preset table.
    struct EncoderEntry
    {
        Index index;
        quint8 encoder1 = 0;
        quint8 encoder2 = 0;
        quint32 value = 0;
        quint8 page = 1;
    };

    // The repository is not owned and must outlive the device.
    WeqMockDevice(const Ost::DeviceData &deviceData, const Ost::DeviceConfigRepo *configRepo,
                  quint32 uniqueId, QObject *parent = nullptr);
    ~WeqMockDevice() override;

    Ost::DeviceData deviceData() const override { return m_deviceData; }
    Ost::DdeList deviceDataExtensions() const override { return m_extensions; }
    quint32 uniqueId() const override { return m_uniqueId; }
    Response handlePacket(const Ost::DeviceCommand &cmd) override;

    void setLivePreset(const Ost::DPreset &preset);
    // Both positions (0-14), then the device follows them while a table preset of a non-zero bank is active.
    void setEncoders(quint8 encoder1, quint8 encoder2);
    quint8 encoder1() const { return m_encoder1; }
    quint8 encoder2() const { return m_encoder2; }
    // Records 4 and 8 of the first block replace the own ones; an empty list changes nothing.
    void writeDeviceDataExtensions(const QList<QByteArray> &blocks);

    const Ost::DPreset *livePreset() const { return m_livePreset.get(); }
    const MockPresetStore &presets() const { return m_presets; }
    Ost::PresetInfoList presetList() const { return m_presetList; }
    const QVector<EncoderEntry> &encoderTable() const { return m_encoderTable; }
    quint8 presetListVersion() const { return m_presetListVersion; }
    bool isDirty() const { return m_dirty; }
    // (255, 0, 0) while the syncer holds no valid reference.
    Index activeIndex() const;
    // The table preset at the encoders on the device's page; (255, 0, 0) when none.
    Index encoderPreset() const;
    // The model byte of the device's key: the page its encoder table entries must carry.
    quint8 page() const;

    // The level counter all Weq mocks of the process share; only tests reset it.
    static void resetLevelCounter();

public Q_SLOTS:
    void sendMonitoringData();

private Q_SLOTS:
    void onLiveModeTimeout();

private:
    void applyLiveCommands(const QByteArray &payload);
    void writeDeviceData(const QByteArray &payload);
    void writeEncoderTable(quint32 word, const QByteArray &block);
    void recall(const Ost::AbstractHeader &header, quint32 word);
    QByteArray presetListAnswer(quint32 word) const;
    QByteArray activePresetMessage() const;
    void followEncoders();
    void loadActivePreset();
    void erase();
    void rebuildPresetList();

    const Ost::DeviceConfigRepo *m_configRepo;
    quint32 m_uniqueId;
    Ost::DeviceData m_deviceData;
    Ost::DdeList m_extensions;
    Ost::PresetInfoList m_presetList;
    MockPresetStore m_presets;
    QVector<EncoderEntry> m_encoderTable;
    quint8 m_presetListVersion = 255;
    quint8 m_encoder1 = 0;
    quint8 m_encoder2 = 0;
    QTimer m_liveTimeoutTimer;
    QTimer m_monitoringTimer;
    std::unique_ptr<Ost::DPreset> m_livePreset;
    bool m_dirty = false;
};

} // namespace Tav
