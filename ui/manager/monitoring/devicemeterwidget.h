#pragma once

// The meters of one device: a shared input meter and, per DSP component, a column of output level, limiter
// gain reduction, speaker RMS and power-supply RMS meters, fed by the device's monitoring messages. GUI
// thread.

#include <QPointer>
#include <QVector>
#include <QWidget>

class QGridLayout;
class QLabel;
class ScaleLevelMeter;

namespace Ost {
class Device;
class DeviceConfigRepo;
class MonitoringData;
} // namespace Ost

class DeviceMeterWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 20;

    explicit DeviceMeterWidget(QWidget *parent = nullptr);
    ~DeviceMeterWidget() override;

    // Not owned; set before the device.
    void setRepository(const Ost::DeviceConfigRepo *repository) { m_repository = repository; }
    // Not owned; null shows none. The columns of the device's components are shown, the others hidden.
    void setDevice(Ost::Device *device);

    ScaleLevelMeter *inputMeter() const { return m_input; }
    // Column c (0 to 19) serves component c.
    ScaleLevelMeter *outputMeter(int c) const { return m_columns.at(c).output; }
    ScaleLevelMeter *gainReductionMeter(int c) const { return m_columns.at(c).gainReduction; }
    ScaleLevelMeter *speakerRmsMeter(int c) const { return m_columns.at(c).speakerRms; }
    ScaleLevelMeter *powerSupplyMeter(int c) const { return m_columns.at(c).powerSupply; }
    bool isColumnShown(int c) const;

    // 20 log10 of a linear value; a value that has no level (not finite, zero or negative) gives the floor.
    static double levelDb(double linear, double floor);

private:
    struct Column
    {
        ScaleLevelMeter *output = nullptr;
        ScaleLevelMeter *gainReduction = nullptr;
        ScaleLevelMeter *speakerRms = nullptr;
        ScaleLevelMeter *powerSupply = nullptr;
        QList<QLabel *> captions;
    };
    void showMonitoringData(const Ost::MonitoringData &data, int component);

    const Ost::DeviceConfigRepo *m_repository = nullptr;
    QPointer<Ost::Device> m_device;
    QGridLayout *m_grid;
    ScaleLevelMeter *m_input;
    QVector<Column> m_columns;
};
