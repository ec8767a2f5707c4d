#pragma once

// The page of one output of a controller window: its EQ plot and table, the user high- and low-pass filters
// that the base preset marks as special, the output meters, the limiter and amplifier settings (held until
// Submit, which sends the whole live preset), gain, post-FIR delay, phase, mute, the delay custom controllers
// add, and Copy and Paste of the channel. GUI thread.

#include "core/device/protocol/monitoringdata.h"
#include "core/preset/tiaddr.h"

#include <QList>
#include <QPair>
#include <QWidget>

#include <memory>

class PcCusConConnector;
class PcEqTableModel;
class QComboBox;
class ScaleLevelMeter;
class UiPresetConnector;

namespace Ost {
class Device;
class DPreset;
} // namespace Ost
namespace Tav {
class SyncManagerAmp;
namespace Cus {
class DeviceWatcher;
}
} // namespace Tav

namespace KyrCon {

class TabOutput : public QWidget
{
    Q_OBJECT
public:
    // Neither the preset, the watcher, the custom-control connector nor the sync manager is owned.
    TabOutput(Ost::DPreset *preset, Tav::Cus::DeviceWatcher *watcher, PcCusConConnector *cusConConnector,
              Tav::SyncManagerAmp *syncManager, int index, QWidget *parent = nullptr);
    ~TabOutput() override;

    void showMonitoringData(Ost::Device *device, const Ost::MonitoringData &data);
    void updateFilterBindings();
    void updateOrderBoxes();
    // Orders 1..maxOrder, even ones only for Linkwitz-Riley (3), up to 10 for Bessel (1); keeps the current
    // order when it is still offered. Writes nothing.
    static void fillOrderBox(QComboBox *box, int maxOrder, int characteristic);
    void handlePresetValueChanged(const Ost::TIAddr &address);
    void handlePresetChanged();
    void copyToClipboard();
    void pasteFromClipboard();
    void updatePasteButton();

    const Ost::TIAddr &channelAddress() const { return m_channel; }
    UiPresetConnector *connector() const { return m_connector; }
    UiPresetConnector *hiPassConnector() const { return m_hiPassConnector; }
    UiPresetConnector *loPassConnector() const { return m_loPassConnector; }
    // (low-pass slot, high-pass slot): ordinals among the base preset's special filters of the output, -1
    // for none. A special filter of an unknown type is no slot.
    static QPair<int, int> filterSlots(const Ost::DPreset &preset, const Ost::TIAddr &output);

private:
    struct Form;

    std::unique_ptr<Form> m_form;
    Tav::SyncManagerAmp *m_syncManager;
    QList<ScaleLevelMeter *> m_outputMeters;
    Ost::TIAddr m_channel;
    Ost::DPreset *m_preset;
    PcEqTableModel *m_eqModel;
    UiPresetConnector *m_connector;
    UiPresetConnector *m_hiPassConnector;
    UiPresetConnector *m_loPassConnector;
};

} // namespace KyrCon
