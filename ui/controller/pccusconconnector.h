#pragma once

// Shows what custom controllers add on top of a controller window's own values: a read-only delay display
// beside a channel's delay editor carries the total delay, a channel's gain slider a marker at the total
// gain. It follows the preset, the controllers' definitions and their values through the window's watcher.
// Neither watcher nor preset is owned; both outlive it. Bindings stay until their widget goes. GUI thread.

#include "core/device/devices/cusconvalueaddress.h"
#include "core/preset/tiaddr.h"

#include <QObject>
#include <QPointer>
#include <QVector>

class DelayEditor;

namespace Ost {
class DPreset;
}
namespace OstGui {
class FancySlider;
}
namespace Tav::Cus {
class DeviceWatcher;
}

class PcCusConConnector : public QObject
{
    Q_OBJECT
public:
    PcCusConConnector(Tav::Cus::DeviceWatcher *watcher, Ost::DPreset *preset, QObject *parent = nullptr);
    ~PcCusConConnector() override;

    // The editor becomes read-only and takes the range of the description's "delay" item (when it has one).
    void connectDelayDisplay(DelayEditor *widget, const Ost::TIAddr &channel);
    void connectGainSlider(OstGui::FancySlider *slider, const Ost::TIAddr &channel);

private:
    template<class W> struct Binding
    {
        Ost::TIAddr channel;
        QPointer<W> widget;
    };

    void refreshAll();
    void onValuesChanged(const Ost::CusConValueAddress &address);
    void onPresetValueChanged(const Ost::TIAddr &address);
    void refreshGainSlider(OstGui::FancySlider *slider, const Ost::TIAddr &channel);
    void refreshDelayDisplay(DelayEditor *display, const Ost::TIAddr &channel);
    // Visits the bindings in order (only those under *channel when given), dropping those whose widget has
    // gone.
    template<class W, class F>
    static void walk(QVector<Binding<W>> &bindings, const Ost::TIAddr *channel, F refresh);

    Tav::Cus::DeviceWatcher *m_watcher;
    Ost::DPreset *m_preset;
    QVector<Binding<OstGui::FancySlider>> m_gainSliders;
    QVector<Binding<DelayEditor>> m_delayDisplays;
};
