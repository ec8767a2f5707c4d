#pragma once

// The first tab of a controller window: every input and output of the amplifier on one page. Gains by
// slider and box, output mutes, stereo links between neighbouring inputs, the input types, the base preset's
// name, and the level and limiter meters. Every control writes into the device's live preset at once.
// GUI thread.

#include "core/device/protocol/monitoringdata.h"
#include "core/preset/ostnamespace.h"
#include "core/preset/tiaddr.h"

#include <QList>
#include <QWidget>

#include <memory>

class PcCusConConnector;
class PcOutputMeterWidget;
class QLabel;
class ScaleLevelMeter;
class UiPresetConnector;

namespace Ost {
class Device;
class DPreset;
} // namespace Ost
namespace Tav {
class SyncManagerAmp;
}

namespace KyrCon {

class TabMain : public QWidget
{
    Q_OBJECT
public:
    // Neither the sync manager nor the custom-control connector is owned; both outlive the tab. The developer
    // mode shows the two test buttons.
    TabMain(Tav::SyncManagerAmp *syncManager, PcCusConConnector *cusConConnector, bool developerMode,
            QWidget *parent = nullptr);
    ~TabMain() override;

    void showMonitoringData(const Ost::MonitoringData &data);
    void updateInputTypeLabels(Ost::UserInputType inputType);
    // The reaction to a link button whose toggle has been written; the sender's "iLink" names the link.
    void onLinkButtonClicked(bool on);

    UiPresetConnector *connector() const { return m_connector; }

    // The text of a type label for an input that follows the device's input kind.
    static QString userChoiceInputText(int inputType, int deviceInputType);

private:
    struct Form;

    void setupInputs();
    void setupLinks();
    void setupOutputs();
    void setupConnections();
    void onPresetValueChanged(const Ost::TIAddr &address);

    std::unique_ptr<Form> m_form;
    QList<QLabel *> m_typeLabels;
    QList<ScaleLevelMeter *> m_inputMeters;
    QList<PcOutputMeterWidget *> m_outputMeters;
    Tav::SyncManagerAmp *m_syncManager;
    Ost::Device *m_device;
    Ost::DPreset *m_preset;
    UiPresetConnector *m_connector;
    PcCusConConnector *m_cusConConnector;
};

} // namespace KyrCon
