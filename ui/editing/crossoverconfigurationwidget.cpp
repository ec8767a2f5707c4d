/*
 * Lets the user edit the crossover part of a preset: a general section with type, target level,
 * target latency and a tab per input, plus a page per output. The preset holds the values;
 * m_connector binds widgets to its addresses, and state rules decide, mostly from the crossover
 * type, what is hidden, disabled or enabled. Changes come back through onPresetValueChanged, which
 * refreshes what depends on the changed address, while reload refreshes the whole tab. The general
 * section must be built before reload, and output pages in ascending order, because member lists
 * are indexed by input or output number.
 */
#include "ui/editing/crossoverconfigurationwidget.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "logic/curves/crossovertargetassembly.h"
#include "logic/curves/fullcurveid.h"
#include "logic/curves/signalflowsim.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/outputlayout.h"
#include "ui/editing/abstractpresetmanager.h"
#include "ui/editing/crossovercontrol.h"
#include "ui/editing/crossoverfireditor.h"
#include "ui/editing/eqeditor.h"
#include "ui/editing/kyrdeveloperfiltertablemodel.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/editing/xovertypelistmodel.h"
#include "ui/kit/accordeonwidget.h"
#include "ui/kit/cautiouswidgets.h"

#include <QCheckBox>
#include <QDebug>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

using TabState = UiPresetConnector::ElementState;
using TabProxy = UiPresetConnector::PresetProxy;

// This many pages and controls are created once and then reused for whatever preset is loaded. A
// preset with more than eight inputs shows only the first eight.
constexpr int kXoverInputPages = 8;
constexpr int kXoverControls = 5;
constexpr int kXoverTargetOutputs = 6;

// An invalid or non-numeric value converts to 0. None of the type rules below accepts 0, so the
// widgets they govern are then hidden.
int tabXoverType(const TabProxy &p)
{
    return p.value(Ost::TIAddr{"device", "xover-type"}).toInt();
}

TabState xoverCustomRule(const TabProxy &p)
{
    return tabXoverType(p) == 4 ? TabState::Enabled : TabState::Hidden;
}

TabState xoverSpeakerCompensationRule(const TabProxy &p)
{
    const int t = tabXoverType(p);
    return t == 2 || t == 4 ? TabState::Enabled : TabState::Hidden;
}

// Wider than the rule above by type 1: that type gets the input tabs and the latency label, but
// not the level label.
TabState xoverFirOrCustomRule(const TabProxy &p)
{
    const int t = tabXoverType(p);
    return t == 1 || t == 2 || t == 4 ? TabState::Enabled : TabState::Hidden;
}

// Yields Disabled or Hidden, never Enabled, so this rule alone does not open the filter list for
// input.
TabState xoverIirListRule(const TabProxy &p)
{
    const int t = tabXoverType(p);
    return t == 3 || t == 4 ? TabState::Disabled : TabState::Hidden;
}

// Builds the state rule for a target box from its lock. Locked means Enabled and unlocked means
// Disabled, the same direction as the toggled connection in setupXoverLockButton. withFirWithout
// adds type 1 to types 2 and 4: with type 1 and both locks set, the latency box is Enabled while
// the level box is Hidden.
UiPresetConnector::ElementStateFunction xoverLockedBoxRule(const char *lock, bool withFirWithout)
{
    const Ost::TIAddr lockAddress{"device", lock};
    // The address is captured by value because the rule runs long after this function has
    // returned.
    return [lockAddress, withFirWithout](const TabProxy &p) {
        const int t = tabXoverType(p);
        const bool locked = p.value(lockAddress).toBool();
        if (t == 2 || t == 4 || (withFirWithout && t == 1))
            return locked ? TabState::Enabled : TabState::Disabled;
        return TabState::Hidden;
    };
}

void setupXoverLockButton(QPushButton *lock, QWidget *box)
{
    QIcon icon;
    icon.addFile(QStringLiteral("://resources/mono/unlock32.png"), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QStringLiteral("://resources/mono/lock32.png"), QSize(), QIcon::Normal, QIcon::On);
    lock->setIcon(icon);
    lock->setFixedWidth(24);
    lock->setCheckable(true);
    lock->setChecked(true);
    box->setMaximumWidth(100);
    // Connected after setChecked(true), so that call does not reach the box. A new box is enabled
    // anyway, which agrees with a checked lock.
    QObject::connect(lock, &QPushButton::toggled, box, &QWidget::setEnabled);
}

// A missing item counts as false, so an output without "crossover-fir" is simply not active in
// updateTargetOutputStates.
bool xoverBoolAt(const Ost::DPreset &preset, const Ost::TIAddr &address)
{
    return preset.contains(address) && preset.value(address).toBool();
}

int xoverIntAt(const Ost::DPreset &preset, const Ost::TIAddr &address)
{
    return preset.contains(address) ? preset.value(address).toInt() : 0;
}

} // namespace

// Creates the widgets and connections but places nothing: most widgets have no parent until
// buildGeneralSection puts them into its layouts. The manager must not be null, since the
// initialiser list already calls it, but its signal flow simulation may be.
CrossoverConfigurationWidget::CrossoverConfigurationWidget(AbstractPresetManager *manager, QWidget *parent)
    : AbstractConfigurationWidget(manager, true, true, parent), m_signalFlow(manager->signalFlowSim())
{
    Ost::DPreset *p = preset();
    m_connector = new UiPresetConnector(p);
    m_typeModel = new XoverTypeListModel(this);
    m_typeSelector = new CautiousComboBox;
    m_typeSelector->setObjectName(QStringLiteral("xoverTypeSelector"));
    m_inputTabs = new QTabWidget;
    m_inputTabs->setObjectName(QStringLiteral("inputTabs"));
    m_warning = new QLabel;
    m_warning->setObjectName(QStringLiteral("measurementWarning"));
    m_latencyLabel = new QLabel;
    m_latencyLabel->setObjectName(QStringLiteral("latencyLabel"));
    m_splLabel = new QLabel;
    m_splLabel->setObjectName(QStringLiteral("splLabel"));
    m_splBox = new CautiousDoubleSpinBox;
    m_splBox->setObjectName(QStringLiteral("splBox"));
    m_splLock = new QPushButton;
    m_splLock->setObjectName(QStringLiteral("splLock"));
    m_latencyBox = new CautiousDoubleSpinBox;
    m_latencyBox->setObjectName(QStringLiteral("latencyBox"));
    m_latencyLock = new QPushButton;
    m_latencyLock->setObjectName(QStringLiteral("latencyLock"));
    setupXoverLockButton(m_splLock, m_splBox);
    setupXoverLockButton(m_latencyLock, m_latencyBox);
    m_typeSelector->setModel(m_typeModel);
    // Paths bound later are relative to this base, so {"xover-type"} stands for {"device",
    // "xover-type"}. The state rules read through full addresses instead, so the two forms must
    // not be mixed up.
    m_connector->setBaseAddress(Ost::TIAddr{"device"});

    connect(p, &Ost::DPreset::valueChanged, this, &CrossoverConfigurationWidget::onPresetValueChanged);
    connect(m_inputTabs, &QTabWidget::currentChanged, this, &CrossoverConfigurationWidget::currentInputChanged);
    // An editor shows a nominal latency only while the FIR result of its output is valid:
    // invalidation clears it, completion sets it from the filter's energy centroid. Other curve
    // kinds and input curves are ignored.
    if (m_signalFlow) {
        connect(m_signalFlow, &Tav::SignalFlowSim::resultInvalidated, this, [this](Tav::FullCurveId id) {
            // Editors are appended one by one in buildOutputPage, so a signal can name an output
            // that has no editor yet; the range check drops it.
            if (id.kind == Tav::FullCurveId::Fir && id.direction == Tav::FullCurveId::Output && id.index >= 0 &&
                id.index < m_firEditors.size())
                m_firEditors.at(id.index)->setNominalLatency(std::nullopt);
        });
        connect(m_signalFlow, &Tav::SignalFlowSim::resultCompleted, this, [this](Tav::FullCurveId id) {
            if (id.kind == Tav::FullCurveId::Fir && id.direction == Tav::FullCurveId::Output && id.index >= 0 &&
                id.index < m_firEditors.size())
                m_firEditors.at(id.index)->setNominalLatency(m_signalFlow->firEnergyCentroid(id));
        });
    }

    m_warning->setPixmap(QPixmap(QStringLiteral("://resources/warning_16x14.png")));
    m_warning->setToolTip(tr("For speaker compensation to work,\nplease choose a measurement for each output."));
    m_splBox->setSuffix(QStringLiteral(" dB"));
    m_splBox->setDecimals(1);
    m_splBox->setRange(0, 200);
    m_splBox->setValue(100);
    // Without keyboard tracking valueChanged waits until the entry is finished. Typing 95
    // therefore does not announce 9 first, which would set off work for a value nobody wanted.
    m_splBox->setKeyboardTracking(false);
    m_latencyBox->setSuffix(QStringLiteral(" ms"));
    m_latencyBox->setDecimals(1);
    m_latencyBox->setValue(5);
    m_latencyBox->setKeyboardTracking(false);
}

CrossoverConfigurationWidget::~CrossoverConfigurationWidget() = default;

QString CrossoverConfigurationWidget::tabTitle() const
{
    return tr("Crossover");
}

// The tab index is also the input's index in the preset, because rebuildInputTabs adds the pages
// in input order without gaps. It is -1 while there are no tabs.
int CrossoverConfigurationWidget::currentInput() const
{
    return m_inputTabs->currentIndex();
}

QString CrossoverConfigurationWidget::copyActionText() const
{
    return tr("Copy Crossover to ...");
}

// Places the widgets made in the constructor, binds them, and then creates the reusable input
// pages and controls. The tabs are still empty on return; rebuildInputTabs fills them.
QWidget *CrossoverConfigurationWidget::buildGeneralSection()
{
    Ost::DPreset *p = preset();
    auto *group = new QGroupBox(tr("Crossover Control"));
    group->setObjectName(QStringLiteral("crossoverControlGroup"));
    auto *layout = new QVBoxLayout(group);
    auto *typeRow = new QHBoxLayout;
    m_typeSelector->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    typeRow->addWidget(m_typeSelector);
    typeRow->addWidget(m_warning);
    layout->addLayout(typeRow);
    auto *form = new QFormLayout;
    // The titles name their units and reference levels: in the narrow tab a field goes below its title.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    auto *splRow = new QHBoxLayout;
    splRow->addWidget(m_splBox);
    splRow->addWidget(m_splLock);
    form->addRow(m_splLabel, splRow);
    auto *latencyRow = new QHBoxLayout;
    latencyRow->addWidget(m_latencyBox);
    latencyRow->addWidget(m_latencyLock);
    form->addRow(m_latencyLabel, latencyRow);
    layout->addLayout(form);
    layout->addWidget(m_inputTabs);
    // Bound once placed: a rule that shows a widget without a parent would open it as a window.
    m_connector->bindWithState(m_splLock, Ost::TIAddr{"spl-locked"}, xoverCustomRule);
    m_connector->bindWithState(m_latencyLock, Ost::TIAddr{"delay-locked"}, xoverCustomRule);
    m_connector->bindWithState(m_splBox, Ost::TIAddr{"output", "crossover-fir", "target-spl"},
                               xoverLockedBoxRule("spl-locked", false));
    m_connector->bindWithState(m_latencyBox, Ost::TIAddr{"output", "crossover-fir", "target-delay"},
                               xoverLockedBoxRule("delay-locked", true));
    m_connector->addRangeCheckedBox(m_latencyBox);
    m_connector->bind(m_typeSelector, Ost::TIAddr{"xover-type"});

    // Pages are hidden at first because a child of this widget that sits in no layout would be
    // drawn over the other content once the widget is shown.
    for (int i = 0; i < kXoverInputPages; ++i) {
        auto *page = new QWidget(this);
        page->setObjectName(QStringLiteral("inputPage%1").arg(i));
        page->hide();
        auto *pageLayout = new QVBoxLayout(page);
        auto *inner = new QVBoxLayout;
        auto *target = new TargetFrEqEditor(this);
        target->setPreset(p, Ost::TIAddr{"device", "input", i});
        auto *accordion = new AccordeonWidget(this);
        accordion->addItem(target, tr("Target Responses"), 0);
        pageLayout->addLayout(inner);
        pageLayout->addWidget(accordion);
        m_inputPages.append(page);
        m_inputLayouts.append(inner);
        m_accordions.append(accordion);
        m_targetEditors.append(target);
    }
    // Hidden parent for controls that fit no input of the current preset. A place of -1 in
    // m_controlPlaces marks such a control; any other value is the index of the page that holds
    // it.
    m_unplacedControls = new QWidget(this);
    m_unplacedControls->setObjectName(QStringLiteral("unplacedControls"));
    m_unplacedControls->hide();
    for (int k = 0; k < kXoverControls; ++k) {
        auto *control = new CrossoverControl(p, k, m_unplacedControls);
        m_controls.append(control);
        m_controlPlaces.append(-1);
        const Ost::TIAddr lock{"device", "xover-lock", k, "frequency-locked"};
        m_connector->setElementStateFunction(control, [lock](const TabProxy &proxy) {
            const int t = tabXoverType(proxy);
            // Whether the lock item exists decides here, not its value: a control whose lock is
            // present but false still shows for types 1, 2 and 4.
            const bool present = proxy.value(lock).isValid();
            return (t == 1 || t == 2 || t == 4) && present ? TabState::Disabled : TabState::Hidden;
        });
    }
    m_connector->setElementStateFunction(m_inputTabs, xoverFirOrCustomRule);
    m_connector->setElementStateFunction(m_latencyLabel, xoverFirOrCustomRule);
    m_connector->setElementStateFunction(m_splLabel, xoverSpeakerCompensationRule);
    return group;
}

// Builds the page of output n and appends its widgets to the member lists. List position stands
// for the output number elsewhere, so pages have to be built once each, starting at 0 and in
// ascending order; otherwise latencies and refreshes reach the wrong editor.
void CrossoverConfigurationWidget::buildOutputPage(QWidget *page, int n)
{
    Ost::DPreset *p = preset();
    auto *layout = new QVBoxLayout(page);
    auto *fir = new CrossoverFirEditor(presetManager(), p, n, page);
    layout->addWidget(fir);

    auto *userControllable = new QCheckBox(tr("User Controllable Crossover"), page);
    userControllable->setObjectName(QStringLiteral("userControllableBox"));
    userControllable->setToolTip(tr("If checked, IIR filters for this output\nmay later be modified by the user"));
    // The rule finds the sibling flag from its own address: for output 2 it goes from
    // "iirs-configurable" up to the output and down to that output's "is-special". The box shows
    // only for types 3 and 4, on a special output, and where the preset accepts the address.
    m_connector->bindWithState(userControllable, Ost::TIAddr{"output", n, "iirs-configurable"}, [](const TabProxy &proxy) {
        const int t = tabXoverType(proxy);
        const Ost::TIAddr own = proxy.address();
        const bool special = proxy.value(own.parent().child(QStringLiteral("is-special"))).toBool();
        const bool valid = proxy.isValidAddress(own);
        if ((t == 3 || t == 4) && special)
            return valid ? TabState::Enabled : TabState::Hidden;
        return TabState::Hidden;
    });
    layout->addWidget(userControllable);

    auto *box = new QGroupBox(page);
    box->setObjectName(QStringLiteral("iirBox"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    auto *iir = new EqEditor(box);
    iir->initialize(p, new KyrDeveloperFilterTableModel(this), tr("IIR Filter"), Tav::outputAddress(n), false);
    boxLayout->addWidget(iir);
    m_connector->setElementStateFunction(box, xoverIirListRule);
    layout->addWidget(box);

    auto *phase = new QPushButton(tr("Invert Phase"), page);
    phase->setObjectName(QStringLiteral("invertPhaseButton"));
    phase->setCheckable(true);
    const Ost::TIAddr phaseAddress{"device", "output", n, "phase-inversion"};
    // The binding takes the path relative to the base address, the rule the full one. Only the
    // presence of the item counts, so the button does not depend on the crossover type.
    m_connector->bindWithState(phase, Ost::TIAddr{"output", n, "phase-inversion"}, [phaseAddress](const TabProxy &proxy) {
        return proxy.value(phaseAddress).isValid() ? TabState::Enabled : TabState::Hidden;
    });
    layout->addWidget(phase);

    m_firEditors.append(fir);
    m_iirBoxes.append(box);
    m_iirEditors.append(iir);
    m_userControllable.append(userControllable);
    m_phaseButtons.append(phase);
}

void CrossoverConfigurationWidget::updateOutputPage(int output)
{
    // The base class may name an output whose page has not been built; such a call does nothing.
    if (output >= 0 && output < m_firEditors.size())
        m_firEditors.at(output)->refresh();
}

void CrossoverConfigurationWidget::afterOutputWidgetsInitialized()
{
    // The titles can only be set on IIR boxes that exist, so the variant is applied again now that
    // the output pages are there.
    applyDescriptionVariant();
}

void CrossoverConfigurationWidget::invalidateFirs()
{
    invalidateComputedFirs(*preset());
}

int CrossoverConfigurationWidget::blockReason()
{
    return firAlgorithmBlockReason(*preset());
}

void CrossoverConfigurationWidget::afterOutputTabsUpdated()
{
    for (CrossoverControl *control : qAsConst(m_controls))
        control->updateTitle();
}

void CrossoverConfigurationWidget::copyToPreset(Ost::DPreset &target)
{
    copyPatternsToPreset(target, copyValuePatterns(), copyItemPatterns());
}

// Lists the single values that "Copy Crossover to ..." takes along, with AnyIndex matching each
// output or lock. A value that is not listed, such as "measurement-id", is not covered by the
// copy, so a new crossover setting has to be added here too. The list is built on the first call
// and shared afterwards.
QList<Ost::TIAddr> CrossoverConfigurationWidget::copyValuePatterns()
{
    using A = Ost::TIAddr;
    static const QList<A> patterns = [] {
        const A::AnyIndex any;
        QList<A> p;
        p << A{"device", "xover-type"};
        for (const char *tag : {"active", "low-pass-only"})
            p << A::pattern({"device", "output", any, "crossover-fir", tag});
        // These three carry an index of their own below "crossover-fir", hence the second
        // wildcard; the tags in the neighbouring loops are single values per output.
        for (const char *tag : {"characteristic", "order", "frequency"})
            p << A::pattern({"device", "output", any, "crossover-fir", tag, any});
        for (const char *tag : {"target-delay", "taps", "smoothing-oct-fraction", "equalize-measurement",
                                "target-spl", "ir-windowing", "use-optimizer"})
            p << A::pattern({"device", "output", any, "crossover-fir", tag});
        p << A::pattern({"device", "output", any, "phase-inversion"});
        p << A{"device", "delay-locked"} << A{"device", "spl-locked"};
        for (const char *tag : {"frequency-locked", "order-locked", "characteristic-locked"})
            p << A::pattern({"device", "xover-lock", any, tag});
        return p;
    }();
    return patterns;
}

// Matches whole "filter" items of each output at any index, where copyValuePatterns names single
// values.
QList<Ost::TIAddr> CrossoverConfigurationWidget::copyItemPatterns()
{
    static const QList<Ost::TIAddr> patterns =
        Ost::TIAddr::pattern({"device", "output", Ost::TIAddr::AnyIndex{}, "filter", Ost::TIAddr::AnyIndex{}});
    return patterns;
}

// Tells whether a change at this address alters the drawn target curves. A change to {"device",
// "output", 0, "crossover-fir", "frequency", 1} does, because the last tag is "frequency" whatever
// its index; "target-delay" or "target-spl" does not, which saves a rebuild. The overlap tags
// count anywhere in the preset.
bool CrossoverConfigurationWidget::affectsCrossoverTargets(const Ost::TIAddr &address)
{
    // An empty address has no last element to read.
    if (address.isEmpty())
        return false;
    const QString &last = address.last().tag;
    if (address.containsTag(QStringLiteral("crossover-fir"))) {
        if (last == QLatin1String("low-pass-only") || last == QLatin1String("characteristic") ||
            last == QLatin1String("order") || last == QLatin1String("frequency") ||
            address.containsTag(QStringLiteral("eq")))
            return true;
    }
    return last == QLatin1String("overlap-active") || last == QLatin1String("overlap-ratio");
}

// Brings the tab in line with the whole preset. Controls are rebound before rebuildInputTabs asks
// them for their input type.
void CrossoverConfigurationWidget::reload()
{
    applyDescriptionVariant();
    updateMeasurementWarning();
    fitOutputTabsToCurrentPage();
    updateTargetOutputStates();
    for (CrossoverControl *control : qAsConst(m_controls))
        control->rebind();
    rebuildInputTabs();
    updateTargetResponses();
    updateLatencyAndSplTexts();
    // Comes last so that the state rules act on controls that already sit on their page or in the
    // hidden holder.
    m_connector->reload();
}

// For the "vt9" description the type list is restricted and the IIR titles say that the filters
// are not exported. Both settings are written in either case, so loading another preset afterwards
// restores the normal state. A preset without a description counts as not "vt9".
void CrossoverConfigurationWidget::applyDescriptionVariant()
{
    const Ost::DPreset *p = preset();
    const bool vt9 = p && p->description() && p->description()->name() == QLatin1String("vt9");
    m_typeModel->setAllTypesSelectable(!vt9);
    for (QGroupBox *box : qAsConst(m_iirBoxes))
        box->setTitle(vt9 ? tr("IIR Filter (NOT EXPORTED)") : tr("IIR Filter"));
}

void CrossoverConfigurationWidget::updateMeasurementWarning()
{
    const Ost::DPreset &p = *preset();
    bool missing = false;
    const int outputs = p.childCount(Ost::TIAddr{"device"}, QStringLiteral("output"));
    // An output without the item counts as one without a measurement.
    for (int n = 0; n < outputs && !missing; ++n)
        missing = xoverIntAt(p, Tav::outputAddress(n).child(QStringLiteral("measurement-id"))) == 0;
    // With type 2 and measurement ids 3, 5, 0, 7 the loop stops after the third output and the
    // icon shows. With another type it stays hidden even if measurements are missing.
    m_warning->setVisible(xoverIntAt(p, Ost::TIAddr{"device", "xover-type"}) == 2 && missing);
}

void CrossoverConfigurationWidget::updateLatencyAndSplTexts()
{
    const Ost::DPreset &p = *preset();
    // The lookup can yield null; a default-constructed characteristic then stands in so that the
    // level title can still be formed.
    const Ost::AmplifierCharacteristic *given = Tav::amplifierCharacteristic(p);
    const Ost::AmplifierCharacteristic characteristic = given ? *given : Ost::AmplifierCharacteristic{};
    // Only the texts differ here; the value in the latency box is not shifted by the 2.54 ms. The
    // figure appears in all three strings, which have to stay in step.
    if (p.presetTypeId() == 6500) {
        m_latencyLabel->setText(tr("Target Latency (w/o 2.54 ms system)"));
        m_latencyLabel->setToolTip(tr("Target Latency excluding 2.54 ms system latency from Analog In"));
        m_latencyBox->setToolTip(tr("+ 2.54 ms system latency from Analog In"));
    } else {
        m_latencyLabel->setText(tr("Target Latency"));
        m_latencyLabel->setToolTip(tr("Target Latency (not including system latency)"));
        m_latencyBox->setToolTip(tr("+ system latency"));
    }
    // The sign is turned: a default gain of 15 dB gives "-15.0 dBFS" in the title.
    m_splLabel->setText(tr("Target SPL @ 0 dBu analog/%1 dBFS digital")
                            .arg(QString::number(-characteristic.defaultGainDb(), 'f', 1)));
}

// Redistributes the existing pages and controls over the preset's inputs: take all tabs off,
// detach the controls, place each on a matching page, and park the rest. No page or control is
// created or deleted, so bindings and editors survive a change of input type.
void CrossoverConfigurationWidget::rebuildInputTabs()
{
    const Ost::DPreset &p = *preset();
    const int inputs = std::min(p.childCount(Ost::TIAddr{"device"}, QStringLiteral("input")), kXoverInputPages);
    {
        // removeTab leaves the page alive but can change the current tab, and those passing
        // changes must not go out as currentInputChanged. The block ends before tabs are added, so
        // the new current tab is announced.
        const QSignalBlocker blocker(m_inputTabs);
        while (m_inputTabs->count() > 0)
            m_inputTabs->removeTab(0);
    }
    // Goes by the recorded places, not by the current number of inputs. If the preset went from
    // four inputs to two, controls on pages 2 and 3 are detached as well, which the loop below
    // would not reach.
    for (int k = 0; k < m_controls.size(); ++k) {
        if (m_controlPlaces.at(k) >= 0)
            m_inputLayouts.at(m_controlPlaces.at(k))->removeWidget(m_controls.at(k));
        m_controlPlaces[k] = -1;
    }
    for (int i = 0; i < inputs; ++i) {
        QVBoxLayout *inner = m_inputLayouts.at(i);
        // Deletes only the layout items; a widget taken out this way keeps living under its
        // parent.
        while (QLayoutItem *item = inner->takeAt(0))
            delete item;
        const int type = xoverIntAt(p, Ost::TIAddr{"device", "input", i, "inputtype"});
        // A control is placed by comparing its input type with the types compatible with this
        // input. If control 0 fits inputs 0 and 2, it is first added to page 0, then taken off
        // again, and its place ends as 2.
        const QSet<int> compatible = Tav::compatibleInputTypes(type);
        for (int k = 0; k < m_controls.size(); ++k) {
            CrossoverControl *control = m_controls.at(k);
            if (!compatible.contains(control->inputType()))
                continue;
            // A control that fits several inputs ends up on the last of them.
            if (m_controlPlaces.at(k) >= 0)
                m_inputLayouts.at(m_controlPlaces.at(k))->removeWidget(control);
            inner->addWidget(control);
            m_controlPlaces[k] = i;
        }
        m_inputTabs->addTab(m_inputPages.at(i), Tav::inputTypeCaptions.value(type));
        m_inputPages.at(i)->show();
    }
    // Removing a widget from a layout does not change its parent, so an unplaced control would
    // stay on its former page without a position. Moving it to the hidden holder takes it out of
    // sight.
    for (int k = 0; k < m_controls.size(); ++k) {
        if (m_controlPlaces.at(k) < 0 && m_controls.at(k)->parentWidget() != m_unplacedControls)
            m_controls.at(k)->setParent(m_unplacedControls);
    }
}

// Writes a flag for each editor and output slot, including those beyond the preset's counts, so
// nothing remains from a larger preset. With two inputs, the editors from index 2 on get false
// throughout.
void CrossoverConfigurationWidget::updateTargetOutputStates()
{
    const Ost::DPreset &p = *preset();
    const int inputs = p.childCount(Ost::TIAddr{"device"}, QStringLiteral("input"));
    const int outputs = p.childCount(Ost::TIAddr{"device"}, QStringLiteral("output"));
    for (int i = 0; i < m_targetEditors.size(); ++i) {
        for (int j = 0; j < kXoverTargetOutputs; ++j) {
            bool flag = false;
            if (i < inputs && j < outputs) {
                const Ost::TIAddr output = Tav::outputAddress(j);
                // An output is drawn in an input's editor only if the input types match and its
                // crossover FIR is active. Either one can change alone, so both "active" and
                // "inputtype" lead here.
                flag = Tav::inputTypesCompatible(p, Ost::TIAddr{"device", "input", i}, output) &&
                       xoverBoolAt(p, output.child(QStringLiteral("crossover-fir")).child(QStringLiteral("active")));
            }
            m_targetEditors.at(i)->setOutputActive(flag, j);
        }
    }
}

// Computes one target curve per output and hands the same set to all input editors; which curves
// an editor draws is governed by updateTargetOutputStates.
void CrossoverConfigurationWidget::updateTargetResponses()
{
    Ost::DPreset *p = preset();
    const int outputs = p->childCount(Ost::TIAddr{"device"}, QStringLiteral("output"));
    // A fresh set is filled each time, and m_targets is replaced only when it is complete, so an
    // editor holding the previous set never sees it half built.
    auto set = std::make_shared<QVector<QVector<double>>>();
    set->reserve(outputs);
    for (int n = 0; n < outputs; ++n) {
        try {
            const Ost::ChannelCrossoverTarget target = Tav::makeChannelCrossoverTarget(p, n, {});
            set->append(crossoverTargetMagnitudes({&target}).first());
        } catch (const std::exception &e) {
            // An output the target cannot be built for (no "crossover-fir") draws nothing.
            qWarning().noquote() << "No crossover target for output" << n << ":" << e.what();
            // The placeholder keeps the position in the set equal to the output number. Without
            // it, a failure at output 1 would move the curve of output 2 into its place.
            set->append(QVector<double>(1000, 0.0));
        }
    }
    m_targets = set;
    for (TargetFrEqEditor *editor : qAsConst(m_targetEditors))
        editor->setCrossoverTargets(m_targets);
}

// Chooses the refreshes by the last tag of the changed address. The tests are independent, not a
// chain, so one change can lead to several updates.
void CrossoverConfigurationWidget::onPresetValueChanged(const Ost::TIAddr &address)
{
    if (address.isEmpty())
        return;
    const QString &last = address.last().tag;
    if (affectsCrossoverTargets(address))
        updateTargetResponses();
    // The other tabs may use the tag "active" too, so the address must also lie in
    // "crossover-fir". All editors update their strategy selector, not just the one of the changed
    // output.
    if (last == QLatin1String("active") && address.containsTag(QStringLiteral("crossover-fir"))) {
        updateTargetOutputStates();
        for (CrossoverFirEditor *editor : qAsConst(m_firEditors))
            editor->updateStrategySelector();
    }
    // The block is checked first, since a new algorithm may have removed the reason for it.
    if (last == QLatin1String("algorithm-id")) {
        unblockIfResolved();
        for (CrossoverFirEditor *editor : qAsConst(m_firEditors))
            editor->updateStrategySelector();
    }
    if (last == QLatin1String("measurement-id"))
        updateMeasurementWarning();
    // The input type decides both which controls a page receives and which outputs are compatible
    // with it, so tabs and output flags are redone together.
    if (last == QLatin1String("inputtype")) {
        rebuildInputTabs();
        updateTargetOutputStates();
    }
    // The warning depends on the type as well as on the measurements, and the type rules can show
    // or hide parts of the output page, so its size is fitted again.
    if (last == QLatin1String("xover-type")) {
        updateMeasurementWarning();
        fitOutputTabsToCurrentPage();
    }
    if (last == QLatin1String("required-hw-features")) {
        for (CrossoverFirEditor *editor : qAsConst(m_firEditors))
            editor->updateTapsRange();
    }
}
