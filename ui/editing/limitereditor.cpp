/*
 * Edits one output's load, gain, power and limiter settings directly in the preset. The output's
 * editor owns four group editors, two peak and two RMS, each with a threshold field that turns
 * watts into volts and dBu. Construction only lays out the widgets and connects them;
 * bindLimiters() then gives the groups their addresses and calls refresh(), which loads the
 * fields. User edits go to the preset through the change handlers or a connector, and changes made
 * elsewhere return through the preset's valueChanged signal. The flag m_updating separates the two
 * directions, so that showing a value does not store it again.
 */
#include "ui/editing/limitereditor.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/outputlayout.h"
#include "ui/editing/eqeditor.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/guihelpers.h"

#include <QCheckBox>
#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <cmath>

using Ost::TIAddr;
using State = UiPresetConnector::ElementState;
using Proxy = UiPresetConnector::PresetProxy;

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
// 0 dBu.
constexpr double kDbuReferenceVolts = 0.77459667;
// These are both stored "limiter-type" values and positions in the type selector, so they have to
// match the order in which LimiterEditor adds its entries.
constexpr int kCustomType = 2;
constexpr int kOffType = 3;
// Fractions of the table width, one per column; they add up to 1.
const QList<double> kSidechainColumnRatios{0.09, 0.3, 0.22, 0.15, 0.15, 0.09};

// A read-only box stays enabled and still takes values from code; only typing and stepping by the
// user are cut off, and the arrows vanish to show it.
void makeReadOnly(QDoubleSpinBox *box, bool readOnly)
{
    box->setReadOnly(readOnly);
    box->setButtonSymbols(readOnly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
}

QLabel *inactiveLabelFor(QWidget *parent)
{
    auto *label = new QLabel(QObject::tr("inactive"), parent);
    label->setObjectName(QStringLiteral("inactiveLabel"));
    QFont font = label->font();
    font.setPointSize(14);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Shows a level; a level that is not finite (no "maxv") shows as the box's minimum.
void showLevel(QDoubleSpinBox *box, double level)
{
    box->setValue(std::isfinite(level) ? level : box->minimum());
}

} // namespace

// --- threshold ---

LimiterThresholdComponent::LimiterThresholdComponent(QWidget *parent) : AbstractPresetValueEditor(parent)
{
    setObjectName(QStringLiteral("LimiterThresholdComponent"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    // The watt box is the one source of truth here. The volt and dBu boxes are derived from it in
    // updateDisplay() and are read-only for that reason.
    m_wattBox = new CautiousDoubleSpinBox(this);
    m_wattBox->setObjectName(QStringLiteral("wattBox"));
    m_wattBox->setDecimals(0);
    m_wattBox->setSuffix(tr(" W"));
    // Until the connector sets the recommended range.
    m_wattBox->setRange(0.0, 999999.0);
    m_voltBox = new CautiousDoubleSpinBox(this);
    m_voltBox->setObjectName(QStringLiteral("voltBox"));
    m_voltBox->setDecimals(1);
    m_voltBox->setMaximum(9999.0);
    makeReadOnly(m_voltBox, true);
    m_dbuBox = new CautiousDoubleSpinBox(this);
    m_dbuBox->setObjectName(QStringLiteral("dbuBox"));
    m_dbuBox->setDecimals(1);
    m_dbuBox->setRange(-99.0, 99.0);
    m_dbuBox->setSuffix(tr(" dBu"));
    makeReadOnly(m_dbuBox, true);
    layout->addWidget(m_wattBox);
    layout->addWidget(m_voltBox);
    layout->addWidget(m_dbuBox);
    connect(m_wattBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &LimiterThresholdComponent::onWattBoxChanged);
    // Comes last because it calls updateDisplay(), which touches all three boxes; it also gives
    // the volt box its first suffix.
    setPeak(false);
}

LimiterThresholdComponent::~LimiterThresholdComponent() = default;

void LimiterThresholdComponent::setValue(const QVariant &value)
{
    // A changed value runs through onWattBoxChanged() just like a user edit and emits
    // valueChanged. The box has no decimals, so 12.4 is held, and returned by value(), as 12.
    m_wattBox->setValue(value.toDouble());
}

void LimiterThresholdComponent::setRange(double min, double max)
{
    m_wattBox->setRange(min, max);
}

double LimiterThresholdComponent::value() const
{
    return m_wattBox->value();
}

void LimiterThresholdComponent::onWattBoxChanged(double watts)
{
    // Volts, dBu and the violation mark are brought up to date before the signal goes out, so a
    // listener finds the component consistent.
    updateDisplay();
    checkMaxPower();
    Q_EMIT valueChanged(watts);
}

void LimiterThresholdComponent::setImpedance(double impedance)
{
    // The threshold is kept in watts, so a new load moves the displayed voltage and level but
    // neither changes the watts nor emits valueChanged.
    m_impedance = impedance;
    updateDisplay();
}

void LimiterThresholdComponent::setMaxPower(double maxPower)
{
    // The watts are compared again but not reduced: a threshold above the new maximum keeps its
    // value and is only marked.
    m_maxPower = maxPower;
    checkMaxPower();
}

void LimiterThresholdComponent::setPeak(bool peak)
{
    m_peak = peak;
    m_voltBox->setSuffix(peak ? tr(" V (Peak)") : tr(" V (RMS)"));
    updateDisplay();
}

void LimiterThresholdComponent::updateDisplay()
{
    // Power times resistance is the square of the RMS voltage. For 200 W into 8 Ohm the product is
    // 1600, giving 40 V RMS, 56.6 V in peak mode and 20 * log10(40 / 0.7746) = 34.3 dBu.
    const double product = m_wattBox->value() * m_impedance;
    // No power (or no load): no voltage, and the level at the dBu box's floor rather than -inf or NaN.
    if (!(product > 0.0)) {
        m_voltBox->setValue(0.0);
        m_dbuBox->setValue(m_dbuBox->minimum());
        return;
    }
    const double volts = std::sqrt(product);
    m_voltBox->setValue(m_peak ? volts * kSqrt2 : volts);
    // The level uses the RMS voltage in peak mode too; the factor of the square root of 2 goes
    // into the volt box alone.
    m_dbuBox->setValue(20.0 * std::log10(volts / kDbuReferenceVolts));
}

void LimiterThresholdComponent::checkMaxPower()
{
    // Reaching the maximum is allowed: with a maximum of 500 W, 500 passes and 501 is marked.
    // Writing the test as a negated "<=" also marks the value when the maximum is NaN, where a
    // plain ">" would not.
    const bool exceeds = !(m_wattBox->value() <= m_maxPower);
    m_wattBox->setToolTip(exceeds ? tr("value exceeds maximum power") : QString());
    OstGui::setBoolFlagProperty(m_wattBox, "isRangeViolated", exceeds);
}

// --- group editors ---

LimiterGroupEditorBase::LimiterGroupEditorBase(QWidget *parent) : QGroupBox(parent)
{
    // The check mark in the group's title is the limiter's on/off switch; both subclasses bind the
    // group box itself to "active".
    setFlat(true);
    setCheckable(true);
    // The label, the threshold and the EQ are created here without a place in any layout; each
    // subclass arranges them in its own constructor.
    m_inactiveLabel = inactiveLabelFor(this);
    m_threshold = new LimiterThresholdComponent(this);
    m_threshold->setObjectName(QStringLiteral("thresholdBox"));
    m_eqEditor = new EqEditor(this);
    m_eqEditor->setObjectName(QStringLiteral("eqEditor"));
}

LimiterGroupEditorBase::~LimiterGroupEditorBase()
{
    // The connector is created without a parent, so it is deleted by hand. This body runs before
    // QWidget's destructor deletes the child widgets, so those bound to the connector still exist
    // at this point.
    delete m_connector;
}

void LimiterGroupEditorBase::setPreset(Ost::DPreset *preset)
{
    // Has to happen before setAddress(), which binds nothing while the preset is null. Each call
    // creates another table model owned by this group, so one call per editor is enough.
    m_preset = preset;
    auto *model = new DeveloperEqTableModel(this);
    m_eqEditor->initialize(preset, model, tr("Sidechain EQ"), m_address, false);
    m_eqEditor->setColumnWidthRatios(kSidechainColumnRatios);
}

void LimiterGroupEditorBase::setAddress(const TIAddr &limiter)
{
    m_address = limiter;
    // A limiter the preset does not hold leaves the group without a connector. Dropping the old
    // one keeps the widgets from editing the address they were bound to before.
    if (!m_preset || !m_preset->contains(limiter)) {
        delete m_connector;
        m_connector = nullptr;
        return;
    }
    m_eqEditor->setBaseAddress(limiter);
    // The previous connector goes before the new one is bound, so the widgets are not tied to two
    // addresses at once. Calling this again with the same address simply rebinds the group.
    delete m_connector;
    m_connector = new UiPresetConnector(m_preset);
    m_connector->setBaseAddress(limiter);
    // Must be set before the reload below, because presetTypeState() and attackState() read it
    // when the connector asks for element states.
    m_presetTypeId = m_preset->presetTypeId();
    bindWidgets(m_connector);
    m_connector->reload();
}

void LimiterGroupEditorBase::setImpedance(double impedance)
{
    m_threshold->setImpedance(impedance);
}

void LimiterGroupEditorBase::setMaxPower(double maxPower)
{
    m_threshold->setMaxPower(maxPower);
}

int LimiterGroupEditorBase::limiterType(const Proxy &proxy) const
{
    // The type belongs to the output, not to the limiter, so the output's index is taken out of
    // the limiter's own address. A preset without a type counts as type 0, "Simple".
    const int output = m_address.indexOf(QStringLiteral("output"));
    const QVariant type = proxy.value(TIAddr{"device", "output", output, "limiter-type"});
    return type.isValid() ? type.toInt() : 0;
}

State LimiterGroupEditorBase::groupState(const Proxy &proxy) const
{
    const int t = limiterType(proxy);
    // The index of the last address part is the band, 0 or 1. "Off" hides both bands and "Simple"
    // hides band 1. With "2 Band" both get the Disabled state, and with "Custom" both are Enabled.
    const int b = m_address.last().index;
    if (t == kOffType || (t == 0 && b > 0))
        return UiPresetConnector::Hidden;
    return t == kCustomType ? UiPresetConnector::Enabled : UiPresetConnector::Disabled;
}

State LimiterGroupEditorBase::sidechainState(const Proxy &proxy) const
{
    // A missing "active" reads as false here and hides the EQ, whereas mainAreaState() treats a
    // missing "active" as switched on.
    const bool active = proxy.value(m_address.child(QStringLiteral("active"))).toBool();
    const int t = limiterType(proxy);
    // Asks for the custom type, while bandFilterState() asks for any other, so the sidechain EQ
    // and the band cutoff fields are never enabled together.
    return active && t == kCustomType ? UiPresetConnector::Enabled : UiPresetConnector::Hidden;
}

State LimiterGroupEditorBase::mainAreaState(const Proxy &proxy) const
{
    // inactiveLabelState() tests the same condition with the opposite outcome, so exactly one of
    // the fields and the "inactive" label is hidden. Change both together. A limiter without an
    // "active" value shows its fields.
    const QVariant active = proxy.value(m_address.child(QStringLiteral("active")));
    return active.isValid() && !active.toBool() ? UiPresetConnector::Hidden : UiPresetConnector::Enabled;
}

State LimiterGroupEditorBase::inactiveLabelState(const Proxy &proxy) const
{
    const QVariant active = proxy.value(m_address.child(QStringLiteral("active")));
    return active.isValid() && !active.toBool() ? UiPresetConnector::Disabled : UiPresetConnector::Hidden;
}

State LimiterGroupEditorBase::bandFilterState(const Proxy &proxy) const
{
    // This is the "active" of the limiter's EQ, not that of the limiter itself.
    const bool active = proxy.value(m_address + TIAddr{"eq", "active"}).toBool();
    const int t = limiterType(proxy);
    return active && t != kCustomType ? UiPresetConnector::Enabled : UiPresetConnector::Hidden;
}

State LimiterGroupEditorBase::presetTypeState(const Proxy &proxy) const
{
    // Preset type 6500 overrides the ordinary rule: the field is hidden there even if the preset
    // has a value for it.
    const State present = showIfValueState(proxy);
    return m_presetTypeId == 6500 ? UiPresetConnector::Hidden : present;
}

State LimiterGroupEditorBase::attackState(const Proxy &proxy) const
{
    // The proxy's address is that of the element being asked about, so the flag is looked up next
    // to the attack rate, under the same parent. Hiding takes precedence over the flag, which
    // merely turns Enabled into Disabled.
    const TIAddr own = proxy.address();
    const bool present = proxy.value(own).isValid();
    const bool special = proxy.value(own.parent().child(QStringLiteral("is-special"))).toBool();
    if (m_presetTypeId == 6500 || !present)
        return UiPresetConnector::Hidden;
    return special ? UiPresetConnector::Disabled : UiPresetConnector::Enabled;
}

PeakLimiterEditor::PeakLimiterEditor(QWidget *parent) : LimiterGroupEditorBase(parent)
{
    setObjectName(QStringLiteral("PeakLimiterEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_inactiveLabel);
    m_mainEditor = new QWidget(this);
    m_mainEditor->setObjectName(QStringLiteral("mainEditor"));
    auto *form = new QFormLayout(m_mainEditor);
    // Labels are returned so that rows which can disappear on their own keep theirs in a member:
    // hiding a field alone would leave its label behind in the form.
    auto row = [&](const QString &text, QWidget *field) {
        auto *label = new QLabel(text, m_mainEditor);
        label->setBuddy(field);
        form->addRow(label, field);
        return label;
    };
    auto box = [&](const char *name, int decimals, const QString &suffix) {
        auto *b = new CautiousDoubleSpinBox(m_mainEditor);
        b->setObjectName(QLatin1String(name));
        // A negative count keeps Qt's default of two decimals.
        if (decimals >= 0)
            b->setDecimals(decimals);
        b->setSuffix(suffix);
        return b;
    };
    // Moved below the main editor so that the threshold disappears together with the other fields
    // when the limiter is inactive.
    m_threshold->setParent(m_mainEditor);
    row(tr("Threshold"), m_threshold);
    m_lookahead = new QCheckBox(m_mainEditor);
    m_lookahead->setObjectName(QStringLiteral("lookaheadBox"));
    m_lookaheadLabel = row(tr("Lookahead"), m_lookahead);
    m_attack = box("attackBox", -1, tr(" dB/s"));
    m_attackLabel = row(tr("Attack"), m_attack);
    m_release = box("releaseBox", -1, tr(" dB/s"));
    m_releaseLabel = row(tr("Release"), m_release);
    m_holdTime = box("holdTimeBox", 0, tr(" ms"));
    m_holdTimeLabel = row(tr("Hold Time"), m_holdTime);
    form->addItem(new QSpacerItem(120, 120, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_eqFrequency = box("eqFrequencyBox", 0, tr(" Hz"));
    m_eqFrequencyLabel = row(tr("Band Cutoff Frequency"), m_eqFrequency);
    m_eqQuality = box("eqQualityBox", -1, QString());
    m_eqQualityLabel = row(tr("Band Cutoff Quality"), m_eqQuality);
    layout->addWidget(m_mainEditor);
    m_eqEditor->setMinimumHeight(300);
    m_eqEditor->setMaximumHeight(350);
    layout->addWidget(m_eqEditor);
    // Switches the volt display to peak values. The RMS editor keeps the RMS display the component
    // starts with.
    m_threshold->setPeak(true);
}

PeakLimiterEditor::~PeakLimiterEditor() = default;

void PeakLimiterEditor::bindWidgets(UiPresetConnector *c)
{
    // The lambdas capture this group, whose m_address and m_presetTypeId they read at each
    // evaluation; the connector must therefore not outlive the group.
    c->bindWithState(this, TIAddr{"active"}, [this](const Proxy &p) { return groupState(p); });
    c->setElementStateFunction(m_eqEditor, [this](const Proxy &p) { return sidechainState(p); });
    c->setElementStateFunction(m_mainEditor, [this](const Proxy &p) { return mainAreaState(p); });
    c->setElementStateFunction(m_inactiveLabel, [this](const Proxy &p) { return inactiveLabelState(p); });
    auto band = [this](const Proxy &p) { return bandFilterState(p); };
    c->bindWithState(m_eqFrequency, TIAddr{"eq", "frequency"}, band);
    c->addRangeCheckedBox(m_eqFrequency);
    // The band rule works from m_address alone, so this label needs no address of its own, unlike
    // the labels further down.
    c->setElementStateFunction(m_eqFrequencyLabel, band);
    c->bindWithState(m_eqQuality, TIAddr{"eq", "quality"}, band);
    c->addRangeCheckedBox(m_eqQuality);
    c->setElementStateFunction(m_eqQualityLabel, band);
    auto presetType = [this](const Proxy &p) { return presetTypeState(p); };
    c->bindWithState(m_lookahead, TIAddr{"lookahead"}, presetType);
    // A label has no value to bind, but its state function works on the proxy's address. Giving it
    // the field's address makes label and field show and hide together.
    UiPresetConnector::setAddress(m_lookaheadLabel, TIAddr{"lookahead"});
    c->setElementStateFunction(m_lookaheadLabel, presetType);
    c->bindWithState(m_release, TIAddr{"release-rate"}, presetType);
    c->addRangeCheckedBox(m_release);
    UiPresetConnector::setAddress(m_releaseLabel, TIAddr{"release-rate"});
    c->setElementStateFunction(m_releaseLabel, presetType);
    c->bindWithState(m_holdTime, TIAddr{"hold-time"}, showIfValueState);
    c->addRangeCheckedBox(m_holdTime);
    UiPresetConnector::setAddress(m_holdTimeLabel, TIAddr{"hold-time"});
    c->setElementStateFunction(m_holdTimeLabel, showIfValueState);
    auto attack = [this](const Proxy &p) { return attackState(p); };
    c->bindWithState(m_attack, TIAddr{"attack-rate"}, attack);
    c->addRangeCheckedBox(m_attack);
    // attackState() reads proxy.address() directly; without this address the label could not
    // follow its field.
    UiPresetConnector::setAddress(m_attackLabel, TIAddr{"attack-rate"});
    c->setElementStateFunction(m_attackLabel, attack);
    // Bound without a state function: the threshold has no visibility rule of its own and follows
    // the main editor that contains it.
    c->bind(m_threshold, TIAddr{"powerthreshold"});
    c->addRangeCheckedBox(m_threshold);
}

RmsLimiterEditor::RmsLimiterEditor(QWidget *parent) : LimiterGroupEditorBase(parent)
{
    setObjectName(QStringLiteral("RmsLimiterEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_inactiveLabel);
    // Starts hidden, as the label belongs to a limiter that is switched off; inactiveLabelState()
    // decides once the group is bound.
    m_inactiveLabel->hide();
    m_widget = new QWidget(this);
    m_widget->setObjectName(QStringLiteral("widget"));
    auto *form = new QFormLayout(m_widget);
    auto row = [&](const QString &text, QWidget *field) {
        auto *label = new QLabel(text, m_widget);
        label->setBuddy(field);
        form->addRow(label, field);
        return label;
    };
    m_threshold->setParent(m_widget);
    row(tr("Threshold"), m_threshold);
    form->addItem(new QSpacerItem(120, 120, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_timeconstant = new CautiousDoubleSpinBox(m_widget);
    m_timeconstant->setObjectName(QStringLiteral("timeconstantDoubleSpinBox"));
    m_timeconstant->setDecimals(0);
    // A first range for the time constant, which therefore cannot drop to zero.
    m_timeconstant->setRange(1.0, 65000.0);
    m_timeconstant->setSuffix(tr(" s"));
    row(tr("Timeconstant"), m_timeconstant);
    m_releaserate = new CautiousDoubleSpinBox(m_widget);
    m_releaserate->setObjectName(QStringLiteral("releaserateDoubleSpinBox"));
    m_releaserate->setMaximum(650.0);
    m_releaserate->setSingleStep(0.1);
    m_releaserate->setSuffix(tr(" dB/s"));
    m_releaserateLabel = row(tr("Releaserate"), m_releaserate);
    m_eqFrequency = new CautiousDoubleSpinBox(m_widget);
    m_eqFrequency->setObjectName(QStringLiteral("eqFrequencyDoubleSpinBox"));
    m_eqFrequency->setDecimals(0);
    m_eqFrequency->setSuffix(tr(" Hz"));
    m_eqFrequencyLabel = row(tr("Band Cutoff Frequency"), m_eqFrequency);
    m_eqQuality = new CautiousDoubleSpinBox(m_widget);
    m_eqQuality->setObjectName(QStringLiteral("eqQualityDoubleSpinBox"));
    m_eqQuality->setDecimals(1);
    m_eqQualityLabel = row(tr("Band Cutoff Quality"), m_eqQuality);
    layout->addWidget(m_widget);
    m_eqEditor->setFixedHeight(300);
    layout->addWidget(m_eqEditor);
    // Follows the check mark directly. Switching on removes the label and shows the fields;
    // switching off hides the fields but leaves showing the label to inactiveLabelState().
    connect(this, &QGroupBox::toggled, this, [this](bool on) {
        if (on)
            m_inactiveLabel->hide();
        m_widget->setVisible(on);
    });
}

RmsLimiterEditor::~RmsLimiterEditor() = default;

void RmsLimiterEditor::bindWidgets(UiPresetConnector *c)
{
    // Same pattern as in the peak editor: the group carries "active", the fields carry values, and
    // the labels of rows that can disappear repeat their field's rule.
    c->bindWithState(this, TIAddr{"active"}, [this](const Proxy &p) { return groupState(p); });
    c->setElementStateFunction(m_eqEditor, [this](const Proxy &p) { return sidechainState(p); });
    c->bindWithState(m_releaserate, TIAddr{"release-rate"}, showIfValueState);
    c->addRangeCheckedBox(m_releaserate);
    UiPresetConnector::setAddress(m_releaserateLabel, TIAddr{"release-rate"});
    c->setElementStateFunction(m_releaserateLabel, showIfValueState);
    c->setElementStateFunction(m_widget, [this](const Proxy &p) { return mainAreaState(p); });
    c->setElementStateFunction(m_inactiveLabel, [this](const Proxy &p) { return inactiveLabelState(p); });
    auto band = [this](const Proxy &p) { return bandFilterState(p); };
    c->bindWithState(m_eqFrequency, TIAddr{"eq", "frequency"}, band);
    c->addRangeCheckedBox(m_eqFrequency);
    c->setElementStateFunction(m_eqFrequencyLabel, band);
    c->bindWithState(m_eqQuality, TIAddr{"eq", "quality"}, band);
    c->addRangeCheckedBox(m_eqQuality);
    c->setElementStateFunction(m_eqQualityLabel, band);
    // The time constant and the threshold have no rule of their own; they disappear with m_widget
    // when the limiter is inactive.
    c->bind(m_timeconstant, TIAddr{"timeconstant"});
    c->addRangeCheckedBox(m_timeconstant);
    c->bind(m_threshold, TIAddr{"powerthreshold"});
    c->addRangeCheckedBox(m_threshold);
}

// --- the output's editor ---

LimiterEditor::LimiterEditor(Ost::AmplifierCharacteristic *characteristic, Ost::DPreset *preset, int output,
                             QWidget *parent)
    : QWidget(parent), m_characteristic(characteristic), m_preset(preset),
      m_output(Tav::outputAddress(output)), m_connector(new UiPresetConnector(preset))
{
    // The preset must not be null, since its signal is connected below. The characteristic may be
    // null; hasLoadTable() and isUnknownCharacteristic() cover that case.
    setObjectName(QStringLiteral("LimiterEditor"));
    qDebug() << "Building LimiterEditor for output" << output << "...";
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    auto row = [&](const QString &text, QWidget *field) {
        auto *label = new QLabel(text, this);
        label->setMinimumWidth(120);
        label->setBuddy(field);
        form->addRow(label, field);
        return label;
    };
    auto box = [&](const char *name, const QString &suffix) {
        auto *b = new CautiousDoubleSpinBox(this);
        b->setObjectName(QLatin1String(name));
        b->setSuffix(suffix);
        return b;
    };
    m_impedance = box("speakerImpedanceDoubleSpinBox", tr(" Ohm"));
    m_impedance->setDecimals(1);
    row(tr("Speaker Impedance"), m_impedance);
    m_gain = box("amplifierGainDoubleSpinBox", tr(" dB"));
    m_gain->setDecimals(1);
    m_gain->setSingleStep(1.0);
    // Gain, power and DAC level start read-only; refresh() opens those that the amplifier
    // characteristic does not fix.
    makeReadOnly(m_gain, true);
    row(tr("Amplifier Gain"), m_gain);
    m_power = box("maximumPowerDoubleSpinBox", tr(" W"));
    m_power->setDecimals(0);
    m_power->setMaximum(65000.0);
    m_power->setSingleStep(10.0);
    makeReadOnly(m_power, true);
    m_powerLabel = row(tr("Power"), m_power);
    m_dacOut = box("dacOutBox", tr(" dBu"));
    m_dacOut->setRange(-35.0, 49.0);
    makeReadOnly(m_dacOut, true);
    row(tr("DAC out (RMS)"), m_dacOut);
    // Purely a result, computed in updateTotalGain(). No handler is connected to it, so it can be
    // set without the m_updating guard.
    m_totalGain = new QDoubleSpinBox(this);
    m_totalGain->setObjectName(QStringLiteral("totalGainAnalogInDoubleSpinBox"));
    m_totalGain->setDecimals(1);
    m_totalGain->setRange(-999.0, 999.0);
    m_totalGain->setSuffix(tr(" dB"));
    makeReadOnly(m_totalGain, true);
    row(tr("Total Gain (from analog in)"), m_totalGain);

    layout->addSpacing(10);
    m_type = new CautiousComboBox(this);
    m_type->setObjectName(QStringLiteral("limiterTypeSelector"));
    // The position of an entry is the number stored as "limiter-type": 0 Simple, 1 2 Band, 2
    // Custom, 3 Off. Reordering the entries would change the meaning of stored presets.
    m_type->addItems({tr("Simple"), tr("2 Band"), tr("Custom"), tr("Off")});
    // Set before the handlers are connected, so this initial choice does not reach the preset.
    m_type->setCurrentIndex(kCustomType);
    layout->addWidget(m_type);
    m_compatNote =
        new QLabel(tr("NOTE: Custom band limiters require KYR DSP v4 with FW1.0.6.0 or higher"), this);
    m_compatNote->setObjectName(QStringLiteral("kyrCompatWarning"));
    m_compatNote->setWordWrap(true);
    layout->addWidget(m_compatNote);
    auto *controllable = new QHBoxLayout;
    m_userControllable = new QCheckBox(tr("User Controllable Limiter"), this);
    m_userControllable->setObjectName(QStringLiteral("userControllableBox"));
    m_controllerWarning = new QLabel(this);
    m_controllerWarning->setObjectName(QStringLiteral("controllerWarning"));
    m_controllerWarning->setPixmap(QPixmap(QStringLiteral(":/resources/warning_16x14.png")));
    m_controllerWarning->setToolTip(tr("Setting has no effect unless\noutput is user controllable, too"));
    controllable->addWidget(m_userControllable);
    controllable->addWidget(m_controllerWarning);
    controllable->addStretch();
    layout->addLayout(controllable);

    layout->addSpacing(10);
    m_peakLF = new PeakLimiterEditor(this);
    m_peakLF->setObjectName(QStringLiteral("peakLFGroup"));
    m_peakLF->setTitle(tr("Peak (LF Limiter Band)"));
    m_peakHF = new PeakLimiterEditor(this);
    m_peakHF->setObjectName(QStringLiteral("peakHFGroup"));
    m_peakHF->setTitle(tr("Peak (HF Limiter Band)"));
    m_rmsLF = new RmsLimiterEditor(this);
    m_rmsLF->setObjectName(QStringLiteral("rmsLFGroup"));
    m_rmsLF->setTitle(tr("RMS (LF Limiter Band)"));
    m_rmsHF = new RmsLimiterEditor(this);
    m_rmsHF->setObjectName(QStringLiteral("rmsHFGroup"));
    m_rmsHF->setTitle(tr("RMS (HF Limiter Band)"));
    for (QWidget *group : {static_cast<QWidget *>(m_peakLF), static_cast<QWidget *>(m_peakHF),
                           static_cast<QWidget *>(m_rmsLF), static_cast<QWidget *>(m_rmsHF)})
        layout->addWidget(group);
    layout->addStretch();

    // The groups get the preset now and their addresses in bindLimiters(); the other way round
    // setAddress() would find no preset and return.
    m_peakLF->setPreset(preset);
    m_peakHF->setPreset(preset);
    m_rmsLF->setPreset(preset);
    m_rmsHF->setPreset(preset);
    m_connector->setBaseAddress(m_output);
    m_connector->bindWithState(
        m_userControllable, TIAddr{"limiter-configurable"}, [this](const Proxy &proxy) {
            // Tests whether the preset type knows the address. The box is offered for the "Simple"
            // type only, and a preset without a type counts as that.
            const bool valid = proxy.isValidAddress(proxy.address());
            const QVariant type = proxy.value(m_output.child(QStringLiteral("limiter-type")));
            return valid && (type.isValid() ? type.toInt() : 0) == 0 ? UiPresetConnector::Enabled
                                                                     : UiPresetConnector::Hidden;
        });

    // Connected after all the setup above, so that initial ranges and values do not run the
    // handlers.
    connect(m_impedance, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &LimiterEditor::onImpedanceChanged);
    connect(m_gain, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &LimiterEditor::onGainChanged);
    connect(m_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &LimiterEditor::onTypeChanged);
    connect(m_power, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &LimiterEditor::onPowerChanged);
    connect(m_dacOut, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &LimiterEditor::onDacOutChanged);
    connect(preset, &Ost::DPreset::valueChanged, this, &LimiterEditor::onPresetValueChanged);
}

LimiterEditor::~LimiterEditor()
{
    // The connector has no parent. It is deleted here while the check box bound to it still
    // exists.
    delete m_connector;
}

bool LimiterEditor::hasLoadTable() const
{
    // A null characteristic has no load table and also counts as unknown below, which makes gain,
    // power and DAC level all editable in refresh().
    return m_characteristic && !m_characteristic->hasNoLoadTable();
}

bool LimiterEditor::isUnknownCharacteristic() const
{
    return !m_characteristic || m_characteristic->isUnknown();
}

int LimiterEditor::physicalIndex() const
{
    return Tav::physicalOutputIndex(*m_preset, m_output);
}

void LimiterEditor::bindLimiters()
{
    // Asks the preset's description, not its contents: a type that knows band limiters uses two
    // bands per kind. Any other type has a single peak and a single RMS limiter, shown in the LF
    // editors, and the HF editors are hidden without an address.
    if (m_preset->description()->isValidAddress(m_output.child(QStringLiteral("band-peaklimiter")))) {
        m_peakLF->setAddress(m_output.child(QStringLiteral("band-peaklimiter"), 0));
        m_peakHF->setAddress(m_output.child(QStringLiteral("band-peaklimiter"), 1));
        m_rmsLF->setAddress(m_output.child(QStringLiteral("band-rmslimiter"), 0));
        m_rmsHF->setAddress(m_output.child(QStringLiteral("band-rmslimiter"), 1));
    } else {
        m_peakLF->setAddress(m_output.child(QStringLiteral("peaklimiter"), 0));
        m_rmsLF->setAddress(m_output.child(QStringLiteral("rmslimiter"), 0));
        m_peakHF->hide();
        m_rmsHF->hide();
    }
    // Binding loads the limiters' own values only. The impedance and maximum power that the
    // threshold fields calculate with come from refresh().
    refresh();
}

void LimiterEditor::refresh()
{
    if (!m_preset->contains(m_output))
        return;
    const int i = physicalIndex();
    // With a load table the output's physical index must lie within the characteristic, because
    // dacOutValue(i) is read further down. Such an output keeps what its fields already show.
    if (i < 0 || (hasLoadTable() && i >= m_characteristic->dacOutCount()))
        return;
    m_connector->reload();
    const TIAddr typeAddress = m_output.child(QStringLiteral("limiter-type"));
    const bool hasType = m_preset->contains(typeAddress);
    const int type = hasType ? m_preset->value(typeAddress).toInt() : 0;

    // From here to the end of the function the handlers still update the display but do not write
    // to the preset. The guard resets the flag on every way out.
    m_updating = true;
    auto clear = qScopeGuard([this] { m_updating = false; });

    // Without a stored type the selector shows "Simple" and cannot be changed.
    m_type->setEnabled(hasType);
    m_type->setCurrentIndex(type);
    // Also when the index stayed: the form's first titles are not those of its first index.
    updateTypeTitles(m_type->currentIndex());
    const bool table = hasLoadTable();
    // With a load table the amplifier determines gain and power, so both are for display only.
    makeReadOnly(m_gain, table);
    makeReadOnly(m_power, table);
    makeReadOnly(m_dacOut, !isUnknownCharacteristic());

    const TIAddr gainAddress = m_output.child(QStringLiteral("extgain"));
    if (m_preset->contains(gainAddress)) {
        m_gain->setEnabled(true);
        if (const Ost::ItemProperties *p = m_preset->itemProperties(QStringLiteral("extgain")))
            m_gain->setRange(p->min(), p->max());
        // Set after the range, because a spin box clamps to the range it has at that moment.
        m_gain->setValue(m_preset->value(gainAddress).toDouble());
    } else {
        // Nothing to show or edit.
        m_gain->setEnabled(false);
        m_gain->setValue(0.0);
    }

    const TIAddr maxwAddress = m_output.child(QStringLiteral("maxw"));
    if (m_preset->contains(maxwAddress)) {
        if (const Ost::ItemProperties *p = m_preset->itemProperties(QStringLiteral("maxw")))
            m_power->setRange(p->min(), p->max());
        const double watts = m_preset->value(maxwAddress).toDouble();
        m_power->setValue(watts);
        m_power->show();
        m_powerLabel->show();
        // Passes on the stored watts although the box's handler may have done so already: the box
        // has no decimals, so 750.4 would reach the groups as 750.
        setGroupsMaxPower(watts);
    } else {
        m_power->hide();
        m_powerLabel->hide();
        // Without "maxw" the limit comes from the load table, and this call then writes nothing to
        // the preset. With no table either, the groups keep the maximum they had.
        updateMaxPowerFromImpedance();
    }
    updateCompatNote();
    // An unknown characteristic edits "maxv"; without one there is nothing to edit.
    m_dacOut->setEnabled(!isUnknownCharacteristic() ||
                         m_preset->contains(m_output.child(QStringLiteral("maxv"))));
    showDacOut();
    updateTotalGain();
    updateControllerWarning();

    const TIAddr impedanceAddress = m_output.child(QStringLiteral("impedance"));
    // The lowest permitted impedance comes from the characteristic's entry for this physical
    // output; without a table it is 0.
    const double minimum = table ? m_characteristic->dacOutValue(i) : 0.0;
    double maximum = m_impedance->maximum();
    if (const Ost::ItemProperties *p = m_preset->itemProperties(QStringLiteral("impedance")))
        maximum = p->max();
    const double stored =
        m_preset->contains(impedanceAddress) ? m_preset->value(impedanceAddress).toDouble() : 0.0;
    // Changing the range can itself clamp the old value and emit a change, which m_updating keeps
    // out of the preset.
    m_impedance->setRange(minimum, maximum);
    m_impedance->setValue(stored);
    // The box shows a stored value outside its range clamped; the thresholds work with the stored one.
    setGroupsImpedance(stored);
    // Judged by the stored value, since the box's own value is always within range. With a minimum
    // of 4 Ohm and 2 Ohm stored, the box shows 4, the thresholds use 2 and the box is marked.
    OstGui::setBoolFlagProperty(m_impedance, "isRangeViolated", stored < minimum || stored > maximum);
}

void LimiterEditor::setGroupsImpedance(double impedance)
{
    m_peakLF->setImpedance(impedance);
    m_peakHF->setImpedance(impedance);
    m_rmsLF->setImpedance(impedance);
    m_rmsHF->setImpedance(impedance);
}

void LimiterEditor::setGroupsMaxPower(double watts)
{
    m_peakLF->setMaxPower(watts);
    m_peakHF->setMaxPower(watts);
    m_rmsLF->setMaxPower(watts);
    m_rmsHF->setMaxPower(watts);
}

void LimiterEditor::onImpedanceChanged(double impedance)
{
    // Done during a refresh as well, so the threshold voltages follow the box whoever changes it.
    setGroupsImpedance(impedance);
    if (m_updating)
        return;
    // A value the user enters lies within the box's range, so a mark left by an earlier stored
    // value no longer applies.
    OstGui::setBoolFlagProperty(m_impedance, "isRangeViolated", false);
    // Must precede the next call, which reads the impedance back from the preset to look up the
    // power.
    m_preset->setValue(m_output.child(QStringLiteral("impedance")), impedance);
    updateMaxPowerFromImpedance();
}

void LimiterEditor::onGainChanged(double gain)
{
    if (!m_updating)
        m_preset->setValue(m_output.child(QStringLiteral("extgain")), gain);
}

void LimiterEditor::onTypeChanged(int index)
{
    // A stored type the selector does not list shows as no selection and stays stored.
    if (!m_updating && index >= 0)
        m_preset->setValueIfExists(m_output.child(QStringLiteral("limiter-type")), index);
    updateTypeTitles(index);
}

void LimiterEditor::updateTypeTitles(int index)
{
    // "Simple" leaves the HF titles alone because groupState() hides band 1 for that type. "Off"
    // and no selection keep the previous titles.
    switch (index) {
    case 0:
        m_peakLF->setTitle(tr("Peak"));
        m_rmsLF->setTitle(tr("RMS"));
        break;
    case 1:
        m_peakLF->setTitle(tr("Peak (LF Limiter Band)"));
        m_rmsLF->setTitle(tr("RMS (LF Limiter Band)"));
        m_peakHF->setTitle(tr("Peak (HF Limiter Band)"));
        m_rmsHF->setTitle(tr("RMS (HF Limiter Band)"));
        break;
    case kCustomType:
        m_peakLF->setTitle(tr("Peak (Band 1)"));
        m_rmsLF->setTitle(tr("RMS (Band 1)"));
        m_peakHF->setTitle(tr("Peak (Band 2)"));
        m_rmsHF->setTitle(tr("RMS (Band 2)"));
        break;
    default:
        break;
    }
    updateCompatNote();
}

void LimiterEditor::onPowerChanged(double watts)
{
    // The groups follow the box on a refresh too; storing is left to user edits.
    setGroupsMaxPower(watts);
    if (!m_updating)
        m_preset->setValue(m_output.child(QStringLiteral("maxw")), watts);
}

void LimiterEditor::onDacOutChanged(double levelDbu)
{
    // The box holds dBu, so the value goes through the helper that takes a level in dBu instead of
    // straight into an item.
    if (!m_updating)
        Tav::setOutputMaxLevelDbu(*m_preset, m_output, levelDbu);
}

void LimiterEditor::onPresetValueChanged(const TIAddr &address)
{
    // Values can change through other editors or through this editor's own writes, and both arrive
    // here.
    if (address.isEmpty())
        return;
    if (address.startsWith(m_output)) {
        const QString &tag = address.last().tag;
        {
            // A rollback instead of a plain assignment: if the signal arrives during refresh(),
            // the flag goes back to true rather than false and the rest of the refresh stays
            // guarded.
            QScopedValueRollback<bool> updating(m_updating, true);
            if (tag == QLatin1String("maxw")) {
                const double watts = m_preset->value(address).toDouble();
                m_power->setValue(watts);
                // Needed besides the line above, as the box reports nothing when its rounded value
                // stays the same.
                setGroupsMaxPower(watts);
            } else if (tag == QLatin1String("extgain")) {
                m_gain->setValue(m_preset->value(address).toDouble());
            } else if (tag == QLatin1String("maxv")) {
                showDacOut();
            } else if (tag == QLatin1String("limiter-configurable") || tag == QLatin1String("is-special")) {
                updateControllerWarning();
            }
        }
        // The total gain is built from the maximum level and the external gain, so these two items
        // are the ones that change it here.
        if (tag == QLatin1String("maxv") || tag == QLatin1String("extgain"))
            updateTotalGain();
    } else if (address == TIAddr{"context", "amplifier-characteristic"}) {
        // Another characteristic can change the ranges, the read-only fields and the load table,
        // so everything is loaded again.
        refresh();
    }
}

void LimiterEditor::updateMaxPowerFromImpedance()
{
    if (!hasLoadTable())
        return;
    const TIAddr impedanceAddress = m_output.child(QStringLiteral("impedance"));
    const double impedance =
        m_preset->contains(impedanceAddress) ? m_preset->value(impedanceAddress).toDouble() : 0.0;
    // A missing impedance is looked up as 0 Ohm.
    const double watts = m_characteristic->interpolateLoadTable(physicalIndex(), impedance);
    const TIAddr maxwAddress = m_output.child(QStringLiteral("maxw"));
    if (m_preset->contains(maxwAddress)) {
        m_preset->setValue(maxwAddress, watts);
        // Keeps onPowerChanged() from storing the box's rounded number. An interpolated 812.6 W
        // shows as 813, while the preset and the groups keep 812.6.
        QScopedValueRollback<bool> updating(m_updating, true);
        m_power->setValue(watts);
    }
    setGroupsMaxPower(watts);
}

void LimiterEditor::updateCompatNote()
{
    const bool supports = m_characteristic && Tav::supportsHwFeatures(m_characteristic->deviceTypeId);
    // The note needs both the custom type selected and a device type with the hardware features; a
    // null characteristic hides it.
    m_compatNote->setVisible(m_type->currentIndex() == kCustomType && supports);
}

void LimiterEditor::updateControllerWarning()
{
    const TIAddr configurable = m_output.child(QStringLiteral("limiter-configurable"));
    const TIAddr special = m_output.child(QStringLiteral("is-special"));
    const bool on = m_preset->contains(configurable) && m_preset->value(configurable).toBool();
    const bool userControllable = m_preset->contains(special) && m_preset->value(special).toBool();
    // Warns when the limiter is set to be user controllable while the output's own flag is false
    // or missing.
    m_controllerWarning->setVisible(on && !userControllable);
}

double LimiterEditor::maxLevelDbu() const
{
    // Without "maxv" an unknown characteristic has no DAC level to tell: 0 dBu, as its empty entry gives.
    if (isUnknownCharacteristic() && !m_preset->contains(m_output.child(QStringLiteral("maxv"))))
        return 0.0;
    return Tav::outputMaxLevelDbu(*m_preset, m_output);
}

void LimiterEditor::showDacOut()
{
    // The box clamps to -35 to 49 dBu and rounds, so without the guard a level of 60 would show as
    // 49 and be stored as that.
    QScopedValueRollback<bool> updating(m_updating, true);
    showLevel(m_dacOut, maxLevelDbu());
}

void LimiterEditor::updateTotalGain()
{
    const bool hasGain = m_preset->contains(m_output.child(QStringLiteral("extgain")));
    m_totalGain->setEnabled(hasGain);
    if (hasGain) {
        // This helper already includes the external gain, so nothing is added here.
        showLevel(m_totalGain, Tav::outputMaxLevelDbuWithExtGain(*m_preset, m_output));
        return;
    }
    // The gain reads as 0 dB, as the gain box shows it.
    const Ost::AmplifierCharacteristic *c = Tav::amplifierCharacteristic(*m_preset);
    // A null characteristic is replaced by a default-constructed one for its default gain. With a
    // maximum level of 10 dBu and a default gain of 30 dB the box shows -20 dB.
    showLevel(m_totalGain, maxLevelDbu() - (c ? *c : Ost::AmplifierCharacteristic{}).defaultGainDb());
}
