/*
 * Two binding lists tie channel addresses to widgets, and each incoming signal is turned into a
 * walk over one or both of them. A changed preset or controller definition refreshes all bindings,
 * a controller value only those the watcher reports as affected, and a single preset value only
 * those of its channel. Both refresh methods recompute their total from the preset and the watcher
 * each time, so no sum is stored here that could go stale.
 */
#include "ui/controller/pccusconconnector.h"

#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "logic/cuscon/devicesyncer.h"
#include "logic/cuscon/devicewatcher.h"
#include "ui/editing/delayeditor.h"
#include "ui/kit/fancyslider.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// The preset's value under the channel, when it has one that converts.
template<class T> T channelValue(const Ost::DPreset *preset, const Ost::TIAddr &channel, const QString &tag)
{
    // A missing or unconvertible value counts as 0, which leaves only the controllers' part in the
    // caller's sum.
    const Ost::TIAddr address = channel.child(tag);
    if (!preset->contains(address))
        return T(0);
    bool ok = false;
    const QVariant v = preset->value(address);
    // Both branches are compiled for either T, so each needs its own cast to T.
    const T value = std::is_integral<T>::value ? T(v.toInt(&ok)) : T(v.toDouble(&ok));
    return ok ? value : T(0);
}

} // namespace

PcCusConConnector::PcCusConConnector(Tav::Cus::DeviceWatcher *watcher, Ost::DPreset *preset, QObject *parent)
    : QObject(parent), m_watcher(watcher), m_preset(preset)
{
    connect(watcher, &Tav::Cus::DeviceWatcher::cusConValuesChanged, this,
            &PcCusConConnector::onValuesChanged);
    connect(watcher, &Tav::Cus::DeviceWatcher::cusConDefinitionsChanged, this,
            &PcCusConConnector::refreshAll);
    connect(preset, &Ost::DPreset::presetChanged, this, &PcCusConConnector::refreshAll);
    connect(preset, &Ost::DPreset::valueChanged, this, &PcCusConConnector::onPresetValueChanged);
}

PcCusConConnector::~PcCusConConnector() = default;

void PcCusConConnector::connectDelayDisplay(DelayEditor *widget, const Ost::TIAddr &channel)
{
    widget->setReadOnly(true);
    widget->setProperty("plusCusCon", true);
    // A description without the item keeps the editor's own range.
    if (const Ost::ItemProperties *delay = m_preset->itemProperties(QStringLiteral("delay")))
        widget->setRange(delay->min(), delay->max());
    m_delayDisplays.append({channel, widget});
    // The signals report later changes only, so the current state is shown at once.
    refreshDelayDisplay(widget, channel);
}

void PcCusConConnector::connectGainSlider(OstGui::FancySlider *slider, const Ost::TIAddr &channel)
{
    m_gainSliders.append({channel, slider});
    refreshGainSlider(slider, channel);
}

template<class W, class F>
void PcCusConConnector::walk(QVector<Binding<W>> &bindings, const Ost::TIAddr *channel, F refresh)
{
    // Copied: a refresh may reach code that binds again.
    const QVector<Binding<W>> current = bindings;
    // Dead bindings are only noted during the loop and erased from the live list afterwards.
    // Bindings added by a refresh are in the live list but not in the copy, so they survive and
    // are first visited by the next walk.
    bool dropped = false;
    for (const Binding<W> &b : current) {
        if (channel && b.channel != *channel)
            continue;
        // The QPointer is tested at each visit, so a widget destroyed by an earlier refresh of the
        // same walk is skipped as well.
        if (!b.widget) {
            dropped = true;
            continue;
        }
        refresh(b.widget.data(), b.channel);
    }
    if (dropped) {
        bindings.erase(std::remove_if(bindings.begin(), bindings.end(),
                                      [&](const Binding<W> &b) {
                                          // The channel test mirrors the one in the loop: dead
                                          // bindings of other channels wait for a walk that covers
                                          // them.
                                          return !b.widget && (!channel || b.channel == *channel);
                                      }),
                       bindings.end());
    }
}

void PcCusConConnector::refreshAll()
{
    walk(m_gainSliders, nullptr,
         [this](OstGui::FancySlider *s, const Ost::TIAddr &c) { refreshGainSlider(s, c); });
    walk(m_delayDisplays, nullptr,
         [this](DelayEditor *d, const Ost::TIAddr &c) { refreshDelayDisplay(d, c); });
}

void PcCusConConnector::onValuesChanged(const Ost::CusConValueAddress &address)
{
    // The address names a controller's value, not a channel, so walk cannot filter by it and the
    // watcher is asked for each binding.
    walk(m_gainSliders, nullptr, [&](OstGui::FancySlider *s, const Ost::TIAddr &c) {
        if (m_watcher->gainControlAffects(address, c))
            refreshGainSlider(s, c);
    });
    walk(m_delayDisplays, nullptr, [&](DelayEditor *d, const Ost::TIAddr &c) {
        if (m_watcher->delayControlAffects(address, c))
            refreshDelayDisplay(d, c);
    });
}

void PcCusConConnector::onPresetValueChanged(const Ost::TIAddr &address)
{
    if (address.isEmpty())
        return;
    const QString &tag = address.last().tag;
    // The parent must equal the bound channel exactly; a "gain" or "delay" nested deeper below a
    // channel matches no binding.
    const Ost::TIAddr channel = address.parent();
    if (tag == QLatin1String("gain")) {
        walk(m_gainSliders, &channel,
             [this](OstGui::FancySlider *s, const Ost::TIAddr &c) { refreshGainSlider(s, c); });
    } else if (tag == QLatin1String("delay")) {
        walk(m_delayDisplays, &channel,
             [this](DelayEditor *d, const Ost::TIAddr &c) { refreshDelayDisplay(d, c); });
    }
}

void PcCusConConnector::refreshGainSlider(OstGui::FancySlider *slider, const Ost::TIAddr &channel)
{
    if (m_watcher->gainControlKind(channel) == Tav::Cus::CusConGainKind::NoGainControl) {
        slider->setMarker(std::nullopt);
        return;
    }
    // The slider counts tenths of a dB: -3.0 dB of its own and +1.55 dB from controllers give
    // -14.5, which is cut to a marker at -14.
    const double own = channelValue<double>(m_preset, channel, QStringLiteral("gain"));
    // The mute flag adds no gain.
    const double total = (own + m_watcher->cusConGain(channel).gainDb) * 10.0;
    // Clamping lets NaN through, and converting NaN to int is undefined. An infinite total needs
    // no such exit, since it is clamped to an end of the slider.
    if (std::isnan(total)) {
        slider->setMarker(std::nullopt);
        return;
    }
    // Clamped before the cut toward zero, so that no out-of-range value is converted.
    const double marker = std::clamp(std::trunc(total), double(slider->minimum()), double(slider->maximum()));
    slider->setMarker(int(marker));
}

void PcCusConConnector::refreshDelayDisplay(DelayEditor *display, const Ost::TIAddr &channel)
{
    if (!m_watcher->hasDelayControl(channel)) {
        display->hide();
        return;
    }
    // Undoes an earlier hide once a controller acts on the channel's delay again.
    display->show();
    const int own = channelValue<int>(m_preset, channel, QStringLiteral("delay"));
    // Samples at 192 kHz to samples at 48 kHz, halves away from zero.
    const long extra = std::lround(m_watcher->cusConDelay(channel) * 0.25);
    // With 100 samples of its own and 10 from controllers at 192 kHz, 2.5 rounds to 3 and the
    // display is given 103.
    display->setValue(QVariant(int(own + extra)));
}
