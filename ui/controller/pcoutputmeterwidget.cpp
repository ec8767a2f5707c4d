/*
 * Builds two columns of meters and lamps and repaints them from one monitoring report at a time.
 * Form creates and places the widgets, and the constructor gives them ranges, colours and scales.
 * setValues then converts a report: the linear level and the product of the two limiter gains go
 * to dB, the record's byte goes on as it is, and each gain factor switches a lamp. The class keeps
 * no values of its own between calls.
 */
#include "ui/controller/pcoutputmeterwidget.h"

#include "ui/controller/decibelscaledraw.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/ledindicator.h"
#include "ui/plots/nobackbonescaledraw.h"
#include "ui/plots/scalelevelmeter.h"

#include <QGridLayout>
#include <QMetaObject>

#include <cmath>

// Holds bare pointers: the widgets are children of the widget passed to setupUi, and Qt deletes
// them with it.
struct PcOutputMeterWidget::Form
{
    QGridLayout *gridLayout = nullptr;
    LedIndicator *peakLimLed = nullptr;
    ScaleLevelMeter *limiterMeter = nullptr;
    ScaleLevelMeter *outLevelMeter = nullptr;
    LedIndicator *rmsLimLed = nullptr;
    ScaleLevelMeter *tempMeter = nullptr;

    void setupUi(QWidget *w)
    {
        if (w->objectName().isEmpty())
            w->setObjectName(QStringLiteral("PcOutputMeterWidget"));
        w->resize(210, 262);
        w->setWindowTitle(QStringLiteral("Form"));
        gridLayout = new QGridLayout(w);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setHorizontalSpacing(3);
        gridLayout->setVerticalSpacing(0);
        gridLayout->setContentsMargins(0, 0, 0, 0);

        peakLimLed = new LedIndicator(w);
        peakLimLed->setObjectName(QStringLiteral("peakLimLed"));
        gridLayout->addWidget(peakLimLed, 0, 0);

        limiterMeter = new ScaleLevelMeter(w);
        limiterMeter->setObjectName(QStringLiteral("limiterMeter"));
        limiterMeter->setMinimumHeight(100);
        gridLayout->addWidget(limiterMeter, 0, 1, 2, 1);

        outLevelMeter = new ScaleLevelMeter(w);
        outLevelMeter->setObjectName(QStringLiteral("outLevelMeter"));
        outLevelMeter->setMinimumHeight(150);
        // Shares row 1 with the limiter meter, so the columns interlock: peak lamp and level on
        // the left; limiter meter, RMS lamp and third meter on the right.
        gridLayout->addWidget(outLevelMeter, 1, 0, 3, 1);

        rmsLimLed = new LedIndicator(w);
        rmsLimLed->setObjectName(QStringLiteral("rmsLimLed"));
        gridLayout->addWidget(rmsLimLed, 2, 1);

        tempMeter = new ScaleLevelMeter(w);
        tempMeter->setObjectName(QStringLiteral("tempMeter"));
        QSizePolicy fixedHeight(QSizePolicy::Preferred, QSizePolicy::Fixed);
        tempMeter->setSizePolicy(fixedHeight);
        tempMeter->setMinimumHeight(50);
        gridLayout->addWidget(tempMeter, 3, 1);

        // Finds children by object name, so it runs after they have been created and named.
        QMetaObject::connectSlotsByName(w);
    }
};

PcOutputMeterWidget::PcOutputMeterWidget(QWidget *parent) : QWidget(parent), m_form(std::make_unique<Form>())
{
    m_form->setupUi(this);
    GlobalStyleParams *style = GlobalStyleParams::instance();
    const int radius = style->defaultCornerRadius();

    LedIndicator *peak = m_form->peakLimLed;
    peak->setSquareShape(true);
    peak->setFixedHeight(16);
    peak->setContentsMargins(40, 6, 0, 0);
    peak->setToolTip(tr("Peak Limiter"));

    ScaleLevelMeter *limiter = m_form->limiterMeter;
    // Gain factors up to 1 give at most 0 dB, hence a range that ends at 0.
    limiter->setRange(-12, 0, 8);
    limiter->setInverted(true);
    limiter->setColorScheme(style->meterLevelLimiterLow(), style->meterLevelLimiterMid(),
                            style->meterLevelLimit(), 0.5);
    limiter->setScaleDraw(new OstGui::NoBackboneScaleDraw);
    limiter->setWidth(7);
    limiter->setLeftSideUnrounded(true);
    limiter->setScaleDiv(makeTickedScaleDiv(-12, 0, 6, 1, 2));
    limiter->setToolTip(tr("Gain Reduction"));
    limiter->setContentsMargins(1, 0, 0, 0);

    ScaleLevelMeter *level = m_form->outLevelMeter;
    level->setRange(-60, 0, 7);
    level->setColorScheme(style->meterLevelLow(), style->meterLevelMid(), style->meterLevelLimit(), 0.67);
    level->setScaleDraw(new OstGui::DecibelScaleDraw(true));
    level->setWidth(12);
    level->setLeftSideUnrounded(true);
    level->setToolTip(tr("Output level"));

    LedIndicator *rms = m_form->rmsLimLed;
    rms->setSquareShape(true);
    rms->setFixedHeight(10);
    rms->setContentsMargins(26, 0, 0, 0);
    rms->setToolTip(tr("RMS Limiter"));

    ScaleLevelMeter *temp = m_form->tempMeter;
    // Spans the record's whole byte, which setValues passes on unconverted; the scale's division
    // is set apart from it, from 0 to 100.
    temp->setRange(0, 255, 8);
    temp->setScaleDiv(makeTickedScaleDiv(0, 100, 100, 1, 1));
    temp->setColorScheme(style->meterLevelLow(), style->meterLevelMid(), style->meterLevelLimit(), 0.5);
    temp->setScaleDraw(new OstGui::NoBackboneScaleDraw);
    temp->setWidth(7);
    temp->setLeftSideUnrounded(true);
    temp->setToolTip(tr("RMS"));
    temp->setPeakHold(LevelMeter::NoPeakHold);
    // Overrides the minimum height of 50 given in setupUi.
    temp->setFixedHeight(60);

    for (ScaleLevelMeter *m : {limiter, level, temp})
        m->setCornerRadius(radius);
}

PcOutputMeterWidget::~PcOutputMeterWidget() = default;

void PcOutputMeterWidget::setValues(double level, const Ost::MonitoringData::OutputRecord &record)
{
    // 0, negative and NaN levels go on as -inf or NaN: the meters show them empty.
    m_form->outLevelMeter->setLevel(20.0 * std::log10(level));
    // The factors multiply before the conversion, so the meter shows both reductions added up in
    // dB: 0.5 and 0.5 give 0.25, about -12 dB, the lower end of the range.
    const float reduction = 20.0f * std::log10(record.peakLimiterGain * record.rmsLimiterGain);
    m_form->limiterMeter->setLevel(reduction);
    m_form->tempMeter->setLevel(record.rmsValue);

    GlobalStyleParams *style = GlobalStyleParams::instance();
    // A factor must fall below 0.99, about 0.09 dB of reduction, to light its lamp: 0.995 leaves
    // it dark, 0.98 lights it. A disabled widget gets the background brush whatever the factor.
    const auto lamp = [&](LedIndicator *led, float factor) {
        // A NaN factor compares as no reduction.
        const bool lit = isEnabled() && factor < 0.99f;
        led->setSteadyBrush(lit ? style->meterLevelLimit() : style->meterBackground());
    };
    lamp(m_form->peakLimLed, record.peakLimiterGain);
    lamp(m_form->rmsLimLed, record.rmsLimiterGain);
}
