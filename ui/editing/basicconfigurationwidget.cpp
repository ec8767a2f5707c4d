/*
 * Builds and runs the "Speakers" tab: microphone distance and preset metadata for the device, and
 * a measurement, a delay, a category and an EQ per output. Most controls are bound to preset
 * addresses through the connector; handlers here keep the measurement combo boxes, the converted
 * distances and the full component id in step. While m_reloading is set, changes come from loading
 * and are neither written back nor allowed to outdate a FIR. The output pages share one
 * measurement list, so a reset of it is bracketed and each selection is then restored from the
 * preset.
 */
#include "ui/editing/basicconfigurationwidget.h"

#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/presets/devicestringvalidator.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetadaptation.h"
#include "logic/presets/systemidvalidator.h"
#include "ui/editing/abstractpresetmanager.h"
#include "ui/editing/delayeditor.h"
#include "ui/editing/eqeditor.h"
#include "ui/editing/globalideditor.h"
#include "ui/editing/measurementcleanupdialog.h"
#include "ui/editing/measurementinfodisplay.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/lineedit.h"
#include "ui/plots/measurementimport.h"

#include <QCheckBox>
#include <QDebug>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <memory>

using Ost::TIAddr;

namespace {

constexpr double kMetresPerFoot = 0.3048;

// Dynamic property that carries the output number on a page's combo box and buttons;
// senderOutput() reads it back in the slots that the pages share.
const char kOutputNoProperty[] = "OutputNo";

// A preset that lacks the metadata item hides the group; one that has it shows the group in the
// disabled state.
UiPresetConnector::ElementState metaGroupState(const UiPresetConnector::PresetProxy &proxy,
                                               const TIAddr &address)
{
    return proxy.isValidAddress(address) ? UiPresetConnector::Disabled : UiPresetConnector::Hidden;
}

} // namespace

// Speed of sound in dry air at 20 °C by the usual square-root formula: 331.3 m/s at 0 °C times
// about 1.036 gives about 343.2 m/s.
const double BasicConfigurationWidget::speedOfSound = 331.3 * std::sqrt(1.0 + 20.0 / 273.15);

// Addresses of the single values that go along when the tab is copied. AnyIndex covers the outputs
// with one pattern, and the static list is built once, so the returned reference stays valid.
// Measurement ids can be copied as they stand because the target preset belongs to the same
// project and so to the same measurement list.
const QList<TIAddr> &BasicConfigurationWidget::copyValuePatterns()
{
    static const QList<TIAddr> patterns = [] {
        QList<TIAddr> list;
        list << TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "delay"})
             << TIAddr{"device", "auto-pre-delay"}
             << TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "measurement-id"})
             << TIAddr{"device", "measurement-mic-distance"};
        return list;
    }();
    return patterns;
}

// Names the EQ entries of the outputs as items, while copyValuePatterns() names single values;
// copyToPreset() hands over both lists in one call.
const QList<TIAddr> &BasicConfigurationWidget::copyItemPatterns()
{
    static const QList<TIAddr> patterns =
        TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "eq", TIAddr::AnyIndex{}});
    return patterns;
}

BasicConfigurationWidget::BasicConfigurationWidget(AbstractPresetManager *manager, QWidget *parent)
    : AbstractConfigurationWidget(manager, true, true, parent), m_measurements(manager->measurements())
{
    // Without a preset there is no connector; the section builders test for that and return their
    // widgets unbound.
    if (preset()) {
        m_connector = new UiPresetConnector(preset());
        // Addresses given to bind() are relative to the device item, whereas those given to
        // preset() or to a proxy start with "device" themselves.
        m_connector->setBaseAddress(TIAddr{"device"});
    }

    // Created here rather than in buildGeneralSection(), so that the output pages can connect to
    // m_distanceMs and the slots can use the fields whichever section is built first.
    m_distanceM = new CautiousDoubleSpinBox(this);
    m_distanceM->setObjectName(QStringLiteral("distanceMBox"));
    m_distanceM->setSuffix(tr(" m"));
    m_distanceM->setDecimals(2);
    m_distanceM->setSingleStep(0.1);
    m_distanceMs = new CautiousDoubleSpinBox(this);
    m_distanceMs->setObjectName(QStringLiteral("distanceMsBox"));
    m_distanceMs->setSuffix(tr(" ms"));
    m_distanceMs->setDecimals(2);
    m_distanceMs->setSingleStep(0.1);
    m_distanceFt = new CautiousDoubleSpinBox(this);
    m_distanceFt->setObjectName(QStringLiteral("distanceFtBox"));
    m_distanceFt->setSuffix(tr(" ft"));
    m_distanceFt->setDecimals(2);
    m_distanceFt->setSingleStep(0.05);
    for (CautiousDoubleSpinBox *box : {m_distanceM, m_distanceMs, m_distanceFt}) {
        // With keyboard tracking off, a typed distance is reported when the entry is finished, so
        // half-typed numbers are not converted into the other units.
        box->setKeyboardTracking(false);
        // A spin box stops at 99.99 by default, which would cut converted values: 40 m is already
        // about 116.5 ms.
        box->setMaximum(std::numeric_limits<int>::max());
    }

    m_autoDelay = new QPushButton(tr("Automatic Pre-FIR delay"), this);
    m_autoDelay->setObjectName(QStringLiteral("autoPreDelayButton"));
    m_autoDelay->setCheckable(true);
    m_samplingRateLabel = new QLabel(tr("Sampling Rate"), this);
    m_samplingRate = new CautiousComboBox(this);
    m_samplingRate->setObjectName(QStringLiteral("samplingRateCombo"));
    m_fullComponentId = new QLineEdit(this);
    m_fullComponentId->setObjectName(QStringLiteral("fullComponentIdEdit"));
    m_fullComponentId->setEnabled(false);
    m_latency = new DelayEditor(this);
    m_latency->setObjectName(QStringLiteral("latencyEditor"));
    m_productLineIdValidator = new Tav::SystemIdValidator(0, this);
    m_componentIdValidator = new Tav::SystemIdValidator(2, this);
    m_presetIdValidator = new Tav::SystemIdValidator(3, this);
    m_stringValidator = new Tav::DeviceStringValidator(this);

    connect(m_distanceM, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &BasicConfigurationWidget::onMicrophoneDistanceChanged_m);
    connect(m_distanceFt, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &BasicConfigurationWidget::onMicrophoneDistanceChanged_ft);
    connect(m_distanceMs, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &BasicConfigurationWidget::onMicrophoneDistanceChanged_ms);
    if (preset()) {
        connect(preset(), &Ost::DPreset::valueChanged, this, &BasicConfigurationWidget::onPresetValueChanged);
        // The preset's description decides the titles of the EQ groups, so they are set again when
        // the whole preset has changed.
        connect(preset(), &Ost::DPreset::presetChanged, this,
                &BasicConfigurationWidget::afterOutputWidgetsInitialized);
    }
    if (m_measurements)
        connect(m_measurements, &QAbstractItemModel::modelAboutToBeReset, this,
                &BasicConfigurationWidget::onMeasurementsAboutToBeReset);
}

BasicConfigurationWidget::~BasicConfigurationWidget()
{
    // The connector is owned by hand and goes before the bound child widgets, which the base class
    // destructor deletes. Without a preset the pointer is null and the delete does nothing.
    delete m_connector;
}

QString BasicConfigurationWidget::tabTitle() const
{
    return tr("Speakers");
}

QWidget *BasicConfigurationWidget::buildGeneralSection()
{
    auto *group = new QGroupBox(tr("General"), this);
    group->setObjectName(QStringLiteral("generalGroup"));
    auto *grid = new QGridLayout(group);
    grid->addWidget(m_samplingRateLabel, 0, 0);
    grid->addWidget(m_samplingRate, 0, 1, 1, 3);
    auto *distanceLabel = new QLabel(tr("Measurement Dist."), group);
    distanceLabel->setToolTip(tr("Measurement Microphone Distance"));
    // Three fields beside the titles fill the fixed-width tab: a title takes two lines rather than being cut.
    OstGui::wrapAtWords(distanceLabel);
    OstGui::wrapAtWords(m_samplingRateLabel);
    grid->addWidget(distanceLabel, 1, 0);
    grid->addWidget(m_distanceM, 1, 1);
    grid->addWidget(m_distanceFt, 1, 2);
    grid->addWidget(m_distanceMs, 1, 3);
    grid->addWidget(m_autoDelay, 2, 0, 1, 4);

    auto *meta = new QGroupBox(tr("Preset Metadata"), group);
    meta->setObjectName(QStringLiteral("presetMetadataGroup"));
    grid->addWidget(meta, 3, 0, 1, 4);
    auto *form = new QFormLayout(meta);

    auto lineEdit = [&](const char *name, QValidator *validator) {
        auto *edit = new OstGui::LineEdit(meta);
        edit->setObjectName(QLatin1String(name));
        edit->setValidator(validator);
        OstGui::watchValidity(edit);
        return edit;
    };
    auto *productLineId = new GlobalIdEditor(meta);
    productLineId->setObjectName(QStringLiteral("productLineIdEdit"));
    productLineId->setValidator(m_productLineIdValidator);
    OstGui::watchValidity(productLineId);
    OstGui::LineEdit *productLineName = lineEdit("productLineNameEdit", m_stringValidator);
    OstGui::LineEdit *componentId = lineEdit("componentIdEdit", m_componentIdValidator);
    OstGui::LineEdit *componentName = lineEdit("componentNameEdit", m_stringValidator);
    OstGui::LineEdit *presetId = lineEdit("presetIdEdit", m_presetIdValidator);
    OstGui::LineEdit *presetName = lineEdit("presetNameEdit", m_stringValidator);
    auto *lfLimit = new CautiousSpinBox(meta);
    lfLimit->setObjectName(QStringLiteral("lfLimitBox"));
    lfLimit->setSuffix(tr(" Hz"));
    auto *hfLimit = new CautiousSpinBox(meta);
    hfLimit->setObjectName(QStringLiteral("hfLimitBox"));
    hfLimit->setSuffix(tr(" Hz"));
    m_latency->setUnitsVisible(true, false, false, false);
    m_latency->setOddSamplesAllowed(true);
    auto *description = new QPlainTextEdit(meta);
    description->setObjectName(QStringLiteral("descriptionEdit"));

    form->addRow(tr("Product Line ID"), productLineId);
    form->addRow(tr("Product Line Name"), productLineName);
    form->addRow(tr("Component ID (short)"), componentId);
    form->addRow(tr("Component ID (full)"), m_fullComponentId);
    form->addRow(tr("Component Name"), componentName);
    form->addRow(tr("Preset ID"), presetId);
    form->addRow(tr("Preset Name"), presetName);
    form->addRow(tr("LF Limit (nominal)"), lfLimit);
    form->addRow(tr("HF Limit (nominal)"), hfLimit);
    form->addRow(tr("Latency (nominal)"), m_latency);
    form->addRow(tr("Description"), description);

    // Everything below needs the connector, and with it a preset; without one the form is returned
    // as plain, unbound widgets.
    if (!m_connector)
        return group;
    m_connector->bind(productLineId, TIAddr{"speaker-meta", "product-line-id"});
    m_connector->bind(productLineName, TIAddr{"speaker-meta", "product-line-name"});
    m_connector->bind(componentId, TIAddr{"speaker-meta", "speaker-component-id"});
    m_connector->bind(componentName, TIAddr{"speaker-meta", "speaker-component-name"});
    m_connector->bind(presetId, TIAddr{"speaker-meta", "preset-id"});
    m_connector->bind(presetName, TIAddr{"speaker-meta", "preset-display-name"});
    // The band limits are two items with the same tag: the address without a number means the
    // lower one, and index 1 is the upper one.
    m_connector->bind(lfLimit, TIAddr{"speaker-meta", "nominal-band"});
    m_connector->addRangeCheckedBox(lfLimit);
    m_connector->bind(hfLimit, TIAddr{"speaker-meta", "nominal-band", 1});
    m_connector->addRangeCheckedBox(hfLimit);
    m_connector->bind(m_latency, TIAddr{"output", "fir-latency"});
    m_connector->addRangeCheckedBox(m_latency);
    m_connector->bind(description, TIAddr{"speaker-meta", "description"});
    // Of the three distance fields just this one is bound; feet and milliseconds reach the preset
    // by being converted into metres.
    m_connector->bind(m_distanceM, TIAddr{"measurement-mic-distance"});
    m_connector->bind(m_autoDelay, TIAddr{"auto-pre-delay"});
    // The box exchanges its item data with the preset, 48000.0 or 96000.0, and not the text "48
    // kHz" or "96 kHz".
    m_connector->bind(UiPresetConnector::useData(m_samplingRate), TIAddr{"samplerate"});
    m_connector->setElementStateFunction(meta, [](const UiPresetConnector::PresetProxy &proxy) {
        return metaGroupState(proxy, TIAddr{"device", "speaker-meta"});
    });

    updateFullComponentId();
    // The preset's own limits replace the wide range set in the constructor; a preset type without
    // this item keeps the wide range.
    if (const Ost::ItemProperties *distance =
            preset()->itemProperties(QStringLiteral("measurement-mic-distance")))
        m_distanceM->setRange(distance->min(), distance->max());
    return group;
}

// Builds the page of output n. The bound controls load and store through the connector, while the
// measurement combo box stays unbound and is served by selectOutputMeasurement() and
// onMeasurementPicked().
void BasicConfigurationWidget::buildOutputPage(QWidget *page, int n)
{
    auto *grid = new QGridLayout(page);

    auto *combo = new CautiousComboBox(page);
    combo->setObjectName(QStringLiteral("measurementCombo"));
    combo->setProperty(kOutputNoProperty, n);
    if (m_measurements) {
        combo->setModel(m_measurements);
        // The box shows column 1; column 0 of the same list holds the measurement id that the
        // slots read.
        combo->setModelColumn(1);
    }
    auto *cleanUp = new QPushButton(page);
    cleanUp->setObjectName(QStringLiteral("cleanUpButton"));
    cleanUp->setIcon(QIcon(QStringLiteral("://resources/cleanup.png")));
    cleanUp->setToolTip(tr("Remove unused measurements from project"));
    cleanUp->setProperty(kOutputNoProperty, n);
    auto *add = new QPushButton(page);
    add->setObjectName(QStringLiteral("newMeasurementButton"));
    add->setIcon(QIcon(QStringLiteral("://resources/mono/plus32.png")));
    add->setToolTip(tr("Add new measurement from file..."));
    add->setProperty(kOutputNoProperty, n);
    grid->addWidget(combo, 0, 0);
    grid->addWidget(cleanUp, 0, 1);
    grid->addWidget(add, 0, 2);
    grid->setColumnStretch(0, 1);

    auto *info = new MeasurementInfoDisplay(m_measurements, preset(), page);
    // Filling the combo box may already have selected a row, and its signal is not connected yet,
    // so the display is given the starting row by hand.
    info->setMeasurementRow(combo->currentIndex());
    grid->addWidget(info, 1, 0, 1, 3);

    auto *delayForm = new QFormLayout;
    auto *preFirDelay = new DelayEditor(page);
    preFirDelay->setObjectName(QStringLiteral("preFirDelayEditor"));
    preFirDelay->setDerivedUnitsReadOnly(true);
    // In a narrow tab the fields go below their title instead of squeezing it away.
    delayForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
    delayForm->addRow(tr("Pre-FIR Delay"), preFirDelay);
    grid->addLayout(delayForm, 2, 0, 1, 3);

    auto *channelMeta = new QGroupBox(tr("Channel Metadata"), page);
    channelMeta->setObjectName(QStringLiteral("channelMetadataGroup"));
    auto *metaForm = new QFormLayout(channelMeta);
    auto *category = new CautiousComboBox(channelMeta);
    category->setObjectName(QStringLiteral("channelCategoryCombo"));
    const char *categories[] = {"INFRA - Very Low Frequency Band",   "SUB - Subwoofer",
                                "LF - Low Frequency Band",           "LMF - Low-Mid Frequency Band",
                                "MF - Mid Frequency Band",           "MHF - Mid-High Frequency Band",
                                "HF - High Frequency Band",          "FR - Full Range",
                                "SIDE - Side Speakers (functional)", "REAR - Rear Speakers (functional)",
                                "MON - Stage Monitor (functional)"};
    // The item data is the category number stored in the preset, counted from 1: INFRA is 1, SUB
    // is 2 and MON is 11. The order of the texts is therefore part of the stored format, and a new
    // category belongs at the end.
    for (int i = 0; i < int(sizeof categories / sizeof *categories); ++i)
        category->addItem(tr(categories[i]), i + 1);
    metaForm->addRow(tr("Channel Category"), category);
    grid->addWidget(channelMeta, 3, 0, 1, 3);

    auto *eqGroup = new QGroupBox(page);
    eqGroup->setObjectName(QStringLiteral("channelEqGroup"));
    auto *eqLayout = new QVBoxLayout(eqGroup);
    eqLayout->setContentsMargins(0, 0, 0, 0);
    auto *preFir = new QCheckBox(tr("Pre-FIR"), eqGroup);
    preFir->setObjectName(QStringLiteral("preFirCheckBox"));
    auto *eq = new EqEditor(eqGroup);
    eq->setObjectName(QStringLiteral("channelEqEditor"));
    eqLayout->addWidget(preFir);
    eqLayout->addWidget(eq);
    grid->addWidget(eqGroup, 4, 0, 1, 3);

    // These lists are indexed by output number elsewhere, so the pages must be built in ascending
    // order, once each, and each list must get exactly one entry per page.
    m_measurementCombos.append(combo);
    m_newButtons.append(add);
    m_cleanUpButtons.append(cleanUp);
    m_channelEqGroups.append(eqGroup);
    m_channelEqEditors.append(eq);
    m_preFirDelays.append(preFirDelay);
    m_infoDisplays.append(info);

    connect(add, &QPushButton::clicked, this, &BasicConfigurationWidget::importMeasurement);
    connect(cleanUp, &QPushButton::clicked, this, &BasicConfigurationWidget::cleanUpMeasurements);
    // Connected after setModel(), so the jump to the first row while the box is filled is not
    // mistaken for a choice by the user.
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), info,
            &MeasurementInfoDisplay::setMeasurementRow);
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BasicConfigurationWidget::onMeasurementPicked);
    connect(m_distanceMs, QOverload<double>::of(&QDoubleSpinBox::valueChanged), info,
            &MeasurementInfoDisplay::setMeasurementDistance);

    if (!m_connector)
        return;
    // The delay can be edited only while the automatic delay is off and the output's crossover FIR
    // is active. With the automatic delay on, or with an inactive FIR, the editor is disabled.
    m_connector->bindWithState(
        preFirDelay, TIAddr{"output", n, "pre-fir-delay"}, [n](const UiPresetConnector::PresetProxy &proxy) {
            const QVariant automatic = proxy.value(TIAddr{"device", "auto-pre-delay"});
            const QVariant active = proxy.value(TIAddr{"device", "output", n, "crossover-fir", "active"});
            return automatic.toBool() || !active.toBool() ? UiPresetConnector::Disabled
                                                          : UiPresetConnector::Enabled;
        });
    m_connector->addRangeCheckedBox(preFirDelay);
    m_connector->bindWithState(preFir, TIAddr{"output", n, "is-eq-pre-fir"}, showIfValueState);
    m_connector->bind(UiPresetConnector::useData(category),
                      TIAddr{"output", n, "speaker-channel-meta", "speaker-channel-category"});
    m_connector->setElementStateFunction(channelMeta, [n](const UiPresetConnector::PresetProxy &proxy) {
        return metaGroupState(proxy, TIAddr{"device", "output", n, "speaker-channel-meta"});
    });

    auto *model = new DeveloperEqTableModel(eq);
    eq->initialize(preset(), model, tr("EQ"), TIAddr{"device", "output", n}, true);
    // The six shares of the table width add up to 1; a change to one column has to be balanced in
    // another.
    eq->setColumnWidthRatios({0.09, 0.3, 0.22, 0.15, 0.15, 0.09});
    connect(model, &EqTableModel::eqEffectivelyChanged, this, [this, n] { onChannelEqChanged(n); });
}

// A changed EQ outdates the FIR computed for this output, and an algorithm id of 0 marks it for
// recomputation. An imported FIR does not come from the EQ and keeps its id. The write returns
// through onPresetValueChanged(), which then checks whether the overlay can go. During a reload
// the change comes from the preset itself, so nothing is marked.
void BasicConfigurationWidget::onChannelEqChanged(int n)
{
    if (m_reloading || !preset())
        return;
    const TIAddr id{"device", "output", n, "crossover-fir", "algorithm-id"};
    if (preset()->contains(id) && preset()->value(id).toInt() != Tav::importedFirAlgorithmId)
        preset()->setValue(id, 0);
}

void BasicConfigurationWidget::updateOutputPage(int n)
{
    // Selecting the row calls onMeasurementPicked(), which would otherwise write the id just read
    // back into the preset. The guard sets the flag to false rather than to its former value, so
    // this method and reload() must not be called by code that still needs the flag afterwards.
    m_reloading = true;
    auto clear = qScopeGuard([this] { m_reloading = false; });
    selectOutputMeasurement(n);
    updateDelaySampleRates();
}

void BasicConfigurationWidget::reload()
{
    m_reloading = true;
    auto clear = qScopeGuard([this] { m_reloading = false; });
    // The items must be in the list before the connector loads, because the combo box can select a
    // rate only if an item carries it as data.
    updateSamplingRateItems();
    updateOddSamplesAllowed();
    if (m_connector)
        m_connector->reload();
    updateFullComponentId();
}

void BasicConfigurationWidget::afterOutputWidgetsInitialized()
{
    // A missing preset or description counts as exported, so the groups then get the plain title.
    const bool notExported =
        preset() && preset()->description() && preset()->description()->name() == QLatin1String("vt9");
    for (QGroupBox *group : qAsConst(m_channelEqGroups))
        group->setTitle(notExported ? tr("Channel EQ (NOT EXPORTED)") : tr("Channel EQ"));
}

void BasicConfigurationWidget::invalidateFirs()
{
    if (preset())
        invalidateComputedFirs(*preset());
}

int BasicConfigurationWidget::blockReason()
{
    // Without a preset there are no FIRs to compare, and 0 leaves the tab usable.
    return preset() ? firAlgorithmBlockReason(*preset()) : 0;
}

QString BasicConfigurationWidget::copyActionText() const
{
    return tr("Copy Speaker Settings to ...");
}

void BasicConfigurationWidget::copyToPreset(Ost::DPreset &target)
{
    copyPatternsToPreset(target, copyValuePatterns(), copyItemPatterns());
}

// The metre field is the master of the three. It sets the other two, whose signals come straight
// back into the _ft and _ms slots; the flag stops those from converting the rounded numbers into
// metres again. For example, 10 m shows 32.81 ft and 29.14 ms.
void BasicConfigurationWidget::onMicrophoneDistanceChanged_m(double distance_m)
{
    m_distanceUpdating = true;
    auto clear = qScopeGuard([this] { m_distanceUpdating = false; });
    m_distanceFt->setValue(distance_m / kMetresPerFoot);
    m_distanceMs->setValue(distance_m / speedOfSound * 1000.0);
    updateMicrophoneDistanceCheck();
}

void BasicConfigurationWidget::onMicrophoneDistanceChanged_ms(double distance_ms)
{
    // A user's entry goes to the metre field, which then rewrites this one from its own rounded
    // value: 20 ms gives 6.86 m, and the field ends up showing 19.99 ms.
    if (!m_distanceUpdating)
        m_distanceM->setValue(speedOfSound * distance_ms / 1000.0);
}

void BasicConfigurationWidget::onMicrophoneDistanceChanged_ft(double distance_ft)
{
    // Works like the millisecond field: 10 ft is 3.048 m, which the metre field rounds to 3.05 and
    // sends back as 10.01 ft.
    if (!m_distanceUpdating)
        m_distanceM->setValue(distance_ft * kMetresPerFoot);
}

// Compares the distance in milliseconds with the earliest arrival among the selected measurements
// and marks all three fields if it is later than that or more than 2 ms earlier. With an earliest
// arrival of 10 ms, values from 8 to 10 ms pass, while 7.9 and 10.1 are marked.
void BasicConfigurationWidget::updateMicrophoneDistanceCheck()
{
    if (!preset() || !m_measurements)
        return;
    // The number of pages and the number of outputs in the preset can differ; the smaller one
    // keeps both lookups in range.
    const int outputs = qMin(preset()->childCount(TIAddr{"device"}, QStringLiteral("output")),
                             int(m_measurementCombos.size()));
    bool found = false;
    double smallest = 0.0;
    for (int n = 0; n < outputs; ++n) {
        const int row = m_measurementCombos.at(n)->currentIndex();
        // A box without a selection is still being set up. The marks stay as they were, and the
        // check runs again when a row is selected.
        if (row < 0) {
            qDebug() << "umds: No value set, returning. We'll be called again!";
            return;
        }
        const int id = m_measurements->index(row, 0).data().toInt();
        // Id 0 stands for no measurement, the same value selectOutputMeasurement() uses for an
        // output without an id, so there is no arrival time to compare.
        if (id == 0)
            continue;
        const double start = m_measurements->arrivalDelayMs(id);
        // The flag also tells whether smallest has been set, so the first arrival is taken
        // whatever its value, even zero or below.
        if (!found || start < smallest)
            smallest = start;
        found = true;
    }
    const QList<CautiousDoubleSpinBox *> boxes{m_distanceMs, m_distanceM, m_distanceFt};
    // With no measurement selected there is nothing to compare with, and the marks and tips of an
    // earlier check have to go.
    if (!found) {
        for (CautiousDoubleSpinBox *box : boxes) {
            box->setStyleSheet(QString());
            box->setToolTip(QString());
            OstGui::setBoolFlagProperty(box, "isRangeViolated", false);
        }
        return;
    }
    // Reads the converted field, which is why onMicrophoneDistanceChanged_m() sets the
    // milliseconds before it calls this check.
    const double v = m_distanceMs->value();
    const bool greater = v > smallest;
    const bool tooSmall = v < smallest - 2.0;
    QString tip;
    if (greater)
        tip = tr(
            "Are you sure that this value is correct?\nIt is greater than the calculated Impulse Start.\nThe "
            "Measurement Mic Distance distance is needed\nfor latency normalisation in the FIR algorithm.");
    else if (tooSmall)
        tip = tr("Are you sure that this value is correct?\nIt is over 2 ms less than the calculated Impulse "
                 "Start.\nThe Measurement Mic Distance is needed\nfor latency normalisation in the FIR "
                 "algorithm.");
    else
        tip = tr("The Measurement Mic Distance is needed\nfor latency normalisation in the FIR algorithm.");
    for (CautiousDoubleSpinBox *box : boxes) {
        OstGui::setBoolFlagProperty(box, "isRangeViolated", greater || tooSmall);
        box->setToolTip(tip);
    }
}

// Works only inside a slot that was started by a signal; otherwise there is no sender and the
// result is -1. A sender without the property would read as output 0, so each control connected to
// such a slot must carry it.
int BasicConfigurationWidget::senderOutput() const
{
    const QObject *origin = sender();
    return origin ? origin->property(kOutputNoProperty).toInt() : -1;
}

void BasicConfigurationWidget::onMeasurementPicked(int row)
{
    const int n = senderOutput();
    // A page can exist for an output that the preset does not have, and nothing may be written for
    // it.
    if (!preset() || !m_measurements || n < 0 || n >= m_measurementCombos.size() ||
        n >= preset()->childCount(TIAddr{"device"}, QStringLiteral("output")))
        return;
    if (row >= 0) {
        updateMicrophoneDistanceCheck();
        const int id = m_measurements->index(row, 0).data().toInt();
        qDebug() << "measurement picked: row" << row << "(" << id << ")"
                 << "for output" << n;
        // The distance check above also runs during a reload, but an id is written only when the
        // selection did not come from loading.
        if (!m_reloading)
            preset()->setValue(TIAddr{"device", "output", n, "measurement-id"}, id);
        return;
    }
    // No row is selected any more, so the row is taken from the preset again. If its id is not in
    // the list, the first row is selected instead; that calls this slot once more with row 0 and,
    // outside a reload, stores that row's id.
    if (!selectOutputMeasurement(n))
        m_measurementCombos.at(n)->setCurrentIndex(0);
}

// A reset of the shared list makes every combo box jump to its first row and report it: that is a reload, and
// each output's row is taken again from the preset once the combo boxes are done with the reset.
void BasicConfigurationWidget::onMeasurementsAboutToBeReset()
{
    // A second announcement before the first reset is finished would save the flag raised here as
    // the former state, and m_reloading would then stay set.
    if (m_measurementsResetting)
        return;
    m_measurementsResetting = true;
    m_reloadingBeforeReset = m_reloading;
    m_reloading = true;
    // Connected after the combo boxes' own connections, so it runs after them.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(m_measurements, &QAbstractItemModel::modelReset, this, [this, once] {
        // The handler ends its own connection, so it runs once per reset. The shared pointer is
        // needed because the connection exists only after connect() has returned, when the lambda
        // has already been made.
        disconnect(*once);
        afterMeasurementsReset();
    });
}

void BasicConfigurationWidget::afterMeasurementsReset()
{
    // Restores the state from before the reset instead of clearing the flag, since the reset may
    // have happened during a reload.
    auto clear = qScopeGuard([this] {
        m_reloading = m_reloadingBeforeReset;
        m_measurementsResetting = false;
    });
    // The list may load its rows in portions; they are all fetched first, so that a measurement
    // further down can be found and selected.
    while (m_measurements->canFetchMore(QModelIndex()))
        m_measurements->fetchMore(QModelIndex());
    for (int n = 0; n < m_measurementCombos.size(); ++n) {
        // If the preset's id is no longer in the list, the box shows the first row, but the preset
        // keeps its id, because m_reloading is still set and onMeasurementPicked() does not write.
        if (!selectOutputMeasurement(n))
            m_measurementCombos.at(n)->setCurrentIndex(0);
    }
}

// Looks up the row of the output's measurement id, with 0 for an output that has none. An id that
// is not in the list clears the selection and returns false, and the callers then choose a
// fallback row.
bool BasicConfigurationWidget::selectOutputMeasurement(int n)
{
    if (!preset() || !m_measurements || n < 0 || n >= m_measurementCombos.size())
        return false;
    const TIAddr address{"device", "output", n, "measurement-id"};
    const int id = preset()->contains(address) ? preset()->value(address).toInt() : 0;
    const int row = m_measurements->rowOfId(id);
    m_measurementCombos.at(n)->setCurrentIndex(row);
    return row >= 0;
}

void BasicConfigurationWidget::importMeasurement()
{
    const int n = senderOutput();
    if (n < 0 || n >= m_measurementCombos.size())
        return;
    const int row = importMeasurementFile(tr("Import Measurement"), m_measurements, this,
                                          QStringLiteral("measurementPath"));
    // Selecting the new row runs onMeasurementPicked(), which stores the id in the preset; a
    // negative row means that nothing was imported and the selection stays.
    if (row >= 0)
        m_measurementCombos.at(n)->setCurrentIndex(row);
}

void BasicConfigurationWidget::cleanUpMeasurements()
{
    MeasurementCleanUpDialog dialog(presetManager(), this);
    dialog.exec();
}

void BasicConfigurationWidget::onPresetValueChanged(const TIAddr &address)
{
    if (address.isEmpty())
        return;
    const QString &tag = address.last().tag;
    // Also done during a reload, because it just reads the preset and fills a display field; the
    // reactions further down wait, as reload() and updateOutputPage() bring the sample rate and
    // the odd-sample setting up to date themselves.
    if (tag == QLatin1String("speaker-component-id") || tag == QLatin1String("product-line-id"))
        updateFullComponentId();
    if (m_reloading)
        return;
    // A changed algorithm id, for instance the 0 written after an EQ edit, can remove the reason
    // for which the overlay blocks the tab.
    if (tag == QLatin1String("algorithm-id"))
        unblockIfResolved();
    else if (tag == QLatin1String("samplerate"))
        updateDelaySampleRates();
    else if (tag == QLatin1String("required-hw-features"))
        updateOddSamplesAllowed();
}

void BasicConfigurationWidget::updateFullComponentId()
{
    m_fullComponentId->setText(
        presetValueText(preset(), TIAddr{"device", "speaker-meta", "product-line-id"}, QString()) +
        QLatin1Char('.') +
        presetValueText(preset(), TIAddr{"device", "speaker-meta", "speaker-component-id"}, QString()));
}

void BasicConfigurationWidget::updateSamplingRateItems()
{
    // A choice of sampling rate is offered for preset type 4000 only; for other types, or without
    // a preset, the label and the box are hidden and the items stay as they are.
    const bool shown = preset() && preset()->presetTypeId() == 4000;
    m_samplingRateLabel->setVisible(shown);
    m_samplingRate->setVisible(shown);
    if (!shown)
        return;
    // Clearing and refilling moves the current index, and the bound box would report that as a new
    // rate. The signals are held back, and reload() lets the connector load the real value
    // afterwards.
    const QSignalBlocker block(m_samplingRate);
    m_samplingRate->clear();
    m_samplingRate->addItem(tr("48 kHz"), 48000.0);
    m_samplingRate->addItem(tr("96 kHz"), 96000.0);
}

// The editors need the rate to convert between samples and time: 96 samples are 2 ms at 48 kHz but
// 1 ms at 96 kHz. The latency editor in the general section follows the same rate as the delays on
// the pages.
void BasicConfigurationWidget::updateDelaySampleRates()
{
    if (!preset())
        return;
    const double rate = Ost::presetSampleRate(preset());
    for (DelayEditor *editor : qAsConst(m_preFirDelays))
        editor->setSampleRate(rate);
    m_latency->setSampleRate(rate);
}

void BasicConfigurationWidget::updateOddSamplesAllowed()
{
    if (!preset())
        return;
    // Applies to the delays on the output pages; the latency editor is not touched, since
    // buildGeneralSection() allows odd sample counts there whatever the preset's features are.
    const bool allowed = Tav::hasLargeFirFeature(*preset());
    for (DelayEditor *editor : qAsConst(m_preFirDelays))
        editor->setOddSamplesAllowed(allowed);
}
