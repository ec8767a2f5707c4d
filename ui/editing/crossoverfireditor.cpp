/*
 * Builds and runs the form for the FIR filter of one output: off, generated from parameters, or
 * imported as finished taps. The constructor creates the widgets, and setupBindings then ties them
 * to the output's "crossover-fir" subtree through the connector, with state functions that hide or
 * disable a widget by crossover type, active flag and locks. The strategy selector bypasses the
 * connector: updateStrategySelector derives its index from the preset without writing, and
 * onStrategyChanged writes the user's choice back. Both imports write taps to the neighbouring
 * "fir" item after passing the same tap limit, and the channel import first waits for the
 * manager's save callback. refresh brings the whole form in line with the preset, and its steps
 * must keep their order.
 */
#include "ui/editing/crossoverfireditor.h"

#include "core/dsp/firfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetadaptation.h"
#include "ui/editing/abstractpresetmanager.h"
#include "ui/editing/eqeditor.h"
#include "ui/editing/filterordermodel.h"
#include "ui/editing/firchannelimportdialog.h"
#include "ui/editing/textfilefirimportdialog.h"
#include "ui/editing/textfilefirimporter.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/userdialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using FirState = UiPresetConnector::ElementState;
using FirProxy = UiPresetConnector::PresetProxy;

const QString kFirImportPathKey = QStringLiteral("firImportPath");
// Values of /device/xover-type that the state functions tell apart; any other value counts as a
// FIR type without the custom extras.
constexpr int kFirTypeOff = 0, kFirTypeIir = 3, kFirTypeCustom = 4;
// Upper bound for the taps box only. Imports are measured against the device limit itself, in
// acceptsTapCount.
constexpr int kFirLargestTapsBox = 16384;

const Ost::TIAddr &firEditorTypeAddress()
{
    // Built on the first call and kept until exit, so the returned reference stays valid and the
    // frequent state checks do not rebuild the address.
    static const Ost::TIAddr a{"device", "xover-type"};
    return a;
}

int firEditorType(const FirProxy &p)
{
    return p.value(firEditorTypeAddress()).toInt();
}

QStringList firCharacteristicNames()
{
    // The order of the names matters: the characteristic boxes are bound without a value
    // converter, so moving an entry would pair it with another stored number.
    return {CrossoverFirEditor::tr("Critical"), CrossoverFirEditor::tr("Bessel"),
            CrossoverFirEditor::tr("Butterworth"), CrossoverFirEditor::tr("Linkwitz-Riley")};
}

// Whether output n sits at output-map[side] of the first pair naming it there, and that pair's lock is closed.
bool firPairLocked(const FirProxy &p, int n, int side, const QString &lock)
{
    // Both lists run over the same pairs, so entry k of the map list and entry k of the flag list
    // belong to pair k. That is why one index serves both below.
    const QList<QVariant> maps = p.values(
        Ost::TIAddr::pattern({"device", "xover-lock", Ost::TIAddr::AnyIndex{}, "output-map", side}));
    const QList<QVariant> flags =
        p.values(Ost::TIAddr::pattern({"device", "xover-lock", Ost::TIAddr::AnyIndex{}, lock}));
    // The first match decides, even if its lock is open. With map entries 1, 2, 3 and n = 2 the
    // loop stops at k = 1 and returns flag 1; a flag list too short to have that entry counts as
    // open.
    for (int k = 0; k < maps.size(); ++k) {
        if (maps.at(k).toInt() == n)
            return k < flags.size() && flags.at(k).toBool();
    }
    // An output that no pair names on this side has no crossover there, so nothing locks that
    // edge.
    return false;
}

QLabel *firFormLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Hands back the pointer with its own type, so a widget can be created, named and stored in a
// single expression.
template<class Box> Box *firNamed(Box *box, const char *name)
{
    box->setObjectName(QLatin1String(name));
    return box;
}

CautiousDoubleSpinBox *firDoubleBox(QWidget *parent, const char *name, int decimals, double lo, double hi,
                                 double step, const QString &suffix)
{
    auto *box = firNamed(new CautiousDoubleSpinBox(parent), name);
    // Without this, valueChanged would fire on each keystroke, and typing 1200 would pass through
    // intermediate numbers on the way.
    box->setKeyboardTracking(false);
    // Decimals are set before the range and step because QDoubleSpinBox rounds its bounds to the
    // decimals in force.
    box->setDecimals(decimals);
    box->setRange(lo, hi);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    return box;
}

QSpinBox *makeFirLatencyBox(QWidget *parent, const char *name)
{
    auto *box = firNamed(new QSpinBox(parent), name);
    box->setReadOnly(true);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The minimum lies one below the smallest real latency. QSpinBox shows its special text at the
    // minimum, so -1 reads "not computed" while 0 still reads as "0 smp".
    box->setRange(-1, 999999);
    box->setSuffix(QStringLiteral(" smp"));
    box->setSpecialValueText(CrossoverFirEditor::tr("not computed"));
    box->setValue(-1);
    return box;
}

} // namespace

// Builds all the pages first, then the order models, then the bindings, and connects the strategy
// selector last. It does not call refresh: until that runs, the selector stands at Off and the
// taps range is the provisional one set here.
CrossoverFirEditor::CrossoverFirEditor(AbstractPresetManager *manager, Ost::DPreset *preset, int output,
                                       QWidget *parent)
    : QWidget(parent), m_manager(manager), m_preset(preset), m_output(output)
{
    setObjectName(QStringLiteral("CrossoverFirEditor"));
    setWindowTitle(tr("XoverFirEditor"));
    // For output 3 this is /device/output[3]/crossover-fir. The addresses bound in setupBindings
    // are written relative to it, while the state functions use full addresses because they also
    // read device-wide values.
    m_base = Ost::TIAddr{"device", "output", output, "crossover-fir"};
    m_connector = new UiPresetConnector(preset);
    m_connector->setBaseAddress(m_base);

    auto *top = new QVBoxLayout(this);
    top->setObjectName(QStringLiteral("verticalLayout"));
    auto *strategyRow = new QHBoxLayout;
    strategyRow->addWidget(firFormLabel(this, "firLabel", tr("FIR")));
    m_strategy = firNamed(new CautiousComboBox(this), "firStrategySelector");
    // The index of an entry is also the index of its page in the stack, so the pages below must be
    // added in the same order: off, generated, imported.
    m_strategy->addItems({tr("Off"), tr("Generated"), tr("Imported")});
    strategyRow->addWidget(m_strategy);
    strategyRow->addStretch(1);
    top->addLayout(strategyRow);

    m_stack = firNamed(new QStackedWidget(this), "optionsStack");
    m_stack->setFrameShape(QFrame::Panel);
    top->addWidget(m_stack);

    auto *pageOff = firNamed(new QWidget, "pageOff");
    auto *offLayout = new QVBoxLayout(pageOff);
    offLayout->addWidget(firFormLabel(pageOff, "offLabel", tr("FIR inactive for this channel")));
    m_stack->addWidget(pageOff);

    auto *pageGenerated = firNamed(new QWidget, "pageGenerated");
    auto *generatedLayout = new QVBoxLayout(pageGenerated);
    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    // Every title whole ("Source Curve Smoothing Bandwidth" in the Designer's narrow tab): a field without room
    // beside the titles goes below its own.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    generatedLayout->addLayout(form);
    QWidget *g = pageGenerated;

    auto *lowPassOnlyLabel = firFormLabel(g, "lowPassOnlyLabel", tr("Low Cut-Off"));
    lowPassOnlyLabel->setMinimumWidth(180);
    m_lowCutOff = firNamed(new QCheckBox(g), "lowCutOffCheckBox");
    m_lowFrequency = firDoubleBox(g, "lowCutOffFrequencyDoubleSpinBox", 0, 20, 20000, 10, QStringLiteral(" Hz"));
    m_lowCharacteristic = firNamed(new CautiousComboBox(g), "lowCutOffCharacteristicComboBox");
    m_lowCharacteristic->addItems(firCharacteristicNames());
    m_lowOrder = firNamed(new CautiousComboBox(g), "lowCutOffOrderComboBox");
    m_highFrequency = firDoubleBox(g, "highCutOffFrequencyDoubleSpinBox", 0, 50, 25000, 10, QStringLiteral(" Hz"));
    m_highFrequency->setValue(5000);
    m_highCharacteristic = firNamed(new CautiousComboBox(g), "highCutOffCharacteristicComboBox");
    m_highCharacteristic->addItems(firCharacteristicNames());
    m_highOrder = firNamed(new CautiousComboBox(g), "highCutOffOrderComboBox");
    m_allowLatencyLabel = firFormLabel(g, "allowLatencyLabel", QString());
    m_allowLatency = firDoubleBox(g, "allowLatencyDoubleSpinBox", 1, 0, 10, 1, QStringLiteral(" ms"));
    m_equalizeLabel = firFormLabel(g, "equalizeMeasurementLabel", tr("Equalize Measurement"));
    m_equalize = firNamed(new QCheckBox(g), "equalizeMeasurementCheckBox");
    m_equalize->setMinimumHeight(20);
    m_irWindowingLabel = firFormLabel(g, "irWindowingLabel", tr("IR Windowing"));
    m_irWindowing = firNamed(new CautiousComboBox(g), "irWindowingBox");
    // "Manual" must stay the third entry: the manualWindow state function compares the stored
    // value with 2.
    m_irWindowing->addItems({tr("Off"), tr("Automatic"), tr("Manual")});
    m_leftTypeLabel = firFormLabel(g, "irWinLeftTypeLabel", tr("IR Window: Left Type"));
    m_leftType = firNamed(new CautiousComboBox(g), "irWindowLeftType");
    m_leftType->addItems({tr("Tukey"), tr("Planck")});
    m_leftWidthLabel = firFormLabel(g, "irWinLeftWidthLabel", tr("IR Window: Left Width"));
    m_leftParam = firDoubleBox(g, "irWindowLeftParam", 3, 0, 1, 0.01, QString());
    m_rightTypeLabel = firFormLabel(g, "irWinRightTypeLabel", tr("IR Window: Right Type"));
    m_rightType = firNamed(new CautiousComboBox(g), "irWindowRightType");
    m_rightType->addItems({tr("Tukey"), tr("Planck")});
    m_rightWidthLabel = firFormLabel(g, "irWinRightWidthLabel", tr("IR Window: Right Width"));
    m_rightParam = firDoubleBox(g, "irWindowRightParam", 3, 0, 1, 0.01, QString());
    auto *useOptimizerLabel = firFormLabel(g, "useOptimizerLabel", tr("Use Optimizer"));
    useOptimizerLabel->setToolTip(tr("<html><head/><body><p>The optimizer may in some cases improve results, at "
                                     "the cost of increased computation time.</p></body></html>"));
    m_useOptimizer = firNamed(new QCheckBox(g), "useOptimizerCheckBox");
    m_useOptimizer->setMinimumHeight(20);
    m_smoothingLabel = firFormLabel(g, "sourceCurveSmoothingBandwidthLabel", tr("Source Curve Smoothing Bandwidth"));
    m_smoothing = firNamed(new CautiousSpinBox(g), "smoothingBandwidthBox");
    m_smoothing->setKeyboardTracking(false);
    // The number is the denominator of the bandwidth: with prefix and suffix a value of 5 reads "1
    // / 5 octave", so a larger number means less smoothing.
    m_smoothing->setRange(1, 12);
    m_smoothing->setValue(5);
    m_smoothing->setPrefix(QStringLiteral("1 / "));
    m_smoothing->setSuffix(tr(" octave"));
    auto *tapsLabel = firFormLabel(g, "tapsLabel", tr("Taps"));
    m_taps = firNamed(new CautiousSpinBox(g), "tapsBox");
    m_taps->setKeyboardTracking(false);
    // Provisional maximum; updateTapsRange replaces it with one that fits the device of the
    // preset.
    m_taps->setRange(128, 2048);
    m_taps->setSingleStep(128);
    m_targetSplLabel = firFormLabel(g, "targetSPLLabel", tr("Target SPL (@ 0 dBu analog)"));
    m_targetSplLabel->setWhatsThis(tr("<html><head/><body><p>Target SPL at 0 dBu analog input level, or -22,88 "
                                      "dBFS digital input level.</p></body></html>"));
    m_targetSplLabel->setToolTip(tr("Target SPL @ 0 dBu analog in / -22,9 dBFS digital in"));
    m_targetSpl = firDoubleBox(g, "targetSPLBox", 1, 0, 200, 1, QStringLiteral(" dB"));
    m_targetSpl->setValue(100);

    auto *lowFrequencyLabel = firFormLabel(g, "lowCutOffFrequencyLabel", tr("Low Cut-Off Frequency"));
    auto *lowCharacteristicLabel = firFormLabel(g, "lowCutOffCharacteristicLabel", tr("Low Cut-Off Characteristic"));
    auto *lowOrderLabel = firFormLabel(g, "lowCutOffOrderLabel", tr("Low Cut-Off Order"));
    auto *highFrequencyLabel = firFormLabel(g, "highCutOffFrequencyLabel", tr("High Cut-Off Frequency"));
    auto *highCharacteristicLabel =
        firFormLabel(g, "highCutOffCharacteristicLabel", tr("High Cut-Off Characteristic"));
    auto *highOrderLabel = firFormLabel(g, "highCutOffOrderLabel", tr("High Cut-Off Order"));
    // The order here is the order of the form rows and of the tab chain. The loop below picks rows
    // by number, so inserting or moving a row means adjusting its bounds too.
    const QList<QPair<QLabel *, QWidget *>> rows = {
        {lowPassOnlyLabel, m_lowCutOff},
        {lowFrequencyLabel, m_lowFrequency},
        {lowCharacteristicLabel, m_lowCharacteristic},
        {lowOrderLabel, m_lowOrder},
        {highFrequencyLabel, m_highFrequency},
        {highCharacteristicLabel, m_highCharacteristic},
        {highOrderLabel, m_highOrder},
        {m_allowLatencyLabel, m_allowLatency},
        {m_equalizeLabel, m_equalize},
        {m_irWindowingLabel, m_irWindowing},
        {m_leftTypeLabel, m_leftType},
        {m_leftWidthLabel, m_leftParam},
        {m_rightTypeLabel, m_rightType},
        {m_rightWidthLabel, m_rightParam},
        {useOptimizerLabel, m_useOptimizer},
        {m_smoothingLabel, m_smoothing},
        {tapsLabel, m_taps},
        {m_targetSplLabel, m_targetSpl},
    };
    QWidget *previous = nullptr;
    for (int r = 0; r < rows.size(); ++r) {
        form->addRow(rows.at(r).first, rows.at(r).second);
        // Rows 0 to 8 and 15 to 17 get a label buddy and a place in the explicit tab chain. Rows 9
        // to 14, from IR Windowing to Use Optimizer, get neither, so the chain is linked from
        // Equalize Measurement straight to the smoothing box.
        if (r <= 8 || r >= 15) {
            rows.at(r).first->setBuddy(rows.at(r).second);
            if (previous)
                QWidget::setTabOrder(previous, rows.at(r).second);
            previous = rows.at(r).second;
        }
    }

    m_eqEditor = firNamed(new EqEditor(g), "eqEditor");
    m_eqEditor->setMinimumHeight(200);
    m_eqEditor->setMaximumHeight(350);
    generatedLayout->addWidget(m_eqEditor);
    auto *latencyRow = new QHBoxLayout;
    latencyRow->addWidget(firFormLabel(g, "latencyLabel", tr("Nominal latency introduced")));
    m_latency = makeFirLatencyBox(g, "latencyBox");
    latencyRow->addWidget(m_latency);
    generatedLayout->addLayout(latencyRow);
    m_stack->addWidget(pageGenerated);

    auto *pageImported = firNamed(new QWidget, "pageImported");
    auto *importedLayout = new QVBoxLayout(pageImported);
    importedLayout->addStretch(1);
    m_importedInfo = firFormLabel(pageImported, "importedInfoLabel", tr("Using FIR of unknown origin with xxx Taps."));
    importedLayout->addWidget(m_importedInfo);
    auto *latencyRow2 = new QHBoxLayout;
    latencyRow2->addWidget(firFormLabel(pageImported, "latencyLabel2", tr("Nominal latency introduced")));
    m_latency2 = makeFirLatencyBox(pageImported, "latencyBox2");
    latencyRow2->addWidget(m_latency2);
    importedLayout->addLayout(latencyRow2);
    m_importFile = firNamed(new QPushButton(tr("Select File for Importing..."), pageImported), "importFileButton");
    m_importChannel =
        firNamed(new QPushButton(tr("Import from Channel / Preset..."), pageImported), "importChannelButton");
    importedLayout->addWidget(m_importFile);
    importedLayout->addWidget(m_importChannel);
    importedLayout->addStretch(1);
    m_stack->addWidget(pageImported);

    // The first texts are those of the 6500 family.
    m_allowLatencyLabel->setText(tr("Target Latency (w/o 2.54 ms system)"));
    m_allowLatencyLabel->setToolTip(tr("Target Latency (excluding 2.54 ms system latency from Analog In)"));
    m_allowLatency->setToolTip(tr("+ 2.54 ms system latency"));

    // The orders on offer depend on the characteristic of the same edge, so each box has its own
    // model watching index 0 or 1. The models go in before setupBindings, since a combo box
    // without entries cannot show a stored index.
    m_lowOrder->setModel(new FilterOrderModel(preset, {m_base.child(QStringLiteral("characteristic"), 0)}, this));
    m_highOrder->setModel(new FilterOrderModel(preset, {m_base.child(QStringLiteral("characteristic"), 1)}, this));
    m_eqEditor->initialize(preset, new DeveloperEqTableModel(this), tr("Target Response EQ (Output only)"), m_base,
                           false);
    // One share of the width for each of the six columns; they add up to 1.
    m_eqEditor->setColumnWidthRatios({0.09, 0.3, 0.22, 0.15, 0.15, 0.09});
    setupBindings();

    // Connected only now because adding the first items to a combo box already moves its index
    // from -1 to 0. An earlier connection would run onStrategyChanged for that and write "active"
    // as false into the preset.
    connect(m_strategy, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CrossoverFirEditor::onStrategyChanged);
    connect(m_importFile, &QPushButton::clicked, this, &CrossoverFirEditor::importFromFile);
    connect(m_importChannel, &QPushButton::clicked, this, &CrossoverFirEditor::importFromChannel);
}

CrossoverFirEditor::~CrossoverFirEditor() = default;

// Defines the state functions first and then attaches them, together with addresses and
// converters, to the widgets. The lambdas capture addresses, output number and lock names by
// value, because they are called long after this method and its locals are gone. Hidden takes
// precedence over Disabled wherever a function can return both.
void CrossoverFirEditor::setupBindings()
{
    const int n = m_output;
    const Ost::TIAddr activeAddress = m_base.child(QStringLiteral("active"));
    const Ost::TIAddr lowPassOnly = m_base.child(QStringLiteral("low-pass-only"));
    const Ost::TIAddr windowing = m_base.child(QStringLiteral("ir-windowing"));
    const Ost::TIAddr equalize = m_base.child(QStringLiteral("equalize-measurement"));
    auto active = [activeAddress](const FirProxy &p) { return p.value(activeAddress).toBool(); };

    // Governs the editor as a whole: with the crossover off or of the IIR type there is no FIR to
    // set up, so everything disappears.
    const auto firCrossover = [](const FirProxy &p) {
        const int t = firEditorType(p);
        return t == kFirTypeOff || t == kFirTypeIir ? FirState::Hidden : FirState::Enabled;
    };
    // Leaves the active flag out on purpose of its use: the strategy selector is what switches an
    // inactive FIR on, so it must stay usable while the FIR is off.
    const auto customOnly = [](const FirProxy &p) { return firEditorType(p) == kFirTypeCustom ? FirState::Enabled : FirState::Hidden; };
    const auto custom = [active](const FirProxy &p) {
        const bool a = active(p);
        if (firEditorType(p) != kFirTypeCustom)
            return FirState::Hidden;
        return a ? FirState::Enabled : FirState::Disabled;
    };
    // Like custom, but a closed lock at device level also disables the field. The outer call fixes
    // the lock name: for "delay-locked" the flag read is /device/delay-locked.
    const auto customLocked = [active](const QString &lockTag) {
        const Ost::TIAddr lock{"device", lockTag};
        return [active, lock](const FirProxy &p) {
            const bool a = active(p);
            const bool locked = p.value(lock).toBool();
            if (firEditorType(p) != kFirTypeCustom)
                return FirState::Hidden;
            return !a || locked ? FirState::Disabled : FirState::Enabled;
        };
    };
    // The window fields stay visible for the custom type in each windowing mode, but can be edited
    // only in mode 2, "Manual", with the FIR active.
    const auto manualWindow = [active, windowing](const FirProxy &p) {
        const bool a = active(p);
        const int w = p.value(windowing).toInt();
        if (firEditorType(p) != kFirTypeCustom)
            return FirState::Hidden;
        return a && w == 2 ? FirState::Enabled : FirState::Disabled;
    };
    // The bandwidth has a meaning only while the measurement is equalized, so it hides with that
    // option and not by crossover type.
    const auto smoothing = [active, equalize](const FirProxy &p) {
        const bool a = active(p);
        if (!p.value(equalize).toBool())
            return FirState::Hidden;
        return a ? FirState::Enabled : FirState::Disabled;
    };
    // This switch adds or removes the whole lower edge, so a single closed lock among frequency,
    // order and characteristic is enough to disable it.
    const auto lowSwitch = [active, n](const FirProxy &p) {
        const bool a = active(p);
        bool locked = false;
        // The call stands to the left of the "or", so each of the three locks is read even after
        // one has been found closed.
        for (const char *lock : {"frequency-locked", "order-locked", "characteristic-locked"})
            locked = firPairLocked(p, n, 1, QLatin1String(lock)) || locked;
        return !a || locked ? FirState::Disabled : FirState::Enabled;
    };
    // The lower edge of output n belongs to the pair in which n is the upper-band output, hence
    // side 1. It is also out of use while the filter is low-pass only, whatever the locks say.
    const auto lowerEdge = [active, lowPassOnly, n](const char *lock) {
        const QString tag = QLatin1String(lock);
        return [active, lowPassOnly, n, tag](const FirProxy &p) {
            const bool a = active(p);
            const bool locked = firPairLocked(p, n, 1, tag);
            const bool lowPass = p.value(lowPassOnly).toBool();
            return a && !locked && !lowPass ? FirState::Enabled : FirState::Disabled;
        };
    };
    // The upper edge belongs to the pair in which n is the lower-band output, hence side 0. The
    // low-pass-only flag plays no part, since a low-pass still has this edge.
    const auto upperEdge = [active, n](const char *lock) {
        const QString tag = QLatin1String(lock);
        return [active, n, tag](const FirProxy &p) {
            const bool a = active(p);
            const bool locked = firPairLocked(p, n, 0, tag);
            return !a || locked ? FirState::Disabled : FirState::Enabled;
        };
    };
    // The box says "low cut-off on" while the preset stores "low-pass only", its opposite.
    // Negation is its own inverse, so the same function serves both directions.
    const auto invert = [](const QVariant &v) { return QVariant(!v.toBool()); };
    // Orders count from 1 and box rows from 0: row 3 is stored as order 4, and order 4 selects row
    // 3 again. The two converters must stay exact inverses, or a value would shift by loading and
    // storing it.
    const auto orderToPreset = [](const QVariant &index) { return QVariant(index.toInt() + 1); };
    const auto orderToBox = [](const QVariant &order) { return QVariant(order.toInt() - 1); };
    UiPresetConnector *c = m_connector;

    // The state is set on the editor widget itself, and hiding a parent widget hides its children
    // too, so the functions below need not repeat the check for the off and IIR types.
    c->setElementStateFunction(this, firCrossover);
    c->setElementStateFunction(m_strategy, customOnly);
    c->bindWithState(m_lowCutOff, Ost::TIAddr{"low-pass-only"}, lowSwitch);
    c->setValueConverters(m_lowCutOff, invert, invert);
    c->bindWithState(m_lowFrequency, Ost::TIAddr{"frequency", 0}, lowerEdge("frequency-locked"));
    c->addRangeCheckedBox(m_lowFrequency);
    c->bindWithState(m_highFrequency, Ost::TIAddr{"frequency", 1}, upperEdge("frequency-locked"));
    c->addRangeCheckedBox(m_highFrequency);
    c->bindWithState(m_lowCharacteristic, Ost::TIAddr{"characteristic", 0}, lowerEdge("characteristic-locked"));
    c->bindWithState(m_highCharacteristic, Ost::TIAddr{"characteristic", 1}, upperEdge("characteristic-locked"));
    c->bindWithState(m_lowOrder, Ost::TIAddr{"order", 0}, lowerEdge("order-locked"));
    c->setValueConverters(m_lowOrder, orderToPreset, orderToBox);
    c->bindWithState(m_highOrder, Ost::TIAddr{"order", 1}, upperEdge("order-locked"));
    c->setValueConverters(m_highOrder, orderToPreset, orderToBox);
    c->bindWithState(m_allowLatency, Ost::TIAddr{"target-delay"}, customLocked(QStringLiteral("delay-locked")));
    c->addRangeCheckedBox(m_allowLatency);
    c->bindWithState(m_targetSpl, Ost::TIAddr{"target-spl"}, customLocked(QStringLiteral("spl-locked")));
    c->addRangeCheckedBox(m_targetSpl);
    // Labels carry no value, so they get a state function only. This one ignores the locks, so the
    // caption stays readable while its locked field is disabled.
    c->setElementStateFunction(m_targetSplLabel, custom);
    c->setElementStateFunction(m_allowLatencyLabel, custom);
    c->bindWithState(m_equalize, Ost::TIAddr{"equalize-measurement"}, custom);
    c->bindWithState(m_irWindowing, Ost::TIAddr{"ir-windowing"}, custom);
    c->setElementStateFunction(m_equalizeLabel, custom);
    c->setElementStateFunction(m_irWindowingLabel, custom);
    c->bind(m_useOptimizer, Ost::TIAddr{"use-optimizer"});
    c->bindWithState(m_leftParam, Ost::TIAddr{"window-parameter", 0}, manualWindow);
    c->bindWithState(m_rightParam, Ost::TIAddr{"window-parameter", 1}, manualWindow);
    c->bindWithState(m_leftType, Ost::TIAddr{"window-type", 0}, manualWindow);
    c->bindWithState(m_rightType, Ost::TIAddr{"window-type", 1}, manualWindow);
    for (QWidget *label : {m_leftTypeLabel, m_rightTypeLabel, m_leftWidthLabel, m_rightWidthLabel})
        c->setElementStateFunction(label, manualWindow);
    c->bindWithState(m_smoothing, Ost::TIAddr{"smoothing-oct-fraction"}, smoothing);
    c->addRangeCheckedBox(m_smoothing);
    c->setElementStateFunction(m_smoothingLabel, smoothing);
    c->bind(m_taps, Ost::TIAddr{"taps"});
}

// The taps range must be set before the reload: a spin box holds its value within its range, so
// 4096 stored taps could not show under a maximum of 2048.
void CrossoverFirEditor::refresh()
{
    updateStrategySelector();
    updateLatencyTexts();
    updateTapsRange();
    m_connector->reload();
    updateImportedFirInfo();
}

// A preset without these entries counts as inactive with algorithm 0 and so shows Off.
void CrossoverFirEditor::updateStrategySelector()
{
    const Ost::TIAddr activeAddress = m_base.child(QStringLiteral("active"));
    const Ost::TIAddr idAddress = m_base.child(QStringLiteral("algorithm-id"));
    const bool active = m_preset->contains(activeAddress) && m_preset->value(activeAddress).toBool();
    const int id = m_preset->contains(idAddress) ? m_preset->value(idAddress).toInt() : 0;
    // The active flag outranks the algorithm: an inactive FIR shows Off even when its id is that
    // of an imported one. Any other id of an active FIR shows as Generated.
    const int index = !active ? 0 : id == Tav::importedFirAlgorithmId ? 2 : 1;
    {
        // Only the display may change here. Unblocked, the new index would run onStrategyChanged,
        // and an active FIR with a non-zero id other than the imported one would have that id
        // overwritten with 0.
        const QSignalBlocker blocker(m_strategy);
        m_strategy->setCurrentIndex(index);
    }
    // The blocked signal cannot switch the page, so it is done by hand.
    m_stack->setCurrentIndex(index);
}

// Stores the user's choice as a pair of values, the active flag and the algorithm id, which
// updateStrategySelector maps back to the same index. No taps are touched.
void CrossoverFirEditor::onStrategyChanged(int index)
{
    const Ost::TIAddr activeAddress = m_base.child(QStringLiteral("active"));
    const Ost::TIAddr idAddress = m_base.child(QStringLiteral("algorithm-id"));
    if (index == 0) {
        // The algorithm id is left as it was; while the flag is false it has no influence on the
        // index shown.
        m_preset->setValue(activeAddress, false);
    } else if (index == 1) {
        m_preset->setValue(activeAddress, true);
        m_preset->setValue(idAddress, 0);
    } else if (index == 2) {
        m_preset->setValue(activeAddress, true);
        m_preset->setValue(idAddress, Tav::importedFirAlgorithmId);
        updateImportedFirInfo();
    }
    // Takes the index from the selector and not from the argument, so page and selector agree even
    // if the writes above led to the selector being moved.
    m_stack->setCurrentIndex(m_strategy->currentIndex());
}

void CrossoverFirEditor::updateLatencyTexts()
{
    if (m_preset->presetTypeId() == 6500) {
        m_allowLatencyLabel->setToolTip(tr("Target Latency (excluding 2.54 ms system latency from Analog In)"));
        m_allowLatencyLabel->setText(tr("Target Latency (w/o 2.54 ms system)"));
        m_allowLatency->setToolTip(tr("+ 2.54 ms system latency"));
    } else {
        m_allowLatencyLabel->setToolTip(tr("Target Latency (not including system latency)"));
        m_allowLatencyLabel->setText(tr("Target Latency"));
        m_allowLatency->setToolTip(tr("+ system latency"));
    }
    // Without a characteristic in the context the unknown one holds.
    const Ost::AmplifierCharacteristic *given = Tav::amplifierCharacteristic(*m_preset);
    const Ost::AmplifierCharacteristic characteristic = given ? *given : Ost::AmplifierCharacteristic{};
    // The input level is the negated default gain with one decimal: a gain of 22.88 dB gives
    // "-22.9". QString::number writes a decimal point in each locale.
    m_targetSplLabel->setToolTip(tr("Target SPL @ 0 dBu analog in / %1 dBFS digital in")
                                     .arg(QString::number(-characteristic.defaultGainDb(), 'f', 1)));
}

void CrossoverFirEditor::updateTapsRange()
{
    // A device limit of 2048 gives 128 to 2048; a limit of 20000 would be cut to 16384.
    m_taps->setRange(128, std::min(Tav::maxFirTaps(*m_preset), kFirLargestTapsBox));
}

// The generated and the imported page each have their own box, so both are set and the number is
// right whichever page is showing.
void CrossoverFirEditor::setNominalLatency(std::optional<int> samples)
{
    const int v = samples ? *samples : -1;
    m_latency->setValue(v);
    m_latency2->setValue(v);
}

Ost::TIAddr CrossoverFirEditor::firAddress() const
{
    // The taps lie beside the settings, not below them: for output 3 at /device/output[3]/fir.
    return m_base.parent().child(QStringLiteral("fir"));
}

void CrossoverFirEditor::updateImportedFirInfo()
{
    const Ost::TIAddr a = firAddress();
    // A missing item, or a value that does not convert to a float vector, counts as 0 taps.
    const int taps = m_preset->contains(a) ? m_preset->value(a).value<QVector<float>>().size() : 0;
    m_importedInfo->setText(tr("Using FIR with %1 taps.").arg(taps));
}

bool CrossoverFirEditor::acceptsTapCount(int taps)
{
    const int most = Tav::maxFirTaps(*m_preset);
    // The limit itself is still accepted: with a limit of 2048, 2048 taps pass and 2049 do not.
    if (taps <= most)
        return true;
    OstGui::userDialogs().messageBox(QMessageBox::Critical, this, tr("FIR Import Error"),
                                     tr("The FIR has %1 taps; this device takes at most %2.").arg(taps).arg(most),
                                     QMessageBox::Ok);
    return false;
}

// Reads, lets the user choose in the dialog, checks and only then writes. Each early return leaves
// both the preset and the remembered path as they were.
void CrossoverFirEditor::importFromFile()
{
    QSettings settings;
    // Starts at the file of the last successful import, or in the documents folder if there has
    // been none.
    const QString start =
        settings.value(kFirImportPathKey, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).toString();
    const QString path = OstGui::userDialogs().openFileName(this, tr("Import FIR Coefficients..."), start,
                                                            tr("Text files (*.txt *.csv)"));
    if (path.isEmpty())
        return;
    // The importer works on the frequency grid of this preset's own sample rate, the rate at which
    // the taps will run.
    Tav::TextFileFirImporter importer(path, Ost::FrequencyGrid::forSampleRate(Ost::presetSampleRate(m_preset)));
    if (!importer.isFileRead()) {
        // The detailed reason goes to the log, while the user gets a short message with the bare
        // file name.
        qWarning().noquote() << "Importing FIR failed:" << importer.errorString();
        OstGui::userDialogs().messageBox(QMessageBox::Critical, this, tr("FIR Import Error"),
                                         tr("The file %1 could not be read.").arg(QFileInfo(path).fileName()),
                                         QMessageBox::Ok);
        return;
    }
    TextFileFirImportDialog dialog(&importer, this);
    if (OstGui::userDialogs().exec(&dialog) != QDialog::Accepted)
        return;
    // The dialog offers OK only for a usable result; an empty tap list plays as a pass-through.
    const Ost::FirFilter *fir = importer.firFilter();
    // Two taps are the least that can shape a frequency response; a single one is no more than a
    // gain.
    if (!importer.hasResult() || !fir || fir->taps().size() < 2)
        return;
    if (!acceptsTapCount(int(fir->taps().size())))
        return;
    // Writes the taps only. The active flag and algorithm id were set when the Imported strategy
    // was chosen.
    Ost::writeFirTapsToItem(fir, m_preset->item(firAddress()));
    updateImportedFirInfo();
    OstGui::storeSetting(kFirImportPathKey, QFileInfo(path).absoluteFilePath());
}

// Starts the channel import and returns; finishChannelImport does the rest once the manager
// reports the working preset saved.
void CrossoverFirEditor::importFromChannel()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the wait cursor and pending repaints appear before the save. User input is held back,
    // so a second click on the button cannot start another import from within this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The rest may run after the editor or its preset are gone: then only the cursor is restored.
    QPointer<CrossoverFirEditor> self(this);
    QPointer<Ost::DPreset> preset(m_preset);
    m_manager->afterWorkingPresetSaved([self, preset] {
        // Override cursors form a stack, so each set needs one restore, also when the editor is
        // gone. Doing it first also keeps the wait cursor off the dialog.
        QApplication::restoreOverrideCursor();
        if (self && preset)
            self->finishChannelImport();
    });
}

// Copies the taps of the chosen channel into this output. As with the file import, nothing is
// written until the last check has passed.
void CrossoverFirEditor::finishChannelImport()
{
    FirChannelImportDialog dialog(m_manager->presetList(), this);
    if (OstGui::userDialogs().exec(&dialog) != QDialog::Accepted)
        return;
    const Ost::DPreset *source = dialog.selectedPreset();
    const Ost::TIAddr address = dialog.selectedFirAddress();
    // The address must be known to exist before item is called on it below.
    if (!source || address.isEmpty() || !source->contains(address))
        return;
    qDebug().noquote() << "Importing FIR from channel" << address.toString();
    // Kept as the original QVariant and stored as such, so the taps go over unchanged; the
    // conversion to a vector serves only to count them.
    const QVariant value = source->item(address)->value();
    if (!acceptsTapCount(value.value<QVector<float>>().size()))
        return;
    // Taps made for another sample rate would play frequency-scaled here.
    const double made = Ost::presetSampleRate(source);
    const double runs = Ost::presetSampleRate(m_preset);
    // Taps fix frequencies relative to the sample rate: made for 96000 Hz and run at 48000 Hz, a
    // corner meant for 1000 Hz lands at 500 Hz. Asked only when the rates differ, with No as the
    // default, and any answer but Yes cancels the copy.
    if (made != runs &&
        OstGui::userDialogs().messageBox(
            QMessageBox::Question, this, dialog.windowTitle(),
            tr("The FIR was made for %1 Hz; this preset runs at %2 Hz. Copy it anyway?").arg(made).arg(runs),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    m_preset->item(firAddress())->setValue(value);
    updateImportedFirInfo();
}
