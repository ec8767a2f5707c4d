/*
 * Binds the controls of one input channel to the live preset and feeds the meters from the
 * device's monitoring reports. Form builds the widgets; the constructor then ties gain and delay
 * to addresses under the channel, hands the EQs to a table model, gives the custom-control
 * connector its display and slider, and loads the values with a final reload. Meter levels take a
 * separate path, from the report through showLevels, while the preset only decides whether a meter
 * is enabled. Copy and paste work on the whole channel, and a successful paste is followed by a
 * submit of the live preset.
 */
#include "ui/controller/tabinput.h"

#include "ui/controller/channelpastedialog.h"
#include "ui/controller/decibelscaledraw.h"
#include "ui/controller/delayfields.h"
#include "ui/controller/pccusconconnector.h"
#include "ui/controller/pceqgui.h"
#include "ui/controller/pceqtablemodel.h"

#include "core/binary/presettreeutils.h"
#include "core/device/devices/device.h"
#include "core/preset/dpreset.h"
#include "logic/devices/syncmanageramp.h"
#include "logic/presets/devicetexts.h"
#include "ui/editing/delayeditor.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/fancyslider.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"
#include "ui/plots/scalelevelmeter.h"

#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace OstGui {

// The empty text leaves a tick without a number; ticks and backbone are drawn by the base class as
// usual.
QwtText NoLabelScaleDraw::label(double) const
{
    return QwtText();
}

} // namespace OstGui

namespace KyrCon {

namespace {

// Judges an element by its own address: it is enabled as long as the preset holds a valid value
// there. The meters use it to grey out channels that do not exist.
UiPresetConnector::ElementState presentState(const UiPresetConnector::PresetProxy &proxy)
{
    return proxy.value(proxy.address()).isValid() ? UiPresetConnector::Enabled : UiPresetConnector::Disabled;
}

} // namespace

// Widget pointers only; the Qt parents own the widgets. The two meter lists are in channel order,
// and the tab relies on a list position being the channel's index.
struct TabInput::Form
{
    PcEqGui *eqGui = nullptr;
    QTableView *eqTableView = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *pasteButton = nullptr;
    QList<ScaleLevelMeter *> outLevelMeters;
    QwtScaleWidget *gainScale = nullptr;
    OstGui::FancySlider *gainSlider = nullptr;
    QDoubleSpinBox *gainBox = nullptr;
    QList<ScaleLevelMeter *> levelMeters;
    QGroupBox *delayGroup = nullptr;
    DelayEditor *delayEditor = nullptr;
    DelayEditor *cusConDelayDisplay = nullptr;

    // Returns the pointer with its own type, so that a widget can be created, named and stored in
    // one expression.
    template<typename W>
    static W *named(W *w, const char *name)
    {
        w->setObjectName(QLatin1String(name));
        return w;
    }

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("KyrCon__TabInput"));
        form->resize(1024, 768);
        form->setWindowTitle(QStringLiteral("Form"));
        auto *grid = named(new QGridLayout(form), "gridLayout");
        // The EQ column takes the extra width; the side column keeps to what its contents ask for.
        grid->setColumnStretch(0, 1);

        eqGui = named(new PcEqGui(form), "eqGui");
        eqGui->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        eqGui->setMinimumSize(740, 0);
        eqGui->setFrameShape(QFrame::StyledPanel);
        eqGui->setFrameShadow(QFrame::Raised);
        grid->addWidget(eqGui, 0, 0);
        eqTableView = named(new QTableView(form), "eqTableView");
        eqTableView->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        eqTableView->setMinimumSize(740, 182);
        // 16777215 is Qt's largest widget size, so the width stays free while minimum and maximum
        // pin the height to 182.
        eqTableView->setMaximumSize(16777215, 182);
        grid->addWidget(eqTableView, 1, 0);

        auto *side = named(new QGridLayout, "gridLayout_2");
        side->setSizeConstraint(QLayout::SetMinimumSize);
        grid->addLayout(side, 0, 1, 2, 1);

        auto *buttons = named(new QHBoxLayout, "horizontalLayout_2");
        // Only the top margin is dropped; the others keep the values the style gave the layout.
        const QMargins m = buttons->contentsMargins();
        buttons->setContentsMargins(m.left(), 0, m.right(), m.bottom());
        copyButton = named(new QPushButton(tr("Copy"), form), "copyButton");
        copyButton->setToolTip(tr("Copy channel data to clipboard"));
        pasteButton = named(new QPushButton(tr("Paste"), form), "pasteButton");
        pasteButton->setToolTip(tr("Paste clipboard data to this channel"));
        buttons->addWidget(copyButton);
        buttons->addWidget(pasteButton);
        side->addLayout(buttons, 0, 0, 1, 2);

        auto *outputs = named(new QGroupBox(tr("Outputs"), form), "groupBox_4");
        outputs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *outRow = named(new QHBoxLayout(outputs), "horizontalLayout_5");
        outRow->setSpacing(4);
        outRow->setContentsMargins(3, 3, 3, 3);
        for (int j = 0; j < 6; ++j) {
            auto *meter = new ScaleLevelMeter(outputs);
            meter->setObjectName(QStringLiteral("outLevelMeter%1").arg(j + 1));
            // The first meter is wider because it alone carries the numbers of the scale, see
            // setupMeter, which later fixes the widths.
            meter->setMinimumSize(j == 0 ? QSize(28, 200) : QSize(13, 150));
            outRow->addWidget(meter);
            outLevelMeters.append(meter);
        }
        side->addWidget(outputs, 1, 0, 1, 2);

        auto *gain = named(new QGroupBox(tr("Gain"), form), "groupBox");
        auto *gainColumn = named(new QVBoxLayout(gain), "verticalLayout");
        gainColumn->setContentsMargins(3, 3, 3, 3);
        auto *gainRow = named(new QHBoxLayout, "horizontalLayout_3");
        gainRow->setSpacing(0);
        gainScale = named(new QwtScaleWidget(QwtScaleDraw::LeftScale, gain), "gainScale");
        gainSlider = named(new OstGui::FancySlider(Qt::Vertical, gain), "gainSlider");
        // The slider counts in tenths of a dB: -80.0 to 20.0 dB, with steps of 1 dB and pages of 5
        // dB.
        gainSlider->setRange(-800, 200);
        gainSlider->setSingleStep(10);
        gainSlider->setPageStep(50);
        gainSlider->setFocusPolicy(Qt::WheelFocus);
        gainRow->addWidget(gainScale);
        gainRow->addWidget(gainSlider);
        gainColumn->addLayout(gainRow);
        gainBox = named(new QDoubleSpinBox(gain), "gainBox");
        gainBox->setDecimals(1);
        gainBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Without keyboard tracking the value changes only when the entry is finished. Typing -12
        // would otherwise put -1 into the live preset on the way.
        gainBox->setKeyboardTracking(false);
        gainBox->setSuffix(tr(" dB"));
        gainBox->setStyleSheet(QStringLiteral("margin: 0 3px 3px 6px;"));
        gainColumn->addWidget(gainBox);
        side->addWidget(gain, 2, 0);

        auto *inputs = named(new QGroupBox(tr("Inputs"), form), "groupBox_2");
        auto *inRow = named(new QHBoxLayout(inputs), "horizontalLayout");
        inRow->setSpacing(1);
        inRow->setContentsMargins(3, 3, 3, 3);
        for (int i = 0; i < 4; ++i) {
            auto *meter = new ScaleLevelMeter(inputs);
            meter->setObjectName(QStringLiteral("levelMeter%1").arg(i + 1));
            meter->setMinimumSize(10, 150);
            inRow->addWidget(meter);
            levelMeters.append(meter);
        }
        side->addWidget(inputs, 2, 1);

        delayGroup = named(new QGroupBox(tr("Delay"), form), "delayGroup");
        delayGroup->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        auto *delayColumn = named(new QVBoxLayout(delayGroup), "verticalLayout_2");
        delayEditor = named(new DelayEditor(delayGroup), "delayEditor");
        cusConDelayDisplay = named(new DelayEditor(delayGroup), "cusConDelayDisplay");
        delayColumn->addWidget(delayEditor);
        delayColumn->addWidget(cusConDelayDisplay);
        side->addWidget(delayGroup, 3, 0, 1, 2);

        QMetaObject::connectSlotsByName(form);
    }

    // Form is no QObject, so the translation context is named here; it has to stay the tab's own
    // for its texts to be found.
    static QString tr(const char *text) { return QCoreApplication::translate("KyrCon::TabInput", text); }
};

// The sync manager and the custom-control connector are dereferenced here and must not be null.
// The EQ model and the connector use m_preset and m_channel, which are ready in time because the
// header declares them earlier; that order has to stay.
TabInput::TabInput(Tav::Cus::DeviceWatcher *watcher, PcCusConConnector *cusConConnector,
                   Tav::SyncManagerAmp *syncManager, int index, QWidget *parent)
    : QWidget(parent), m_form(std::make_unique<Form>()), m_syncManager(syncManager),
      m_channel(Ost::inputPath(index)), m_preset(syncManager->preset()),
      m_eqModel(new PcEqTableModel(m_preset, m_channel, watcher, this)),
      m_connector(new UiPresetConnector(m_preset))
{
    m_form->setupUi(this);
    Ost::Device *device = syncManager->device();
    const quint32 features = Tav::deviceHardwareFeatures(device);
    // Both delay editors show the same units and decimals; what follows the loop applies to the
    // editable one alone.
    for (DelayEditor *editor : {m_form->delayEditor, m_form->cusConDelayDisplay}) {
        editor->setUnitsVisible(true, false, false, true);
        editor->setCoarseDecimals(true);
    }
    m_form->delayEditor->setDerivedUnitsReadOnly(false);
    // Whether an odd number of samples may be entered depends on the device's hardware feature
    // bits.
    m_form->delayEditor->setOddSamplesAllowed((features & 0x100) != 0);
    cusConConnector->connectDelayDisplay(m_form->cusConDelayDisplay, m_channel);

    m_inputMeters = m_form->levelMeters;
    m_outputMeters = m_form->outLevelMeters;

    m_form->eqGui->setTable(m_form->eqTableView, m_eqModel);
    styleEqTableView(m_form->eqTableView);
    m_form->eqGui->setCusConWatcher(watcher);

    const Ost::TIAddr gain = m_channel.child(QStringLiteral("gain"));
    // The scale follows the preset's recommended range, while the slider's own range was fixed in
    // setupUi.
    const QPair<double, double> range = m_preset->recommendedRange(gain);
    m_form->gainScale->setScaleDraw(new OstGui::DecibelScaleDraw);
    m_form->gainScale->setScaleDiv(makeTickedScaleDiv(range.first, range.second, 10, 1, 0));
    m_form->gainScale->setBorderDist(10, 10);

    m_connector->bind(m_form->gainBox, gain);
    m_connector->bind(m_form->gainSlider, gain);
    // The slider holds whole tenths and the preset holds dB, so the slider needs converters; the
    // box shows dB and does without. Both are bound to the same address.
    m_connector->setValueConverters(m_form->gainSlider, sliderToPreset, presetToSlider);
    m_connector->bind(m_form->delayEditor, m_channel.child(QStringLiteral("delay")));
    m_connector->addRangeCheckedBox(m_form->delayEditor);
    fitDelayFields(m_form->delayGroup, {m_form->delayEditor, m_form->cusConDelayDisplay}, OstGui::dpiScaled(230));
    m_connector->addRangeCheckedBox(m_form->gainBox);
    m_connector->addRangeCheckedBox(m_form->gainSlider);
    cusConConnector->connectGainSlider(m_form->gainSlider, m_channel);

    // The address gives a meter no value to show. It only tells presentState where to look: an
    // input without a gain in the preset has its meter disabled.
    for (int i = 0; i < m_inputMeters.size(); ++i) {
        setupMeter(m_inputMeters[i], i);
        UiPresetConnector::setAddress(m_inputMeters[i], Ost::inputPath(i).child(QStringLiteral("gain")));
        m_connector->setElementStateFunction(m_inputMeters[i], presentState);
    }
    for (int j = 0; j < m_outputMeters.size(); ++j) {
        setupMeter(m_outputMeters[j], j);
        // Outputs are looked up in the base preset kept in the preset's context, not among the
        // live outputs.
        UiPresetConnector::setAddress(m_outputMeters[j],
                                      Ost::TIAddr{"context", "base-preset", "device", "output", j, "gain"});
        m_connector->setElementStateFunction(m_outputMeters[j], presentState);
    }

    connect(device, &Ost::Device::receivedMonitoringData, this,
            [this](Ost::Device *d, const Ost::MonitoringData &data, int) { showMonitoringData(d, data); });
    // A preset that is replaced as a whole needs all bound elements read again.
    connect(m_preset, &Ost::DPreset::presetChanged, m_connector, &UiPresetConnector::reload);

    // The standard key sequences act through the buttons, so a disabled Paste button also switches
    // its shortcut off.
    m_form->copyButton->setShortcut(QKeySequence::Copy);
    m_form->pasteButton->setShortcut(QKeySequence::Paste);
    connect(m_form->copyButton, &QPushButton::clicked, this, &TabInput::copyToClipboard);
    connect(m_form->pasteButton, &QPushButton::clicked, this, &TabInput::pasteFromClipboard);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TabInput::updatePasteButton);
    // The clipboard signals changes only, so its present content is examined once here.
    updatePasteButton();
    // Comes last, when addresses, converters and state functions are in place.
    m_connector->reload();
}

TabInput::~TabInput() = default;

// A slider at -125 gives -12.5 dB.
QVariant TabInput::sliderToPreset(const QVariant &v)
{
    return QVariant(v.toInt() / 10.0);
}

QVariant TabInput::presetToSlider(const QVariant &v)
{
    // Cuts towards zero: -12.37 dB becomes -123.7 and then -123.
    const double tenths = std::trunc(v.toDouble() * 10.0);
    // Converting NaN to int is undefined in C++, so it becomes 0 before the clamp and the cast.
    if (std::isnan(tenths))
        return QVariant(0);
    // Both int limits are exact in a double, so infinities and huge values end at a limit and the
    // cast below stays defined.
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return QVariant(int(std::clamp(tenths, lo, hi)));
}

void TabInput::setupMeter(ScaleLevelMeter *meter, int position)
{
    GlobalStyleParams *style = GlobalStyleParams::instance();
    meter->setRange(-60, 0, 7);
    meter->setColorScheme(style->meterLevelLow(), style->meterLevelMid(), style->meterLevelLimit(), 0.67);
    // Only the first meter of a row has numbers. The others show bare ticks at the same range, so
    // one set of numbers serves the row.
    if (position == 0)
        meter->setScaleDraw(new OstGui::DecibelScaleDraw);
    else
        meter->setScaleDraw(new OstGui::NoLabelScaleDraw);
    meter->setWidth(OstGui::dpiScaled(10));
    meter->setCornerRadius(OstGui::dpiScaled(style->defaultCornerRadius()));
    meter->setLeftSideUnrounded(true);
    // Replaces the minimum widths from setupUi; the first position needs the additional room for
    // its numbers.
    meter->setFixedWidth(OstGui::dpiScaled(position == 0 ? 54 : 23));
}

// Pairs meters and levels by index. Surplus levels are ignored, and a meter beyond the last level
// is emptied so that it does not keep an old reading. A level of 1.0 gives 0 dB, 0.1 gives -20 dB,
// and 0 gives minus infinity.
void TabInput::showLevels(const QList<ScaleLevelMeter *> &meters, const QVector<float> &levels)
{
    for (int i = 0; i < meters.size(); ++i) {
        ScaleLevelMeter *meter = meters[i];
        meter->setLevel(i < levels.size() ? 20.0 * std::log10(double(levels[i])) : meter->emptyLevel());
    }
}

// The tab shows the levels of the whole device, not just those of its own channel.
void TabInput::showMonitoringData(Ost::Device *, const Ost::MonitoringData &data)
{
    showLevels(m_inputMeters, data.inputLevels());
    showLevels(m_outputMeters, data.outputLevels());
}

void TabInput::copyToClipboard()
{
    // The text carries the index from the channel's address, which tells where the copied data
    // came from.
    copyChannelToClipboard(*m_preset, m_channel, QStringLiteral("<Channel In %1>").arg(m_channel.last().index));
}

// Runs at each clipboard change and once at construction, so the button is enabled only for
// content that pasteChannelFromClipboard can be offered.
void TabInput::updatePasteButton()
{
    m_form->pasteButton->setEnabled(clipboardHoldsChannel());
}

void TabInput::pasteFromClipboard()
{
    // The live preset is submitted only when the paste reports success; otherwise nothing is sent.
    if (pasteChannelFromClipboard(m_preset, m_channel, this))
        m_syncManager->submitLivePreset();
}

} // namespace KyrCon
