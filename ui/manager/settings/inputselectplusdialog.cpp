/*
 * Lets the user choose one input or a fallback chain of inputs for a device, with sensitivities
 * and thresholds, and sends the result as one list of input priorities. The mode number stored
 * with each combo box entry drives the rest: it selects the page, the unit of each sensitivity box
 * and, together with the channel, the input ids to send. reloadDeviceSetting() fills the boxes
 * from the device, and accept() turns them back into gains. updatePage() has to run before values
 * are written, because the conversion between gain and sensitivity depends on the unit a box
 * currently has.
 */
#include "ui/manager/settings/inputselectplusdialog.h"

#include "core/device/devices/device.h"
#include "core/preset/exception.h"
#include "core/preset/inputpriority.h"
#include "logic/devices/abstractsyncmanager.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/inputselectmodes.h"
#include "ui/editing/watchrequest.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/userdialogs.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A gain of 0 on an analog input is this sensitivity.
constexpr double AnalogReferenceDbu = 8.15;
// Modes from this number on are chains of inputs in order of priority and use the fallback page;
// lower ones use a single input and the simple page.
constexpr int FirstChainMode = 9;
// Set on a box together with its unit. A box that never received it counts as digital, since a
// missing property converts to false.
const char *const IsAnalogProperty = "isAnalog";

bool isAnalogBox(const QDoubleSpinBox *box)
{
    return box->property(IsAnalogProperty).toBool();
}

// Two decimals for analog boxes, so that the reference level shows and comes back unchanged.
void makeAnalog(QDoubleSpinBox *box)
{
    box->setSuffix(QStringLiteral(" dBu"));
    box->setDecimals(2);
    // In gains this range runs from 18.15 down to -19.85, as a higher sensitivity value means less
    // gain.
    box->setRange(-10.0, 28.0);
    box->setProperty(IsAnalogProperty, true);
}

// Changing the unit keeps the number in the box, as far as the new range allows, and does not
// convert it. The caller has to write a fresh value afterwards.
void makeDigital(QDoubleSpinBox *box)
{
    box->setSuffix(QStringLiteral(" dBFS"));
    box->setDecimals(1);
    box->setRange(-40.0, 40.0);
    box->setProperty(IsAnalogProperty, false);
}

// Sensitivity and gain run in opposite directions: 12.15 dBu is a gain of 8.15 - 12.15 = -4, and
// -6 dBFS is a gain of 6.
double gainOfSensitivity(const QDoubleSpinBox *box)
{
    return isAnalogBox(box) ? AnalogReferenceDbu - box->value() : -box->value();
}

// Inverse of gainOfSensitivity(). The spin box limits what it is given: an analog gain of 20 works
// out at -11.85 dBu and shows as -10.
void showGainAsSensitivity(QDoubleSpinBox *box, double gain)
{
    box->setValue(isAnalogBox(box) ? AnalogReferenceDbu - gain : -gain);
}

// The numbers 2, 5 and 8 have no text and are not among those fillModes() tries. The first analog
// input is numbered only where there is a second one to tell it from.
QString modeText(int mode, bool offersAnalog2)
{
    switch (mode) {
    case 0:
        return offersAnalog2 ? InputSelectPlusDialog::tr("Analog 1") : InputSelectPlusDialog::tr("Analog");
    case 1:
        return InputSelectPlusDialog::tr("Analog 2");
    case 3:
        return InputSelectPlusDialog::tr("AES 1");
    case 4:
        return InputSelectPlusDialog::tr("AES 2");
    case 6:
        return InputSelectPlusDialog::tr("Dante 1");
    case 7:
        return InputSelectPlusDialog::tr("Dante 2");
    case 9:
        return InputSelectPlusDialog::tr("Dante > AES");
    case 10:
        return InputSelectPlusDialog::tr("Dante > Analog");
    case 11:
        return InputSelectPlusDialog::tr("AES > Dante");
    case 12:
        return InputSelectPlusDialog::tr("AES > Analog");
    case 13:
        return InputSelectPlusDialog::tr("Dante > AES > Analog");
    case 14:
        return InputSelectPlusDialog::tr("AES > Dante > Analog");
    default:
        return QString();
    }
}

// Ids 3 to 5 are analog and 7 to 9 are AES. Everything else counts as Dante, including the 0 that
// value(0) yields for an empty list.
QString kindLabel(int inputId)
{
    if (inputId >= 3 && inputId <= 5)
        return InputSelectPlusDialog::tr("Analog Sensitivity");
    if (inputId >= 7 && inputId <= 9)
        return InputSelectPlusDialog::tr("AES Sensitivity");
    return InputSelectPlusDialog::tr("Dante Sensitivity");
}

// Has to agree with the analog range in kindLabel(), or a row's label and its unit would
// contradict each other.
bool isAnalogInput(int inputId)
{
    return inputId >= 3 && inputId <= 5;
}

// Thresholds are in dBFS for analog inputs too. The range has to include both values that
// setDefaults() writes, -100 and -140.
QDoubleSpinBox *thresholdBox(QWidget *parent, const QString &name)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setDecimals(1);
    box->setRange(-140.0, -20.0);
    box->setSuffix(QStringLiteral(" dBFS"));
    box->setValue(-80.0);
    return box;
}

} // namespace

InputSelectPlusDialog::InputSelectPlusDialog(Tav::AbstractSyncManager *syncManager, QWidget *parent)
    : DeviceWriteDialog(parent), m_syncManager(syncManager)
{
    Ost::Device *device = m_syncManager->device();
    // Has to be set before fillModes() and updatePage() run, as both look up input ids in it.
    m_inputChoiceIds = Tav::inputChoiceIdsForDeviceType(device->deviceData());

    setObjectName(QStringLiteral("InputSelectPlusDialog"));
    resize(504, 334);
    setFixedSize(504, 334);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_inputSelect = new QComboBox(this);
    m_inputSelect->setObjectName(QStringLiteral("inputSelect"));
    verticalLayout->addWidget(m_inputSelect);
    m_stackedWidget = new QStackedWidget(this);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    verticalLayout->addWidget(m_stackedWidget);

    // The pages are created without a parent; adding them to the stacked widget hands it their
    // ownership.
    m_fallbackPage = new QWidget();
    m_fallbackPage->setObjectName(QStringLiteral("fallbackPage"));
    auto *grid2 = new QGridLayout(m_fallbackPage);
    grid2->setObjectName(QStringLiteral("gridLayout_2"));
    auto *channelLabel = new QLabel(tr("Channel"), m_fallbackPage);
    channelLabel->setObjectName(QStringLiteral("label"));
    grid2->addWidget(channelLabel, 0, 0);
    m_channelBox = new QComboBox(m_fallbackPage);
    m_channelBox->setObjectName(QStringLiteral("channelBox"));
    m_channelBox->addItems({tr("1"), tr("2")});
    m_channelBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid2->addWidget(m_channelBox, 0, 1);
    m_defaultButtonFallback = new QPushButton(tr("Set Defaults"), m_fallbackPage);
    m_defaultButtonFallback->setObjectName(QStringLiteral("defaultButtonFallback"));
    grid2->addWidget(m_defaultButtonFallback, 0, 3);
    // The three priorities take grid rows 1, 3 and 5, below the channel and the defaults button in
    // row 0.
    for (int i = 0; i < 3; ++i) {
        const int row = 1 + 2 * i;
        const QString prio = QStringLiteral("prio%1").arg(i + 1);
        m_prioSensLabels[i] = new QLabel(tr("Prio%1 Sensitivity").arg(i + 1), m_fallbackPage);
        m_prioSensLabels[i]->setObjectName(prio + QStringLiteral("SensLabel"));
        grid2->addWidget(m_prioSensLabels[i], row, 0, 1, 2);
        m_prioSensBoxes[i] = new QDoubleSpinBox(m_fallbackPage);
        m_prioSensBoxes[i]->setObjectName(prio + QStringLiteral("SensBox"));
        grid2->addWidget(m_prioSensBoxes[i], row, 2);
        m_prioThreshLabels[i] = new QLabel(tr("Threshold"), m_fallbackPage);
        m_prioThreshLabels[i]->setObjectName(prio + QStringLiteral("ThreshLabel"));
        grid2->addWidget(m_prioThreshLabels[i], row, 3);
        m_prioThreshBoxes[i] = thresholdBox(m_fallbackPage, prio + QStringLiteral("ThreshBox"));
        grid2->addWidget(m_prioThreshBoxes[i], row, 4);
    }
    const int stretches[] = {1, 1, 2, 2, 2};
    for (int c = 0; c < 5; ++c)
        grid2->setColumnStretch(c, stretches[c]);
    grid2->setColumnMinimumWidth(2, 120);
    grid2->setColumnMinimumWidth(4, 120);
    m_stackedWidget->addWidget(m_fallbackPage);

    m_unknownPage = new QWidget();
    m_unknownPage->setObjectName(QStringLiteral("unknownPage"));
    auto *unknownLayout = new QVBoxLayout(m_unknownPage);
    auto *unknownLabel =
        new QLabel(tr("The current input setting is not supported by this software and can therefore not be "
                      "viewed. You may "
                      "choose another setting or press \"Cancel\" so as to leave the setting as it is."),
                   m_unknownPage);
    unknownLabel->setObjectName(QStringLiteral("label_4"));
    unknownLabel->setWordWrap(true);
    unknownLayout->addWidget(unknownLabel);
    m_stackedWidget->addWidget(m_unknownPage);

    m_simplePage = new QWidget();
    m_simplePage->setObjectName(QStringLiteral("simplePage"));
    auto *grid = new QGridLayout(m_simplePage);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);
    m_defaultButtonSimple = new QPushButton(tr("Set Default Sensitivity"), m_simplePage);
    m_defaultButtonSimple->setObjectName(QStringLiteral("defaultButtonSimple"));
    grid->addWidget(m_defaultButtonSimple, 1, 1);
    // Placeholder text; updatePage() replaces it with the kind of input once a single-input mode
    // is shown.
    m_sensLabel = new QLabel(tr("X Sensitivity"), m_simplePage);
    m_sensLabel->setObjectName(QStringLiteral("sensLabel"));
    grid->addWidget(m_sensLabel, 3, 0);
    m_sensBox = new QDoubleSpinBox(m_simplePage);
    m_sensBox->setObjectName(QStringLiteral("sensBox"));
    grid->addWidget(m_sensBox, 3, 1);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);
    m_stackedWidget->addWidget(m_simplePage);

    m_buttonBox = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &InputSelectPlusDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &InputSelectPlusDialog::reject);

    if (GlobalStyleParams *style = GlobalStyleParams::instance()) {
        const QIcon recycle = style->icon(QStringLiteral("recycle32"), 0);
        m_defaultButtonFallback->setIcon(recycle);
        m_defaultButtonSimple->setIcon(recycle);
    }
    // Plain text: the name comes from the device.
    setWindowTitle(tr("Input Select for \"%1\"").arg(device->name()));

    // Both run before the combo boxes are connected, so this first fill does not pass through
    // onModeChanged() and its defaults.
    fillModes();
    updatePage();

    connect(m_inputSelect, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &InputSelectPlusDialog::onModeChanged);
    // The chains need a channel, so the choice of channel decides whether the setting can be sent.
    connect(m_channelBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &InputSelectPlusDialog::updateOkButton);
    // Ok follows the connection: it goes off with the device and comes back only if the setting is
    // valid and nothing is being sent.
    connect(device, &Ost::Device::onlineStateChanged, this, &InputSelectPlusDialog::updateOkButton);
    // The button box reports Reset through neither accepted nor rejected, so the button needs a
    // connection of its own.
    connect(m_buttonBox->button(QDialogButtonBox::Reset), &QAbstractButton::clicked, this,
            &InputSelectPlusDialog::reloadDeviceSetting);
    connect(m_defaultButtonFallback, &QPushButton::clicked, this, &InputSelectPlusDialog::setDefaults);
    connect(m_defaultButtonSimple, &QPushButton::clicked, this, &InputSelectPlusDialog::setDefaults);

    reloadDeviceSetting();
    updateOkButton();
}

InputSelectPlusDialog::~InputSelectPlusDialog() = default;

// Offers a mode only if the device has each input that the mode uses on the first channel.
void InputSelectPlusDialog::fillModes()
{
    // Clearing and refilling move the current index, which would otherwise run onModeChanged() on
    // a half-filled list once it is connected.
    const QSignalBlocker blocker(m_inputSelect);
    m_inputSelect->clear();
    // Input 4 is the second analog input.
    const bool offersAnalog2 = m_inputChoiceIds.contains(4);
    const bool noAnalogWithAes = Tav::type273FlagBit4(m_syncManager->device()->deviceData());
    for (int mode : {0, 1, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14}) {
        const QVector<int> inputs = Tav::inputPriorities(mode, 0);
        bool available = true;
        for (int id : inputs)
            available = available && m_inputChoiceIds.contains(id);
        // With this flag set, a mode that combines inputs 3 and 7 is left out even if the device
        // has both; modes with just one of them stay.
        if (noAnalogWithAes && inputs.contains(3) && inputs.contains(7))
            available = false;
        if (available)
            m_inputSelect->addItem(modeText(mode, offersAnalog2), mode);
    }
}

// An empty selection counts as unknown, as does an entry whose data is not a number.
int InputSelectPlusDialog::currentMode() const
{
    if (m_inputSelect->currentIndex() < 0)
        return Tav::UnknownInputSelectMode;
    bool ok = false;
    const int mode = m_inputSelect->currentData().toInt(&ok);
    return ok ? mode : Tav::UnknownInputSelectMode;
}

// Sets page, labels and units from the current mode but leaves the sensitivities and thresholds
// alone; callers fill those afterwards, from the defaults or from the device.
void InputSelectPlusDialog::updatePage()
{
    const int mode = currentMode();
    if (mode < 0 || mode >= Tav::InputSelectModeCount) {
        m_stackedWidget->setCurrentWidget(m_unknownPage);
        return;
    }
    const bool chain = mode >= FirstChainMode;
    m_stackedWidget->setCurrentWidget(chain ? m_fallbackPage : m_simplePage);

    const QVector<int> inputs = Tav::inputPriorities(mode, 0);
    // The channel is open to choice unless the mode uses analog input 3 and the device has no
    // input 4. With a single analog input just the first channel makes sense, so it is fixed
    // there.
    if (!inputs.contains(3) || m_inputChoiceIds.contains(4)) {
        m_channelBox->setEnabled(true);
    } else {
        m_channelBox->setEnabled(false);
        m_channelBox->setCurrentIndex(0);
    }

    if (!chain) {
        m_sensLabel->setText(kindLabel(inputs.value(0)));
        isAnalogInput(inputs.value(0)) ? makeAnalog(m_sensBox) : makeDigital(m_sensBox);
        return;
    }
    for (int i = 0; i < inputs.size() && i < 3; ++i) {
        m_prioSensLabels[i]->setText(kindLabel(inputs.at(i)));
        isAnalogInput(inputs.at(i)) ? makeAnalog(m_prioSensBoxes[i]) : makeDigital(m_prioSensBoxes[i]);
        // The threshold's unit does not change; the property only tells setDefaults() whether to
        // use -100 or -140.
        m_prioThreshBoxes[i]->setProperty(IsAnalogProperty, isAnalogInput(inputs.at(i)));
    }
    // A chain of two hides the third row. Its boxes keep their old values, which does no harm
    // because accept() reads one row per input.
    const bool thirdRow = inputs.size() >= 3;
    for (QWidget *w :
         {static_cast<QWidget *>(m_prioSensLabels[2]), static_cast<QWidget *>(m_prioSensBoxes[2]),
          static_cast<QWidget *>(m_prioThreshLabels[2]), static_cast<QWidget *>(m_prioThreshBoxes[2])})
        w->setVisible(thirdRow);
}

// The page comes first, so that setDefaults() finds the units of the new mode. While
// reloadDeviceSetting() moves the combo box the defaults are skipped, as the device's own values
// follow.
void InputSelectPlusDialog::onModeChanged()
{
    updatePage();
    if (!m_showingDeviceSetting)
        setDefaults();
    updateOkButton();
}

// Goes by the page on show, so it is right only after updatePage(). The fallback page yields three
// boxes even while the third row is hidden.
QList<QDoubleSpinBox *> InputSelectPlusDialog::currentSensitivityBoxes() const
{
    if (m_stackedWidget->currentWidget() == m_fallbackPage)
        return {m_prioSensBoxes[0], m_prioSensBoxes[1], m_prioSensBoxes[2]};
    return {m_sensBox};
}

// Puts each sensitivity at a gain of 0, which is 8.15 dBu for analog and 0 dBFS for digital boxes.
void InputSelectPlusDialog::setDefaults()
{
    for (QDoubleSpinBox *box : currentSensitivityBoxes())
        box->setValue(isAnalogBox(box) ? AnalogReferenceDbu : 0.0);
    // Done for single inputs too, because accept() passes the first threshold along for them as
    // well.
    for (QDoubleSpinBox *box : m_prioThreshBoxes)
        box->setValue(isAnalogBox(box) ? -100.0 : -140.0);
    const int mode = currentMode();
    // A chain cannot be sent without a channel, and the box may show none after
    // reloadDeviceSetting().
    if (mode >= FirstChainMode && mode < Tav::InputSelectModeCount)
        m_channelBox->setCurrentIndex(0);
}

// A single input without a chosen channel falls back to the first. For a chain the missing choice
// is passed on as -1, which isValidSetting() turns down before it looks up any inputs.
int InputSelectPlusDialog::sendChannel() const
{
    const int mode = currentMode();
    if (mode < FirstChainMode && m_channelBox->currentIndex() < 0)
        return 0;
    return m_channelBox->currentIndex();
}

QVector<int> InputSelectPlusDialog::currentPriorities() const
{
    return Tav::inputPriorities(currentMode(), sendChannel());
}

bool InputSelectPlusDialog::isValidSetting() const
{
    const int mode = currentMode();
    if (mode == Tav::UnknownInputSelectMode)
        return false;
    if (mode >= FirstChainMode) {
        const int channel = m_channelBox->currentIndex();
        if (channel != 0 && channel != 1)
            return false;
    }
    return !currentPriorities().isEmpty();
}

// The one place that decides on Ok. It has to be called after each change of mode, channel,
// connection or sending state.
void InputSelectPlusDialog::updateOkButton()
{
    m_buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(!m_sending && m_syncManager->device()->isOnline() && isValidSetting());
}

// Drops the user's edits and shows what the device data holds; runs once at the start and again on
// Reset.
void InputSelectPlusDialog::reloadDeviceSetting()
{
    Ost::Device *device = m_syncManager->device();
    const Ost::InputPriorities entries =
        Ost::inputPrioritiesFromBlocks(device->deviceDataExtensions().toList());
    const int mode = Tav::modeOf(entries);

    // Changing the index calls onModeChanged() at once; the flag keeps it from filling in
    // defaults.
    m_showingDeviceSetting = true;
    // A mode that is not offered gives -1 here, which clears the selection and brings up the page
    // for unsupported settings.
    m_inputSelect->setCurrentIndex(m_inputSelect->findData(mode));
    updatePage();
    m_showingDeviceSetting = false;

    // Asks the combo box again instead of using the mode found above, since a mode missing from
    // the list has become unknown by now.
    const int shown = currentMode();
    const Ost::PresetDescription *description = m_syncManager->presetDescription();
    if (shown == Tav::UnknownInputSelectMode || !description) {
        updateOkButton();
        return;
    }
    try {
        if (shown < FirstChainMode) {
            showGainAsSensitivity(m_sensBox, Ost::inputPriorityGain(entries, *description, 0));
        } else {
            // The first entry alone decides on the channel: 3, 7 and 10 are the first channel's
            // analog, AES and Dante inputs, 4, 8 and 11 the second's. A first entry of 8 selects
            // index 1, shown as "2".
            const int first = int(Ost::inputPriorityType(entries, 0));
            // The third channel's inputs ask for an item the box does not have: no channel shows.
            const int channel = (first == 3 || first == 7 || first == 10)   ? 0
                                : (first == 4 || first == 8 || first == 11) ? 1
                                                                            : 2;
            // With no channel shown, isValidSetting() keeps Ok disabled until the user picks one.
            m_channelBox->setCurrentIndex(channel);
            for (int i = 0; i < entries.size() && i < 3; ++i) {
                showGainAsSensitivity(m_prioSensBoxes[i], Ost::inputPriorityGain(entries, *description, i));
                m_prioThreshBoxes[i]->setValue(Ost::inputPriorityThreshold(entries, *description, i));
            }
        }
    } catch (const Ost::Exception &e) {
        // The first value that cannot be read ends the fill: boxes already set keep the device's
        // values, the others what they had before.
        qWarning().noquote() << "Cannot show the input setting of" << device->toString() << ":"
                             << QString::fromUtf8(e.what());
    }
    updateOkButton();
}

// Builds the complete list before anything is sent, so an entry that fails leaves the device
// untouched and the dialog open for another try.
void InputSelectPlusDialog::accept()
{
    if (!isValidSetting())
        return;
    Ost::Device *device = m_syncManager->device();
    const Ost::PresetDescription *description = m_syncManager->presetDescription();
    const QVector<int> inputs = currentPriorities();
    const QList<QDoubleSpinBox *> sensitivities = currentSensitivityBoxes();
    Ost::InputPriorities entries;
    try {
        // Thrown so that a missing description ends in the same message box as an entry that
        // cannot be built.
        if (!description)
            throw Ost::Exception(QStringLiteral("The device has no preset description"));
        // Row i belongs to input i, as updatePage() laid them out. The fallback to m_sensBox and
        // the qMin() keep the access within the existing boxes.
        for (int i = 0; i < inputs.size(); ++i)
            Ost::appendInputPriority(entries, inputs.at(i),
                                     gainOfSensitivity(sensitivities.value(i, m_sensBox)),
                                     m_prioThreshBoxes[qMin(i, 2)]->value(), *description, 0);
    } catch (const Ost::Exception &e) {
        OstGui::userDialogs().messageBox(
            QMessageBox::Critical, this, tr("Error %1").arg(tr("Switching Inputs")),
            QString::fromUtf8(e.what()), QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
        return;
    }
    // Qt calls slots in the order of their connection, so holding the dialog before watchRequest()
    // frees it before the later handlers run. Null means nothing was submitted, and the dialog
    // stays open and usable.
    Ost::AbstractRequest *request = holdUntilEnd(m_syncManager->submitDeviceInfo(entries));
    if (!request)
        return;
    // One setting per click: a second Ok would send it again.
    m_sending = true;
    // Takes in Cancel and Reset as well, so no reload can change the boxes while the write runs.
    m_buttonBox->setEnabled(false);
    watchRequest(this, request, device, tr("Switching Inputs"), tr("Switching inputs"));
}
