#pragma once

// The page of one input of a controller window: its EQ plot and table, gain by slider and box, delay, the
// level meters of every input and output, the delay custom controllers add, and Copy and Paste of the
// channel through the clipboard. Every control writes into the device's live preset at once. GUI thread.

#include "core/device/protocol/monitoringdata.h"
#include "core/preset/tiaddr.h"

#include <QList>
#include <QVector>
#include <QWidget>

#include <qwt_scale_draw.h>

#include <memory>

class PcCusConConnector;
class PcEqTableModel;
class QPushButton;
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

namespace OstGui {

// A scale with backbone and ticks but no numbers.
class NoLabelScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};

} // namespace OstGui

namespace KyrCon {

class TabInput : public QWidget
{
    Q_OBJECT
public:
    // Neither the watcher, the custom-control connector nor the sync manager is owned; all outlive the tab.
    TabInput(Tav::Cus::DeviceWatcher *watcher, PcCusConConnector *cusConConnector,
             Tav::SyncManagerAmp *syncManager, int index, QWidget *parent = nullptr);
    ~TabInput() override;

    void showMonitoringData(Ost::Device *device, const Ost::MonitoringData &data);
    void copyToClipboard();
    void pasteFromClipboard();
    void updatePasteButton();

    const Ost::TIAddr &channelAddress() const { return m_channel; }
    UiPresetConnector *connector() const { return m_connector; }

    // Slider in tenths of a dB (truncated), preset in dB.
    static QVariant sliderToPreset(const QVariant &v);
    static QVariant presetToSlider(const QVariant &v);
    // The meter at a position of its row: range, colours, scale, sizes.
    static void setupMeter(ScaleLevelMeter *meter, int position);
    // The meters show the linear levels in dB; a meter without a level shows empty.
    static void showLevels(const QList<ScaleLevelMeter *> &meters, const QVector<float> &levels);

private:
    struct Form;

    std::unique_ptr<Form> m_form;
    Tav::SyncManagerAmp *m_syncManager;
    QList<ScaleLevelMeter *> m_inputMeters;
    QList<ScaleLevelMeter *> m_outputMeters;
    Ost::TIAddr m_channel;
    Ost::DPreset *m_preset;
    PcEqTableModel *m_eqModel;
    UiPresetConnector *m_connector;
};

} // namespace KyrCon
