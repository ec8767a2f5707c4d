#pragma once

// The meter block of one output in the main tab: output level, the limiters' total gain reduction, the
// output record's third value and a lamp per limiter. It edits nothing; lamps stay dark while disabled.

#include "core/device/protocol/monitoringdata.h"

#include <QWidget>

#include <memory>

class LedIndicator;
class ScaleLevelMeter;

class PcOutputMeterWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PcOutputMeterWidget(QWidget *parent = nullptr);
    ~PcOutputMeterWidget() override;

    // level: linear; record: the output's limiter gain factors (1.0: no reduction) and its byte 0 to 255.
    void setValues(double level, const Ost::MonitoringData::OutputRecord &record);

private:
    struct Form;
    std::unique_ptr<Form> m_form;
};
