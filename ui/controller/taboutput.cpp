/*
 * Builds the page for one output channel and ties its controls to that channel's items in the
 * preset. Three connectors share the preset: m_connector uses full addresses under the channel,
 * while the high-pass and low-pass connectors hold short relative addresses whose base moves to
 * the filter slot the base preset assigns. A new base preset or a replaced preset therefore goes
 * through updateFilterBindings first, which finds the slots, moves the bases, refills the order
 * lists and only then reloads. Meter levels arrive separately with the device's monitoring data,
 * and a paste submits the live preset itself.
 */
#include "ui/controller/taboutput.h"

#include "ui/controller/channelpastedialog.h"
#include "ui/controller/decibelscaledraw.h"
#include "ui/controller/delayfields.h"
#include "ui/controller/pccusconconnector.h"
#include "ui/controller/pceqgui.h"
#include "ui/controller/pceqtablemodel.h"
#include "ui/controller/tabinput.h"

#include "core/device/devices/device.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "logic/devices/syncmanageramp.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/userpresetediting.h"
#include "logic/presets/userpresets.h"
#include "ui/editing/delayeditor.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/fancyslider.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"
#include "ui/plots/scalelevelmeter.h"

#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace KyrCon {

namespace {

// Judges an element by the address it carries, so one function serves both the gain controls,
// which look at this channel's gain, and the meters, which look at an output of the base preset.
// An item without a valid value leaves its element visible but disabled.
UiPresetConnector::ElementState outPresentState(const UiPresetConnector::PresetProxy &proxy)
{
    return proxy.value(proxy.address()).isValid() ? UiPresetConnector::Enabled : UiPresetConnector::Disabled;
}

UiPresetConnector::ElementState limiterState(const UiPresetConnector::PresetProxy &proxy)
{
    return proxy.value(proxy.address()).isValid() ? UiPresetConnector::Disabled : UiPresetConnector::Hidden;
}

// The context serves user-amp without listing it among its addresses, so the proxy reads it as missing: the
// read through the proxy only records the dependency, the value comes from the preset itself.
UiPresetConnector::ElementStateFunction userAmpState(const Ost::DPreset *preset)
{
    // The lambda keeps the bare preset pointer and runs whenever the connector asks for the state,
    // so the preset has to outlive the connector's use of it. An invalid value converts to false
    // and hides the element.
    return [preset](const UiPresetConnector::PresetProxy &proxy) {
        const Ost::TIAddr userAmp{"context", "user-amp"};
        proxy.value(userAmp);
        return preset->value(userAmp).toBool() ? UiPresetConnector::Enabled : UiPresetConnector::Hidden;
    };
}

// Ticks at min and 0 dB, medium ticks at the other multiples of 10 dB in range.
QwtScaleDiv outputGainScaleDiv(double min, double max)
{
    // One list per tick type, indexed by Qwt's enum. For a range of -80 to 20 the major ticks are
    // -80 and 0, and the medium ones are -70 to -10, then 10 and 20.
    QList<double> ticks[QwtScaleDiv::NTickTypes];
    ticks[QwtScaleDiv::MajorTick] << min;
    // The strict comparison with min keeps a range that starts at 0 from getting the same major
    // tick twice.
    if (0.0 > min && 0.0 <= max)
        ticks[QwtScaleDiv::MajorTick] << 0.0;
    // An infinite bound would keep the loop from ending, since adding 10 to minus infinity changes
    // nothing. Rounding up puts the first candidate inside the range: a min of -75 starts at -70.
    // Multiples of ten are exact in a double, so the plain contains() test reliably skips those
    // already present as major ticks.
    if (std::isfinite(min) && std::isfinite(max))
        for (double v = std::ceil(min / 10.0) * 10.0; v <= max; v += 10.0)
            if (!ticks[QwtScaleDiv::MajorTick].contains(v))
                ticks[QwtScaleDiv::MediumTick] << v;
    return QwtScaleDiv(min, max, ticks);
}

// Builds the exception only to borrow its message and never throws it, so callers carry on after
// the log line. The temporary lives until the end of the statement, which keeps the text valid
// while it is streamed.
void warnOutOfRange(int value, const char *tag)
{
    qWarning().noquote() << Ost::TreeItemDataOutOfRange(value, QLatin1String(tag)).what();
}

} // namespace

// Holds plain pointers to the page's widgets. Qt's parent chain owns the widgets, so destroying
// the form deletes none of them. The pointers are null until setupUi has run.
struct TabOutput::Form
{
    PcEqGui *eqGui = nullptr;
    QTableView *eqTableView = nullptr;
    QGroupBox *hiPassBox = nullptr;
    FrequencyDoubleSpinBox *hiPassFreqBox = nullptr;
    QComboBox *hiPassCharBox = nullptr;
    QComboBox *hiPassOrderBox = nullptr;
    QGroupBox *loPassBox = nullptr;
    FrequencyDoubleSpinBox *loPassFreqBox = nullptr;
    QComboBox *loPassCharBox = nullptr;
    QComboBox *loPassOrderBox = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *pasteButton = nullptr;
    QList<ScaleLevelMeter *> outLevelMeters;
    QGroupBox *limiterBox = nullptr;
    QDoubleSpinBox *impedanceBox = nullptr;
    QLabel *ampGainLabel = nullptr;
    QDoubleSpinBox *ampGainBox = nullptr;
    QLabel *ampPowerLabel = nullptr;
    QDoubleSpinBox *ampPowerBox = nullptr;
    QDoubleSpinBox *peakThresholdBox = nullptr;
    QDoubleSpinBox *rMSThresholdBox = nullptr;
    QDoubleSpinBox *rMSTimeconstBox = nullptr;
    QDoubleSpinBox *rMSReleaseBox = nullptr;
    QPushButton *submitLimiterButton = nullptr;
    QPushButton *cancelLimiterButton = nullptr;
    QwtScaleWidget *gainScale = nullptr;
    QDoubleSpinBox *gainBox = nullptr;
    OstGui::FancySlider *gainSlider = nullptr;
    QGroupBox *delayGroup = nullptr;
    DelayEditor *delayEditor = nullptr;
    DelayEditor *cusConDelayDisplay = nullptr;
    QPushButton *phaseInvertButton = nullptr;
    QPushButton *muteButton = nullptr;

    // Hands the widget or layout back with its own type, so that creation, naming and assignment
    // fit in one expression.
    template<typename W>
    static W *named(W *w, const char *name)
    {
        w->setObjectName(QLatin1String(name));
        return w;
    }

    // The form is no QObject and has no translation context of its own, so the lookup names the
    // tab's context explicitly. Changing that string would detach the texts from their
    // translations.
    static QString tr(const char *text) { return QCoreApplication::translate("KyrCon::TabOutput", text); }

    // Builds one crossover side and returns its group box; the three inner widgets come back
    // through the reference parameters, which setupUi points at the form's members. The box is
    // checkable, so unchecking it also disables the fields inside, and the constructor binds that
    // check state to the filter's "active" item.
    QGroupBox *filterBox(QWidget *form, const QString &title, const char *name, const char *layout,
                         const char *freq, const char *chr, const char *order, FrequencyDoubleSpinBox *&freqBox,
                         QComboBox *&charBox, QComboBox *&orderBox)
    {
        auto *box = named(new QGroupBox(title, form), name);
        box->setCheckable(true);
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto *row = named(new QHBoxLayout(box), layout);
        freqBox = named(new FrequencyDoubleSpinBox(true, box), freq);
        // Wide enough for the 20 Hz and 20 kHz shown without a filter slot.
        freqBox->setRange(20, 20000);
        charBox = named(new QComboBox(box), chr);
        orderBox = named(new QComboBox(box), order);
        orderBox->setMaximumWidth(60);
        orderBox->setProperty("use_data", true);
        row->addWidget(freqBox);
        row->addWidget(charBox);
        row->addWidget(orderBox);
        return box;
    }

    // Adds a label and a spin box as one form row. Negative decimals or a step of 0 mean "keep
    // Qt's default": the impedance box passes step 0 and so moves by 1, and the RMS release box
    // passes -1 decimals and so shows two.
    QDoubleSpinBox *limiterRow(QFormLayout *rows, int row, QLabel *label, const char *box, int decimals,
                               double step, const QString &suffix, QWidget *parent)
    {
        auto *spin = named(new QDoubleSpinBox(parent), box);
        spin->setFrame(false);
        if (decimals >= 0)
            spin->setDecimals(decimals);
        if (step > 0)
            spin->setSingleStep(step);
        spin->setSuffix(suffix);
        rows->setWidget(row, QFormLayout::LabelRole, label);
        rows->setWidget(row, QFormLayout::FieldRole, spin);
        return spin;
    }

    // Creates, names and places the widgets without touching the preset. Layouts made without a
    // parent are taken over when they are added to another layout, so each of them has to be added
    // somewhere.
    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("KyrCon__TabOutput"));
        form->resize(1220, 966);
        form->setWindowTitle(QStringLiteral("Form"));
        auto *grid = named(new QGridLayout(form), "gridLayout");
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);

        eqGui = named(new PcEqGui(form), "eqGui");
        eqGui->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        eqGui->setMinimumSize(740, 0);
        eqGui->setFrameShape(QFrame::StyledPanel);
        eqGui->setFrameShadow(QFrame::Raised);
        grid->addWidget(eqGui, 0, 0, 1, 2);
        eqTableView = named(new QTableView(form), "eqTableView");
        eqTableView->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        // Equal minimum and maximum heights pin the table at 182 pixels, while the maximum width
        // is Qt's upper limit for widgets and leaves the table free to grow sideways.
        eqTableView->setMinimumSize(740, 182);
        eqTableView->setMaximumSize(16777215, 182);
        grid->addWidget(eqTableView, 1, 0, 1, 2);

        hiPassBox = filterBox(form, tr("High Pass"), "hiPassBox", "horizontalLayout_3", "hiPassFreqBox",
                              "hiPassCharBox", "hiPassOrderBox", hiPassFreqBox, hiPassCharBox, hiPassOrderBox);
        grid->addWidget(hiPassBox, 2, 0);
        loPassBox = filterBox(form, tr("Low Pass"), "loPassBox", "horizontalLayout_4", "loPassFreqBox",
                              "loPassCharBox", "loPassOrderBox", loPassFreqBox, loPassCharBox, loPassOrderBox);
        grid->addWidget(loPassBox, 2, 1);

        auto *side = named(new QVBoxLayout, "verticalLayout_3");
        // The side column spans grid rows 0 to 3, next to the equalizer, its table, the crossover
        // boxes and the delay row. A further row at the bottom would need a larger span here.
        grid->addLayout(side, 0, 3, 4, 1);

        auto *buttons = named(new QHBoxLayout, "horizontalLayout_2");
        const QMargins m = buttons->contentsMargins();
        buttons->setContentsMargins(m.left(), 0, m.right(), m.bottom());
        copyButton = named(new QPushButton(tr("Copy"), form), "copyButton");
        copyButton->setToolTip(tr("Copy data from this channel to clipboard"));
        pasteButton = named(new QPushButton(tr("Paste"), form), "pasteButton");
        pasteButton->setToolTip(tr("Paste clipboard data to this channel"));
        buttons->addWidget(copyButton);
        buttons->addWidget(pasteButton);
        side->addLayout(buttons);

        auto *outputs = named(new QGroupBox(tr("Outputs"), form), "groupBox_4");
        outputs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        auto *outRow = named(new QHBoxLayout(outputs), "horizontalLayout_5");
        outRow->setSpacing(4);
        outRow->setContentsMargins(3, 3, 3, 3);
        // The position in this list is also the output index: the constructor gives meter j the
        // address of output j, so the append order has to stay the output order. Object names
        // count from 1 instead.
        for (int j = 0; j < 6; ++j) {
            auto *meter = new ScaleLevelMeter(outputs);
            meter->setObjectName(QStringLiteral("outLevelMeter%1").arg(j + 1));
            meter->setMinimumSize(j == 0 ? QSize(30, 170) : QSize(15, 120));
            outRow->addWidget(meter);
            outLevelMeters.append(meter);
        }
        side->addWidget(outputs);

        limiterBox = named(new QGroupBox(tr("Limiter"), form), "limiterBox");
        auto *limiterColumn = named(new QVBoxLayout(limiterBox), "verticalLayout");
        limiterColumn->setContentsMargins(6, 6, 6, 6);
        auto *rows = named(new QFormLayout, "formLayout");
        rows->setVerticalSpacing(3);
        impedanceBox = limiterRow(rows, 0, named(new QLabel(tr("Impedance"), limiterBox), "label"), "impedanceBox", 1,
                                  0, tr(" Ohm"), limiterBox);
        ampGainLabel = named(new QLabel(tr("Amp Gain"), limiterBox), "ampGainLabel");
        ampGainBox = limiterRow(rows, 1, ampGainLabel, "ampGainBox", 1, 0.1, tr(" dB"), limiterBox);
        ampPowerLabel = named(new QLabel(tr("Amp Power"), limiterBox), "ampPowerLabel");
        ampPowerBox = limiterRow(rows, 2, ampPowerLabel, "ampPowerBox", 0, 10, tr(" W"), limiterBox);
        peakThresholdBox = limiterRow(rows, 3, named(new QLabel(tr("Peak Threshold"), limiterBox), "peakThresholdLabel"),
                                      "peakThresholdBox", 0, 10, tr(" W"), limiterBox);
        rMSThresholdBox = limiterRow(rows, 4, named(new QLabel(tr("RMS Threshold"), limiterBox), "rMSThresholdLabel"),
                                     "rMSThresholdBox", 0, 10, tr(" W"), limiterBox);
        rMSTimeconstBox = limiterRow(rows, 5, named(new QLabel(tr("RMS Timeconst"), limiterBox), "rMSTimeconstLabel"),
                                     "rMSTimeconstBox", 0, 0, tr(" s"), limiterBox);
        rMSReleaseBox = limiterRow(rows, 6, named(new QLabel(tr("RMS Release"), limiterBox), "rMSReleaseLabel"),
                                   "rMSReleaseBox", -1, 0.1, tr(" dB/s"), limiterBox);
        limiterColumn->addLayout(rows);
        auto *submitRow = named(new QHBoxLayout, "horizontalLayout_6");
        submitLimiterButton = named(new QPushButton(tr("Submit"), limiterBox), "submitLimiterButton");
        submitLimiterButton->setDefault(true);
        cancelLimiterButton = named(new QPushButton(tr("Cancel"), limiterBox), "cancelLimiterButton");
        submitRow->addWidget(submitLimiterButton);
        submitRow->addWidget(cancelLimiterButton);
        limiterColumn->addLayout(submitRow);
        side->addWidget(limiterBox);

        auto *gain = named(new QGroupBox(tr("Output Gain"), form), "groupBox");
        auto *gainGrid = named(new QGridLayout(gain), "gridLayout_4");
        gainGrid->setContentsMargins(6, 3, 3, 6);
        gainScale = named(new QwtScaleWidget(QwtScaleDraw::TopScale, gain), "gainScale");
        gainGrid->addWidget(gainScale, 0, 1);
        gainBox = named(new QDoubleSpinBox(gain), "gainBox");
        gainBox->setDecimals(1);
        gainBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Without keyboard tracking the box reports a typed value only once the entry is finished.
        // Typing -12 would otherwise report -1 on the way and send that gain through the binding.
        gainBox->setKeyboardTracking(false);
        gainBox->setSuffix(tr(" dB"));
        gainGrid->addWidget(gainBox, 2, 0);
        gainSlider = named(new OstGui::FancySlider(Qt::Horizontal, gain), "gainSlider");
        // A slider holds whole numbers only, so the range and steps are in slider units, not dB.
        // The converters set in the constructor translate between these units and the preset's
        // gain; the two have to be changed together.
        gainSlider->setRange(-800, 200);
        gainSlider->setSingleStep(10);
        gainSlider->setPageStep(50);
        gainSlider->setFocusPolicy(Qt::WheelFocus);
        gainGrid->addWidget(gainSlider, 2, 1);
        side->addWidget(gain);

        delayGroup = named(new QGroupBox(tr("Delay"), form), "delayGroup");
        delayGroup->setMinimumWidth(230);
        auto *delayColumn = named(new QVBoxLayout(delayGroup), "verticalLayout_2");
        delayColumn->setContentsMargins(6, 6, 6, 6);
        delayEditor = named(new DelayEditor(delayGroup), "delayEditor");
        cusConDelayDisplay = named(new DelayEditor(delayGroup), "cusConDelayDisplay");
        delayColumn->addWidget(delayEditor);
        delayColumn->addWidget(cusConDelayDisplay);

        auto *switches = named(new QHBoxLayout, "horizontalLayout");
        phaseInvertButton = named(new QPushButton(form), "phaseInvertButton");
        phaseInvertButton->setCheckable(true);
        phaseInvertButton->setToolTip(tr("Phase Invert Output"));
        QIcon phase;
        phase.addFile(QStringLiteral(":/resources/mono/col-2b1803/phaseinvert32.png"), QSize(), QIcon::Normal,
                      QIcon::Off);
        phase.addFile(QStringLiteral(":/resources/mono/col-03151b/phaseinvert32.png"), QSize(), QIcon::Disabled,
                      QIcon::Off);
        phaseInvertButton->setIcon(phase);
        muteButton = named(new QPushButton(form), "muteButton");
        muteButton->setCheckable(true);
        muteButton->setToolTip(tr("Mute Output"));
        muteButton->setProperty("style", tr("mute"));
        // The button is checkable, so the On pictures show while the output is muted and the Off
        // pictures while it is not, each with its own disabled variant.
        QIcon mute;
        mute.addFile(QStringLiteral(":/speaker"), QSize(), QIcon::Normal, QIcon::Off);
        mute.addFile(QStringLiteral(":/speakermute"), QSize(), QIcon::Normal, QIcon::On);
        mute.addFile(QStringLiteral(":/speaker-disabled"), QSize(), QIcon::Disabled, QIcon::Off);
        mute.addFile(QStringLiteral(":/speakermute-disabled"), QSize(), QIcon::Disabled, QIcon::On);
        muteButton->setIcon(mute);
        switches->addWidget(phaseInvertButton);
        switches->addWidget(muteButton);
        // Below the crossover rather than at the foot of the side column: on a laptop's 768 lines that column
        // would otherwise push the delay, polarity and mute below the fold.
        auto *bottom = named(new QHBoxLayout, "horizontalLayout_7");
        bottom->addWidget(delayGroup, 1);
        bottom->addLayout(switches, 1);
        grid->addLayout(bottom, 3, 0, 1, 2);

        // Qt matches slots to children by object name, so this has to come after the widgets exist
        // and have been named.
        QMetaObject::connectSlotsByName(form);
    }
};

// The equalizer model and the three connectors are built from m_preset and m_channel. Members are
// initialised in the order the class declares them, not the order written here, so the class has
// to declare those two first. The body then follows a fixed course: create the widgets, bind them,
// find the filter slots, and load the values last.
TabOutput::TabOutput(Ost::DPreset *preset, Tav::Cus::DeviceWatcher *watcher, PcCusConConnector *cusConConnector,
                     Tav::SyncManagerAmp *syncManager, int index, QWidget *parent)
    : QWidget(parent), m_form(std::make_unique<Form>()), m_syncManager(syncManager),
      m_channel(Ost::TIAddr{"device", "output", index}), m_preset(preset),
      m_eqModel(new PcEqTableModel(m_preset, m_channel, watcher, this)),
      m_connector(new UiPresetConnector(m_preset)), m_hiPassConnector(new UiPresetConnector(m_preset)),
      m_loPassConnector(new UiPresetConnector(m_preset))
{
    // Has to come first, since everything below reaches through the form's pointers.
    m_form->setupUi(this);
    Form &f = *m_form;
    Ost::Device *device = syncManager->device();
    const quint32 features = Tav::deviceHardwareFeatures(device);
    f.phaseInvertButton->setIcon(GlobalStyleParams::instance()->icon(QStringLiteral("phaseinvert32"), 0, QString()));

    for (DelayEditor *editor : {f.delayEditor, f.cusConDelayDisplay}) {
        editor->setUnitsVisible(true, false, false, true);
        editor->setCoarseDecimals(true);
    }
    f.delayEditor->setDerivedUnitsReadOnly(false);
    f.delayEditor->setOddSamplesAllowed((features & 0x100) != 0);
    cusConConnector->connectDelayDisplay(f.cusConDelayDisplay, m_channel);

    m_connector->bind(f.delayEditor, m_channel.child(QStringLiteral("post-fir-delay")));
    m_connector->addRangeCheckedBox(f.delayEditor);
    fitDelayFields(f.delayGroup, {f.delayEditor, f.cusConDelayDisplay}, OstGui::dpiScaled(230));
    m_connector->bind(f.muteButton, m_channel.child(QStringLiteral("mute")));
    m_connector->bind(f.phaseInvertButton, m_channel.child(QStringLiteral("phase-inversion")));

    const Ost::TIAddr gain = m_channel.child(QStringLiteral("gain"));
    const QPair<double, double> range = m_preset->recommendedRange(gain);
    f.gainScale->setAlignment(QwtScaleDraw::TopScale);
    f.gainScale->setScaleDraw(new OstGui::DecibelScaleDraw);
    f.gainScale->setScaleDiv(outputGainScaleDiv(range.first, range.second));
    f.gainScale->setBorderDist(10, 10);
    // Box and slider share one address, so both follow the same gain. Only the slider needs
    // converters, because the box already works in the preset's unit.
    m_connector->bindWithState(f.gainBox, gain, outPresentState);
    m_connector->bindWithState(f.gainSlider, gain, outPresentState);
    m_connector->setValueConverters(f.gainSlider, TabInput::sliderToPreset, TabInput::presetToSlider);
    m_connector->addRangeCheckedBox(f.gainBox);
    m_connector->addRangeCheckedBox(f.gainSlider);
    cusConConnector->connectGainSlider(f.gainSlider, m_channel);

    f.eqGui->setTable(f.eqTableView, m_eqModel);
    styleEqTableView(f.eqTableView);
    f.eqGui->setPreset(m_preset);
    f.eqGui->setCusConWatcher(watcher);

    m_outputMeters = f.outLevelMeters;
    for (int j = 0; j < m_outputMeters.size(); ++j) {
        TabInput::setupMeter(m_outputMeters[j], j);
        // The meter gets an address without being bound to it: its level comes from monitoring
        // data, and the address only gives the state function an item to look at. The path goes
        // through the base preset and uses j rather than this tab's channel, so each meter
        // reflects whether its own output exists there.
        UiPresetConnector::setAddress(m_outputMeters[j],
                                      Ost::TIAddr{"context", "base-preset", "device", "output", j, "gain"});
        m_connector->setElementStateFunction(m_outputMeters[j], outPresentState);
    }

    UiPresetConnector::setAddress(f.limiterBox, m_channel.child(QStringLiteral("impedance")));
    m_connector->setElementStateFunction(f.limiterBox, limiterState);
    // A slash in a path separates nested tags. For channel 2, "rmslimiter/timeconstant" becomes
    // device, output 2, rmslimiter, timeconstant, one child() step per tag.
    const QPair<QDoubleSpinBox *, const char *> limiter[] = {
        {f.impedanceBox, "impedance"},
        {f.ampGainBox, "extgain"},
        {f.ampPowerBox, "maxw"},
        {f.peakThresholdBox, "peaklimiter/powerthreshold"},
        {f.rMSThresholdBox, "rmslimiter/powerthreshold"},
        {f.rMSReleaseBox, "rmslimiter/release-rate"},
        {f.rMSTimeconstBox, "rmslimiter/timeconstant"},
    };
    for (const auto &l : limiter) {
        Ost::TIAddr a = m_channel;
        for (const QString &tag : QString::fromLatin1(l.second).split(QLatin1Char('/')))
            a = a.child(tag);
        // Deferred binding belongs with the Submit and Cancel buttons registered below: the
        // limiter values are meant to be taken over together rather than one by one while they are
        // edited.
        m_connector->bindDeferred(l.first, a);
    }
    // Labels and boxes get the same state function, so that no label stays behind when its box is
    // hidden. The casts are needed because a braced list in a range-based for must have a single
    // element type.
    for (QWidget *w : {static_cast<QWidget *>(f.ampGainLabel), static_cast<QWidget *>(f.ampGainBox),
                       static_cast<QWidget *>(f.ampPowerLabel), static_cast<QWidget *>(f.ampPowerBox)})
        m_connector->setElementStateFunction(w, userAmpState(m_preset));
    for (const auto &l : limiter)
        m_connector->addRangeCheckedBox(l.first);
    m_connector->setApplyRevertButtons(f.submitLimiterButton, f.cancelLimiterButton);

    // Without properties for this item both lists stay empty. They have to be filled before the
    // filter connectors load, or the stored characteristic would have no entry to select.
    if (const Ost::ItemProperties *chr = m_preset->itemProperties(QStringLiteral("characteristic"))) {
        f.loPassCharBox->addItems(chr->valueList());
        f.hiPassCharBox->addItems(chr->valueList());
    }

    connect(m_preset, &Ost::DPreset::valueChanged, this, &TabOutput::handlePresetValueChanged);
    connect(m_preset, &Ost::DPreset::presetChanged, this, &TabOutput::handlePresetChanged);

    const struct
    {
        UiPresetConnector *connector;
        QGroupBox *box;
        QComboBox *chr;
        FrequencyDoubleSpinBox *freq;
        QComboBox *order;
    } sides[] = {{m_hiPassConnector, f.hiPassBox, f.hiPassCharBox, f.hiPassFreqBox, f.hiPassOrderBox},
                 {m_loPassConnector, f.loPassBox, f.loPassCharBox, f.loPassFreqBox, f.loPassOrderBox}};
    // The addresses are relative to each connector's base address, so they are bound once here and
    // stay valid when updateFilterBindings moves a filter to another slot.
    for (const auto &s : sides) {
        s.connector->bind(s.box, Ost::TIAddr{"active"});
        s.connector->bind(s.chr, Ost::TIAddr{"characteristic"});
        s.connector->bind(s.freq, Ost::TIAddr{"frequency"});
        // The order box works with item data because index and order differ, and differ in
        // changing ways: order 4 is at index 3 in a full list but at index 1 when only even orders
        // are offered.
        s.connector->bind(UiPresetConnector::useData(s.order), Ost::TIAddr{"order"});
        s.connector->addRangeCheckedBox(s.freq);
        // A refill may leave the box showing an order the preset does not hold (3 after a change to
        // Linkwitz-Riley); picking the shown entry changes no index, so the pick itself writes it.
        connect(s.order, QOverload<int>::of(&QComboBox::activated), this,
                [this, connector = s.connector, box = s.order](int index) {
                    // The base address is read at the moment of the pick, not captured, because it
                    // changes with the base preset.
                    const Ost::TIAddr base = connector->baseAddress();
                    const Ost::TIAddr order = base.child(QStringLiteral("order"));
                    const QVariant picked = box->itemData(index);
                    // Nothing is written without a filter slot, without a valid entry or when the
                    // preset has no order item. The last test drops picks the preset already
                    // holds. Example: the preset holds 3 and the box shows 2; picking 2 again
                    // passes all the tests, and 2 is written.
                    if (base.isEmpty() || !picked.isValid() || !m_preset->contains(order) ||
                        m_preset->value(order).toInt() == picked.toInt())
                        return;
                    m_preset->setValue(order, picked);
                });
    }

    // Needs the bindings and the characteristic lists from above, since it sets the base addresses
    // and reloads the filter connectors at once.
    updateFilterBindings();

    connect(device, &Ost::Device::receivedMonitoringData, this,
            [this](Ost::Device *d, const Ost::MonitoringData &data, int) { showMonitoringData(d, data); });
    connect(m_connector, &UiPresetConnector::submittedChangesToPreset, syncManager,
            &Tav::SyncManagerAmp::submitLivePreset);

    f.copyButton->setShortcut(QKeySequence::Copy);
    f.pasteButton->setShortcut(QKeySequence::Paste);
    connect(f.copyButton, &QPushButton::clicked, this, &TabOutput::copyToClipboard);
    connect(f.pasteButton, &QPushButton::clicked, this, &TabOutput::pasteFromClipboard);
    // The clipboard can change outside this tab, so the button follows its signal. The signal
    // reports later changes only, hence the direct call for the content already there.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TabOutput::updatePasteButton);
    updatePasteButton();
    // Comes last, when the addresses, converters and state functions are all in place. It covers
    // m_connector only; the filter connectors were loaded by updateFilterBindings.
    m_connector->reload();
}

// Defined here, where Form is complete, because the unique_ptr has to know the type to delete it.
TabOutput::~TabOutput() = default;

// Returns the low-pass slot first and the high-pass slot second, with -1 for one that is absent. A
// slot is the filter's position among the base preset's special filters only, and callers use it
// as the filter index in the live preset. Example: a plain filter, a special one of type 1 and a
// special one of type 0 give {1, 0}, since the plain filter is not counted.
QPair<int, int> TabOutput::filterSlots(const Ost::DPreset &preset, const Ost::TIAddr &output)
{
    QPair<int, int> found{-1, -1};
    const Ost::DPreset *base = Tav::Rux::basePresetOf(preset);
    if (!base || !base->contains(output))
        return found;
    int ordinal = 0;
    for (const Ost::TreeItem *filter : base->item(output)->children(QStringLiteral("filter"))) {
        // The count is tested before child() is called, so only tags that are present are fetched.
        // A filter without the mark, or with a mark other than 1, is skipped before the ordinal
        // advances.
        if (filter->childCount(QStringLiteral("is-special")) == 0 ||
            filter->child(QStringLiteral("is-special"))->value().toInt() != 1)
            continue;
        // A missing type becomes -1 and is handled like an unknown one: it is logged and still
        // takes up a position. If a type occurs twice, the first filter keeps the slot and the
        // second only advances the ordinal.
        const int type = filter->childCount(QStringLiteral("filtertype")) > 0
                             ? filter->child(QStringLiteral("filtertype"))->value().toInt()
                             : -1;
        // A filter of an unknown type is no slot but still counts as special.
        if (type == 0 && found.first < 0)
            found.first = ordinal;
        else if (type == 1 && found.second < 0)
            found.second = ordinal;
        else if (type != 0 && type != 1)
            warnOutOfRange(type, "filtertype");
        ++ordinal;
    }
    return found;
}

// Runs at start-up and whenever the base preset or the whole preset changes. It may be repeated at
// will, because it works out the slots afresh and changes only the base addresses, not the
// bindings.
void TabOutput::updateFilterBindings()
{
    Form &f = *m_form;
    const QPair<int, int> found = filterSlots(*m_preset, m_channel);
    // Mind the order of the pair: the high-pass slot is the second member.
    const int hi = found.second, lo = found.first;
    f.hiPassBox->setEnabled(hi >= 0);
    f.loPassBox->setEnabled(lo >= 0);
    const QString filter = QStringLiteral("filter");
    // An empty base address marks a side without a slot. updateOrderBoxes and the order pick
    // handler both test for it.
    m_hiPassConnector->setBaseAddress(hi >= 0 ? m_channel.child(filter, hi) : Ost::TIAddr());
    m_loPassConnector->setBaseAddress(lo >= 0 ? m_channel.child(filter, lo) : Ost::TIAddr());
    // This call depends on the base addresses just set and has to precede the reloads, so that the
    // order boxes already offer the entry a reload wants to select.
    updateOrderBoxes();
    if (hi < 0) {
        // Without a slot the box shows the end of its range, unchecked: 20 Hz here and 20 kHz for
        // the low pass, values that cut nothing audible. Signals are blocked so that these
        // placeholders are not taken for the user's edits.
        const QSignalBlocker a(f.hiPassBox), b(f.hiPassFreqBox);
        f.hiPassBox->setChecked(false);
        f.hiPassFreqBox->setValue(20);
    } else {
        m_hiPassConnector->reload();
    }
    if (lo < 0) {
        const QSignalBlocker a(f.loPassBox), b(f.loPassFreqBox);
        f.loPassBox->setChecked(false);
        f.loPassFreqBox->setValue(20000);
    } else {
        m_loPassConnector->reload();
    }
}

// Refills each side's order list from two sources: the base preset's filter item gives the highest
// order, the live preset gives the characteristic that narrows the choice.
void TabOutput::updateOrderBoxes()
{
    if (!m_preset->contains(Ost::TIAddr{"context", "base-preset"}))
        return;
    const QPair<Ost::TreeItem *, Ost::TreeItem *> special = Tav::filterItemsUnder(*m_preset, m_channel);
    const struct
    {
        const Ost::TreeItem *item;
        UiPresetConnector *connector;
        QComboBox *box;
    } sides[] = {{special.second, m_hiPassConnector, m_form->hiPassOrderBox},
                 {special.first, m_loPassConnector, m_form->loPassOrderBox}};
    const QString characteristic = QStringLiteral("characteristic");
    for (const auto &s : sides) {
        const Ost::TIAddr base = s.connector->baseAddress();
        // A side lacking its filter item, its slot or its characteristic keeps the list it has.
        if (!s.item || base.isEmpty() || !m_preset->contains(base.child(characteristic)))
            continue;
        const int c = m_preset->value(base.child(characteristic)).toInt();
        // Only 0 to 3 are known characteristics. For any other value the list is emptied rather
        // than filled by a guess, and the loop goes on to the other side.
        if (c < 0 || c > 3) {
            warnOutOfRange(c, "characteristic");
            const QSignalBlocker blocker(s.box);
            s.box->clear();
            continue;
        }
        // Without a max-order the limit is 0, and fillOrderBox then leaves the list empty.
        const int maxOrder = s.item->childCount(QStringLiteral("max-order")) > 0
                                 ? s.item->child(QStringLiteral("max-order"))->value().toInt()
                                 : 0;
        fillOrderBox(s.box, maxOrder, c);
    }
}

// Offers the orders from 1 to maxOrder that the characteristic allows: 3 takes even orders only,
// so a maximum of 8 gives 2, 4, 6 and 8, while 1 stops at 10 even if the maximum is 12.
void TabOutput::fillOrderBox(QComboBox *box, int maxOrder, int characteristic)
{
    // Has to be read before clear() discards it. The order number is kept instead of the index,
    // because the same order can move to another index. Signals stay blocked throughout, so a
    // refill writes nothing to the preset.
    const QVariant current = box->currentData();
    const QSignalBlocker blocker(box);
    box->clear();
    for (int order = 1; order <= maxOrder; ++order) {
        if (characteristic == 3 && order % 2 != 0)
            continue;
        if (characteristic == 1 && order > 10)
            continue;
        box->addItem(QString::number(order), order);
    }
    // If the old order is no longer offered, the box stays on its first entry, which Qt selects
    // when an empty list is filled. Example: 8 shown and a new maximum of 4 leaves the box at 1.
    const int found = current.isValid() ? box->findData(current) : -1;
    if (found >= 0)
        box->setCurrentIndex(found);
}

// A new base preset can move or remove the filter slots, so it needs the full rebinding. For a
// characteristic only the last tag is compared, so a change on another channel refills these lists
// too; the refill keeps the order shown. The emptiness test protects last().
void TabOutput::handlePresetValueChanged(const Ost::TIAddr &address)
{
    if (address == Ost::TIAddr{"context", "base-preset"}) {
        updateFilterBindings();
        m_connector->reload();
    } else if (!address.isEmpty() && address.last().tag == QLatin1String("characteristic")) {
        updateOrderBoxes();
    }
}

void TabOutput::handlePresetChanged()
{
    updateFilterBindings();
    m_connector->reload();
}

// The device's output levels go to the meters unfiltered, so the page shows the neighbouring
// outputs beside its own.
void TabOutput::showMonitoringData(Ost::Device *, const Ost::MonitoringData &data)
{
    TabInput::showLevels(m_outputMeters, data.outputLevels());
}

// The label carries the channel's index as the constructor received it, without adding 1: index 0
// gives "<Channel Out 0>".
void TabOutput::copyToClipboard()
{
    copyChannelToClipboard(*m_preset, m_channel, QStringLiteral("<Channel Out %1>").arg(m_channel.last().index));
}

void TabOutput::updatePasteButton()
{
    m_form->pasteButton->setEnabled(clipboardHoldsChannel());
}

// The paste works on the preset directly instead of through m_connector, so the tab submits the
// live preset itself, and only if the paste reports success.
void TabOutput::pasteFromClipboard()
{
    if (pasteChannelFromClipboard(m_preset, m_channel, this))
        m_syncManager->submitLivePreset();
}

} // namespace KyrCon
