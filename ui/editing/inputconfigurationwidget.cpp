/*
 * Builds the input gains, the fallbacks and one page per output, and ties their controls to items
 * of the preset through a UiPresetConnector. The connector's base address is /device, so the
 * addresses bound in the builders are relative, while the copy patterns and the context address
 * are absolute. The list of available inputs in the context drives both the state functions and
 * the entries of the input combos. When that list changes, the combos are refilled first and the
 * connector is reloaded afterwards. Without a preset there is no connector, and the controls are
 * built but stay unbound.
 */
#include "ui/editing/inputconfigurationwidget.h"

#include "core/preset/dpreset.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/outputlayout.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/cautiouswidgets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSequentialIterable>

using Ost::TIAddr;
using Proxy = UiPresetConnector::PresetProxy;
using State = UiPresetConnector::ElementState;

namespace {

const TIAddr kAvailableInputs{"context", "available-inputs"};
// The state functions look for just these two types. A context that lists 7 but not 10 shows the
// AES gain and hides both the Dante gain and the AES fallback.
constexpr int kAes1 = 7;
constexpr int kDante1 = 10;

// Accepts any value that Qt can view as a sequence, so the container type in the preset does not
// matter. A value that is no sequence, including an invalid one, gives an empty list, which the
// callers treat as no inputs.
QVector<int> inputTypeList(const QVariant &value)
{
    QVector<int> types;
    if (!value.canConvert<QVariantList>())
        return types;
    for (const QVariant &e : value.value<QSequentialIterable>())
        types.append(e.toInt());
    return types;
}

QVector<int> availableThrough(const Proxy &proxy)
{
    return inputTypeList(proxy.value(kAvailableInputs));
}

State aesState(const Proxy &proxy)
{
    return availableThrough(proxy).contains(kAes1) ? UiPresetConnector::Enabled : UiPresetConnector::Hidden;
}

State danteState(const Proxy &proxy)
{
    return availableThrough(proxy).contains(kDante1) ? UiPresetConnector::Enabled : UiPresetConnector::Hidden;
}

// A fallback from Dante to AES needs both inputs, so one of them alone is not enough to show it.
State aesAndDanteState(const Proxy &proxy)
{
    const QVector<int> types = availableThrough(proxy);
    return types.contains(kAes1) && types.contains(kDante1) ? UiPresetConnector::Enabled
                                                            : UiPresetConnector::Hidden;
}

State aesOrDanteState(const Proxy &proxy)
{
    const QVector<int> types = availableThrough(proxy);
    return types.contains(kAes1) || types.contains(kDante1) ? UiPresetConnector::Disabled
                                                            : UiPresetConnector::Hidden;
}

CautiousDoubleSpinBox *gainBox(QWidget *parent, const char *name, const QString &suffix)
{
    auto *box = new CautiousDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setSuffix(suffix);
    box->setDecimals(1);
    return box;
}

} // namespace

const QList<TIAddr> &InputConfigurationWidget::copyValuePatterns()
{
    // Built once on the first call, so the returned reference stays valid for the rest of the
    // program. The AnyIndex pattern covers the input type of each output.
    static const QList<TIAddr> patterns = [] {
        QList<TIAddr> list;
        list << TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "inputtype"})
             << TIAddr{"device", "analog-gain"} << TIAddr{"device", "aes-gain"}
             << TIAddr{"device", "rariza-gain"};
        return list;
    }();
    return patterns;
}

InputConfigurationWidget::InputConfigurationWidget(AbstractPresetManager *manager, QWidget *parent)
    : AbstractConfigurationWidget(manager, false, false, parent)
{
    // Created here so that the builders can already bind to it; they test m_connector and return
    // early when it is null.
    if (preset()) {
        m_connector = new UiPresetConnector(preset());
        m_connector->setBaseAddress(TIAddr{"device"});
    }
}

InputConfigurationWidget::~InputConfigurationWidget()
{
    // Runs before the base class destroys the child widgets, so the connector goes while the bound
    // controls still exist. The QPointer is null if the connector is already gone, and deleting
    // null does nothing.
    delete m_connector;
}

QString InputConfigurationWidget::tabTitle() const
{
    return tr("Inputs");
}

QWidget *InputConfigurationWidget::buildGeneralSection()
{
    auto *group = new QGroupBox(tr("Input Gains"), this);
    group->setObjectName(QStringLiteral("inputGainsGroup"));
    auto *form = new QFormLayout(group);
    CautiousDoubleSpinBox *analog = gainBox(group, "analogGainBox", tr(" dB"));
    CautiousDoubleSpinBox *aes = gainBox(group, "aesGainBox", tr(" dBFS"));
    CautiousDoubleSpinBox *dante = gainBox(group, "danteGainBox", tr(" dBFS"));
    // These labels are made by hand because each needs the same state function as its box;
    // otherwise the caption would remain when the box is hidden. The analog row is not conditional
    // and gets a plain text.
    auto *aesLabel = new QLabel(tr("AES"), group);
    aesLabel->setObjectName(QStringLiteral("aesGainLabel"));
    auto *danteLabel = new QLabel(tr("Dante"), group);
    danteLabel->setObjectName(QStringLiteral("danteGainLabel"));
    form->addRow(tr("Analog"), analog);
    form->addRow(aesLabel, aes);
    form->addRow(danteLabel, dante);
    if (!m_connector)
        return group;
    m_connector->bind(analog, TIAddr{"analog-gain"});
    m_connector->bindWithState(aes, TIAddr{"aes-gain"}, aesState);
    m_connector->setElementStateFunction(aesLabel, aesState);
    // The Dante gain is stored under the tag "rariza-gain".
    m_connector->bindWithState(dante, TIAddr{"rariza-gain"}, danteState);
    m_connector->setElementStateFunction(danteLabel, danteState);
    for (QWidget *box : {analog, aes, dante})
        m_connector->addRangeCheckedBox(box);
    return group;
}

QWidget *InputConfigurationWidget::buildInputSection()
{
    auto *group = new QGroupBox(tr("Fallbacks"), this);
    group->setObjectName(QStringLiteral("fallbacksGroup"));
    auto *form = new QFormLayout(group);
    auto *toAes = new QCheckBox(group);
    toAes->setObjectName(QStringLiteral("fallbackToAesBox"));
    auto *toAesLabel = new QLabel(tr("Use AES as fallback for Rariza"), group);
    toAesLabel->setObjectName(QStringLiteral("fallbackToAesLabel"));
    auto *toAnalog = new QCheckBox(group);
    toAnalog->setObjectName(QStringLiteral("fallbackToAnalogBox"));
    auto *toAnalogLabel = new QLabel(tr("Use Analog as fallback for AES+Rariza"), group);
    toAnalogLabel->setObjectName(QStringLiteral("fallbackToAnalogLabel"));
    form->addRow(toAesLabel, toAes);
    form->addRow(toAnalogLabel, toAnalog);
    if (!m_connector)
        return group;
    // The state of the whole group is set apart from that of its rows: the AES row has its own,
    // stricter condition, while the analog row has none.
    m_connector->setElementStateFunction(group, aesOrDanteState);
    m_connector->bindWithState(toAes, TIAddr{"fallback-to-aes"}, aesAndDanteState);
    m_connector->setElementStateFunction(toAesLabel, aesAndDanteState);
    m_connector->bind(toAnalog, TIAddr{"fallback-to-analog"});
    return group;
}

void InputConfigurationWidget::buildOutputPage(QWidget *page, int n)
{
    auto *form = new QFormLayout(page);
    auto *combo = new CautiousComboBox(page);
    combo->setObjectName(QStringLiteral("fromInputCombo"));
    form->addRow(tr("From Input"), combo);
    auto *special = new QCheckBox(page);
    special->setObjectName(QStringLiteral("userControllableOutputBox"));
    special->setToolTip(tr("If checked, parameters for this output\nmay later be modified by the user"));
    form->addRow(tr("User Controllable Output"), special);
    // The position in this list is the output index that fillInputTypeItems() uses, so pages must
    // be built in ascending order of n from 0. The combo is appended before the connector check so
    // that the positions also hold without a preset.
    m_inputCombos.append(combo);
    if (!m_connector)
        return;
    // The combo's items carry the input type as their data, because their position depends on
    // which inputs are available. With n = 2 the bound item is /device/output[2]/inputtype.
    m_connector->bind(UiPresetConnector::useData(combo), TIAddr{"output", n, "inputtype"});
    m_connector->bind(special, TIAddr{"output", n, "is-special"});
}

void InputConfigurationWidget::updateOutputPage(int n)
{
    // This only renews the entries; the stored input type is not selected again here.
    fillInputTypeItems(n, availableInputs());
}

void InputConfigurationWidget::reload()
{
    if (m_connector)
        m_connector->reload();
}

void InputConfigurationWidget::afterOutputWidgetsInitialized()
{
    // valueChanged fires for other items too; the handler filters by address.
    if (preset())
        connect(preset(), &Ost::DPreset::valueChanged, this, &InputConfigurationWidget::onPresetValueChanged);
}

QString InputConfigurationWidget::copyActionText() const
{
    return tr("Copy Input Settings...");
}

void InputConfigurationWidget::copyToPreset(Ost::DPreset &target)
{
    copyPatternsToPreset(target, copyValuePatterns(), {});
}

QVector<int> InputConfigurationWidget::availableInputs() const
{
    if (!preset() || !preset()->contains(kAvailableInputs))
        return {};
    return inputTypeList(preset()->value(kAvailableInputs));
}

void InputConfigurationWidget::fillInputTypeItems(int n, const QVector<int> &types)
{
    if (n < 0 || n >= m_inputCombos.size())
        return;
    CautiousComboBox *combo = m_inputCombos.at(n);
    // Clearing the combo and adding the first item both change the current index. Without the
    // blocker, those changes would be signalled as if the input had been switched. Afterwards the
    // first entry is current, so a reload is needed to show the stored type.
    const QSignalBlocker block(combo);
    combo->clear();
    for (int type : types)
        combo->addItem(inputTypeText(type), type);
    // With one entry or none there is nothing to choose.
    combo->setEnabled(types.size() > 1);
}

QString InputConfigurationWidget::inputTypeText(int type) const
{
    QString name = Tav::inputTypeCaptions.value(type);
    // Types a user can choose keep their plain caption; the others are marked as fixed. For type
    // 12 with a caption X, device type 145 gives "Fixed to X (only 48kHz)" and a device type
    // outside the three gives "Fixed to X".
    if (Tav::userInputTypes.contains(type))
        return name;
    const int deviceType = preset() ? Tav::contextDeviceTypeId(*preset()) : 0;
    const bool only48k = deviceType == 145 || deviceType == 152 || deviceType == 155;
    // Dante 3, Dante 4 and Dante 3+4.
    if (only48k && (type == 12 || type == 13 || type == 15))
        name += tr(" (only 48kHz)");
    return tr("Fixed to %1").arg(name);
}

void InputConfigurationWidget::onPresetValueChanged(const TIAddr &address)
{
    if (address != kAvailableInputs || !preset())
        return;
    const QVector<int> types = availableInputs();
    const int outputs = preset()->childCount(TIAddr{"device"}, QStringLiteral("output"));
    // The count comes from the preset and may exceed the pages built so far; fillInputTypeItems()
    // ignores an index without a combo.
    for (int n = 0; n < outputs; ++n)
        fillInputTypeItems(n, types);
    // Must follow the loop: the refilled combos stand on their first entry until the connector
    // shows the stored values again.
    if (m_connector)
        m_connector->reload();
}
