/*
 * Displays a device's monitoring data as one shared input meter and a column of four meters per
 * component. The constructor creates every column up front; setDevice() then shows as many as the
 * device has components and subscribes to its data. Each received packet goes to
 * showMonitoringData(), which checks it completely before it moves a meter. Levels arrive as
 * linear factors and are converted to decibels with a floor at the meter's lower end.
 */
#include "ui/manager/monitoring/devicemeterwidget.h"

#include "core/device/devices/device.h"
#include "core/device/protocol/monitoringdata.h"
#include "core/preset/deviceconfigrepo.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/plots/scalelevelmeter.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace {

constexpr double dmwLevelMin = -60.0;
constexpr double dmwGainReductionMin = -12.0;

ScaleLevelMeter *dmwMeter(QWidget *parent, const QString &toolTip, double min, double max, int steps)
{
    auto *meter = new ScaleLevelMeter(parent);
    meter->setToolTip(toolTip);
    meter->setRange(min, max, steps);
    return meter;
}

void dmwRmsLook(ScaleLevelMeter *meter)
{
    meter->setPeakHold(LevelMeter::PeakHoldMode(0));
    if (GlobalStyleParams *style = GlobalStyleParams::instance())
        meter->setColorScheme(style->meterLevelLow(), style->meterLevelMid(), style->meterLevelLimit(), 0.5);
}

// The list must not be empty, which showMonitoringData() checks first. NaN, 0.2, 0.5 gives 0.5; a
// list of nothing but NaN gives NaN, which levelDb() turns into the floor.
float dmwLargest(const QVector<float> &levels)
{
    // NaN never wins a comparison, so it is taken only when nothing else is there.
    float out = levels.first();
    for (float v : levels)
        if (std::isnan(out) || v > out)
            out = v;
    return out;
}

} // namespace

DeviceMeterWidget::DeviceMeterWidget(QWidget *parent) : QWidget(parent), m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    const Qt::Alignment right = Qt::AlignRight;
    m_input = dmwMeter(this, tr("Input Level [dBFS]"), dmwLevelMin, 0.0, 8);
    // Spans rows 0 to 6, beside all the component meters, with its caption in row 7 level with the
    // last of theirs.
    m_grid->addWidget(m_input, 0, 0, 7, 1, right);
    m_grid->addWidget(new QLabel(tr("In [dBFS]"), this), 7, 0, right);
    GlobalStyleParams *style = GlobalStyleParams::instance();
    // Grid column 0 belongs to the input meter, so component k sits in grid column k + 1 but at
    // index k of the column list.
    for (int c = 1; c <= ColumnCount; ++c) {
        Column col;
        col.speakerRms = dmwMeter(this, tr("Speaker RMS Thermal Limiter [%]"), 0.0, 100.0, 0);
        dmwRmsLook(col.speakerRms);
        col.powerSupply = dmwMeter(this, tr("Power Supply RMS Limiter [%]"), 0.0, 100.0, 0);
        dmwRmsLook(col.powerSupply);
        col.gainReduction = dmwMeter(this, tr("Limiter Gain Reduction [dB]"), dmwGainReductionMin, 0.0, 8);
        col.gainReduction->setInverted(true);
        if (style)
            col.gainReduction->setColorScheme(style->meterLevelLimiterLow(), style->meterLevelLimiterMid(),
                                              style->meterLevelLimit(), 0.0);
        col.output = dmwMeter(this, tr("Output Level [dBFS]"), dmwLevelMin, 0.0, 8);
        const QList<std::pair<QWidget *, QString>> cells{
            {col.speakerRms, tr("Speaker RMS Lim [%]")},
            {col.powerSupply, tr("PSU RMS Lim [%]")},
            {col.gainReduction, tr("Limiter GR [dB]")},
            {col.output, tr("Out [dBFS]")},
        };
        int row = 0;
        for (const auto &[meter, caption] : cells) {
            auto *label = new QLabel(caption, this);
            col.captions << label;
            // Meters land in the even rows and captions in the odd ones; the row stretches below
            // rely on this order.
            m_grid->addWidget(meter, row++, c, right);
            m_grid->addWidget(label, row++, c, right);
        }
        m_columns << col;
    }
    // Only meter rows stretch, sharing spare height 1 : 1 : 3 : 8 from top to bottom.
    m_grid->setRowStretch(0, 1);
    m_grid->setRowStretch(2, 1);
    m_grid->setRowStretch(4, 3);
    m_grid->setRowStretch(6, 8);
}

DeviceMeterWidget::~DeviceMeterWidget() = default;

bool DeviceMeterWidget::isColumnShown(int c) const
{
    // isHidden() reflects the explicit show or hide of the meter itself, so the answer is right
    // even while the window is not on screen.
    return !m_columns.at(c).output->isHidden();
}

double DeviceMeterWidget::levelDb(double linear, double floor)
{
    // Catches zero, negative, NaN and infinite input before the logarithm. Above that, 0.5 gives
    // about -6 dB, and 0.0005 gives about -66 dB, which a floor of -60 raises to -60.
    if (!std::isfinite(linear) || linear <= 0.0)
        return floor;
    return std::max(20.0 * std::log10(linear), floor);
}

void DeviceMeterWidget::setDevice(Ost::Device *device)
{
    if (device == m_device)
        return;
    // The lambda connected below cannot be named for disconnecting, so all connections from the
    // old device to this widget are cut. Otherwise its packets would keep moving the meters.
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = device;
    if (!device)
        return;
    // Without a repository the device counts as having one component.
    int n = m_repository ? m_repository->componentCount(device->deviceData()) : 1;
    if (n > ColumnCount) {
        qWarning() << "More components than meter columns:" << n;
        n = ColumnCount;
    }
    for (int c = 0; c < ColumnCount; ++c) {
        const Column &col = m_columns.at(c);
        // Meters and captions are switched together, and in both directions, because the previous
        // device may have had more or fewer components.
        for (QWidget *w : {static_cast<QWidget *>(col.output), static_cast<QWidget *>(col.gainReduction),
                           static_cast<QWidget *>(col.speakerRms), static_cast<QWidget *>(col.powerSupply)})
            w->setVisible(c < n);
        for (QLabel *label : col.captions)
            label->setVisible(c < n);
    }
    setEnabled(true);
    connect(device, &Ost::Device::receivedMonitoringData, this,
            [this](Ost::Device *, const Ost::MonitoringData &data, int component) {
                showMonitoringData(data, component);
            });
}

void DeviceMeterWidget::showMonitoringData(const Ost::MonitoringData &data, int k)
{
    const QVector<float> inputs = data.inputLevels();
    const QVector<float> outputs = data.outputLevels();
    if (inputs.isEmpty() || outputs.isEmpty()) {
        qWarning() << "Received Ost::MonitoringData has no input or output levels. Ignoring.";
        return;
    }
    if (!data.hasExtension(Ost::MonitoringData::SpeakerSummary)) {
        qWarning() << "Received Ost::MonitoringData has no SpeakerSummary extension.";
        return;
    }
    // Bounds the index for the column access below; a packet refused by any of these checks leaves
    // the meters as they were.
    if (k < 0 || k >= ColumnCount) {
        qWarning() << "Received Ost::MonitoringData for component out of range:" << k;
        return;
    }
    const Column &col = m_columns.at(k);
    // Shared by all components, so it shows the input of whichever packet came last.
    m_input->setLevel(levelDb(dmwLargest(inputs), dmwLevelMin));
    col.output->setLevel(levelDb(dmwLargest(outputs), dmwLevelMin));
    // Gains multiply: 0.5, 0.5 and 1 make 0.25, about -12.04 dB, which is held at the meter's end
    // of -12.
    const double gain = double(data.summaryFactor1()) * data.summaryFactor2() * data.summaryFactor3();
    col.gainReduction->setLevel(levelDb(gain, dmwGainReductionMin));
    // Scales the load to percent: 255 becomes 100 and 51 becomes 20.
    col.speakerRms->setLevel(data.speakerRmsLimiterLoad() / 2.55);
    col.powerSupply->setLevel(data.powerSupplyRmsLimiterLoad() / 2.55);
}
