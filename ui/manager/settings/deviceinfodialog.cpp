/*
 * Lets the user view and edit a device's identity, hardware flags and network settings, and
 * uploads what was changed. The constructor fills the widgets from the device's data and connects
 * the edit signals afterwards, so that filling does not count as an edit. An edit reveals the
 * upload button, which leads to accept. There the input is checked and compared with the device's
 * present data, and the differences are gathered in an Upload. runNextStep then sends up to three
 * requests in sequence, resuming on each finished signal, and closes the dialog at the end; a
 * failure ends it through showFailure.
 */
#include "ui/manager/settings/deviceinfodialog.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/abstractrequest.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/preset/ddelist.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/exception.h"
#include "logic/presets/devicestringvalidator.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetutils.h"
#include "logic/presets/settingsrecords.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/userdialogs.h"
#include "ui/kit/validators.h"

#include <QCheckBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Flags 0 to 8 have a checkbox, where the checkbox index is also the bit number in the feature
// flags. Higher bits cannot be edited here.
constexpr int FlagCount = 9;
// Tested against the device's lock flags; when set, the device type can be read but not edited.
constexpr int TypeLockBit = 0x1;
constexpr int DefaultPrefix = 24;
// Component numbers given along with the uploads: the vendor extension and the device data go out
// with AllComponents, the model info record with MainComponent.
constexpr quint8 AllComponents = 255;
constexpr quint8 MainComponent = 0;
// In a Qt input mask a 0 stands for a digit that may be left out, so short octets can be typed.
// The part after the semicolon makes the underscore the sign for an empty place.
const QString IpInputMask = QStringLiteral("000.000.000.000;_");

// Sets the top prefix bits: 24 gives a shift by 8 and so 255.255.255.0. Zero is handled apart,
// because shifting a 32-bit value by 32 is undefined. The prefix must not exceed 32, or the shift
// count would turn negative.
quint32 netmaskOfPrefix(int prefix)
{
    return prefix <= 0 ? 0u : ~quint32(0) << (32 - prefix);
}

QLineEdit *readOnlyEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

QLabel *fieldLabel(const QString &text, QWidget *parent, const QString &name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setProperty("vid4_style", QStringLiteral("secondary"));
    return label;
}

// Gives a null address for text that does not parse or is not IPv4, so callers can test isNull and
// then use toIPv4Address.
QHostAddress addressOfText(const QString &text)
{
    const QHostAddress address(OstGui::canonicalIpText(text));
    return address.protocol() == QAbstractSocket::IPv4Protocol ? address : QHostAddress();
}

} // namespace

// The device must not be null here, as it is read at once. Its name is also stored, so that a
// failure can still be reported by name when m_device has become null. The order matters: build
// the widgets, fill them, then connect.
DeviceInfoDialog::DeviceInfoDialog(Ost::Device *device, const Tav::VendorTable *vendors,
                                   const Tav::DCRUniversal *repository, QWidget *parent)
    : DeviceWriteDialog(parent), m_device(device), m_deviceName(device->name()), m_vendors(vendors),
      m_repository(repository)
{
    const Ost::DeviceData data = device->deviceData();
    const Ost::DdeList blocks = device->deviceDataExtensions();

    setObjectName(QStringLiteral("DeviceInfoDialog"));
    // A window title, not a menu entry: no dots.
    setWindowTitle(tr("Device/Network Settings"));
    resize(516, 692);
    setFixedSize(516, 692);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    // Device information.
    m_deviceInfoGroup = new QGroupBox(tr("Device Information"), this);
    m_deviceInfoGroup->setObjectName(QStringLiteral("deviceInfoGroup"));
    auto *infoOuter = new QVBoxLayout(m_deviceInfoGroup);
    auto *form = new QFormLayout();
    form->setObjectName(QStringLiteral("formLayout"));
    form->setSizeConstraint(QLayout::SetFixedSize);
    infoOuter->addLayout(form);
    infoOuter->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    QWidget *g = m_deviceInfoGroup;

    m_deviceNameLineEdit = new QLineEdit(g);
    m_deviceNameLineEdit->setObjectName(QStringLiteral("deviceNameLineEdit"));
    m_deviceNameLineEdit->setMaxLength(31);
    form->addRow(fieldLabel(tr("Device Name"), g, QStringLiteral("deviceNameLabel")), m_deviceNameLineEdit);
    m_vendorLineEdit = readOnlyEdit(g, QStringLiteral("vendorLineEdit"));
    form->addRow(fieldLabel(tr("Vendor"), g, QStringLiteral("vendorLabel")), m_vendorLineEdit);
    m_modelLineEdit = readOnlyEdit(g, QStringLiteral("modelLineEdit"));
    m_modelLineEdit->setPlaceholderText(tr("not set"));
    form->addRow(fieldLabel(tr("Model Name"), g, QStringLiteral("modelLabel")), m_modelLineEdit);
    m_modelIdLineEdit = readOnlyEdit(g, QStringLiteral("modelIdLineEdit"));
    form->addRow(fieldLabel(tr("Model Id"), g, QStringLiteral("label")), m_modelIdLineEdit);
    auto *dtiLayout = new QHBoxLayout();
    dtiLayout->setObjectName(QStringLiteral("dtiLayout"));
    dtiLayout->setSpacing(0);
    dtiLayout->setContentsMargins(0, 0, 0, 0);
    m_deviceIdBox = new QSpinBox(g);
    m_deviceIdBox->setObjectName(QStringLiteral("deviceIdBox"));
    m_deviceIdBox->setRange(0, 65535);
    m_deviceIdBox->setMinimumSize(107, 32);
    m_deviceIdBox->setStyleSheet(QStringLiteral("margin-right: 3px;"));
    dtiLayout->addWidget(m_deviceIdBox);
    m_deviceTypeLineEdit = readOnlyEdit(g, QStringLiteral("deviceTypeLineEdit"));
    dtiLayout->addWidget(m_deviceTypeLineEdit);
    form->addRow(fieldLabel(tr("Device Type"), g, QStringLiteral("deviceTypeLabel")), dtiLayout);
    m_firmwareVersionLineEdit = readOnlyEdit(g, QStringLiteral("firmwareVersionLineEdit"));
    form->addRow(fieldLabel(tr("Firmware Version"), g, QStringLiteral("firmwareVersionLabel")),
                 m_firmwareVersionLineEdit);
    m_serialNoVendorLabel = new QLabel(tr("Serial No. (Vendor)"), g);
    m_serialNoVendorLabel->setObjectName(QStringLiteral("serialNoVendorLabel"));
    m_serialNoVendorStack = new QStackedWidget(g);
    m_serialNoVendorStack->setObjectName(QStringLiteral("serialNoVendorStack"));
    // The two pages are made without a parent, and the stack takes ownership when they are added.
    // The kind of the device's vendor serial decides further down which one is shown.
    auto *pageNum = new QWidget();
    pageNum->setObjectName(QStringLiteral("pageSNNum"));
    auto *numLayout = new QHBoxLayout(pageNum);
    numLayout->setContentsMargins(0, 0, 0, 0);
    m_serialNoVendorNumBox = new QSpinBox(pageNum);
    m_serialNoVendorNumBox->setObjectName(QStringLiteral("serialNoVendorNumBox"));
    m_serialNoVendorNumBox->setRange(0, 65535);
    numLayout->addWidget(m_serialNoVendorNumBox);
    m_serialNoVendorStack->addWidget(pageNum);
    auto *pageString = new QWidget();
    pageString->setObjectName(QStringLiteral("pageSNString"));
    auto *stringLayout = new QHBoxLayout(pageString);
    stringLayout->setContentsMargins(0, 0, 0, 0);
    m_serialNoVendorStringBox = new QLineEdit(pageString);
    m_serialNoVendorStringBox->setObjectName(QStringLiteral("serialNoVendorStringBox"));
    stringLayout->addWidget(m_serialNoVendorStringBox);
    m_serialNoVendorStack->addWidget(pageString);
    form->addRow(m_serialNoVendorLabel, m_serialNoVendorStack);
    m_serialNoLineEdit = readOnlyEdit(g, QStringLiteral("serialNoLineEdit"));
    form->addRow(fieldLabel(tr("Serial No. (PCB)"), g, QStringLiteral("serialNoLabel")), m_serialNoLineEdit);
    m_inputConfigurationLineEdit = readOnlyEdit(g, QStringLiteral("inputConfigurationLineEdit"));
    form->addRow(fieldLabel(tr("Input Configuration"), g, QStringLiteral("inputConfigurationLabel")),
                 m_inputConfigurationLineEdit);
    m_presetLibraryVersionLabel = new QLabel(tr("Preset Library Version"), g);
    m_presetLibraryVersionLabel->setObjectName(QStringLiteral("presetLibraryVersionLabel"));
    m_presetLibraryVersionLineEdit = readOnlyEdit(g, QStringLiteral("presetLibraryVersionLineEdit"));
    form->addRow(m_presetLibraryVersionLabel, m_presetLibraryVersionLineEdit);
    grid->addWidget(m_deviceInfoGroup, 0, 0);

    // Hardware flags.
    m_hwFlagsGroup = new QGroupBox(tr("Hardware Flags"), this);
    m_hwFlagsGroup->setObjectName(QStringLiteral("hwFlagsGroup"));
    m_hwFlagsGroup->setMinimumWidth(140);
    auto *flagsGrid = new QGridLayout(m_hwFlagsGroup);
    flagsGrid->setObjectName(QStringLiteral("gridLayout_2"));
    flagsGrid->setColumnStretch(0, 1);
    flagsGrid->setColumnMinimumWidth(0, 80);
    // The three lists grow together, so index i means flag i in each of them. The label text and
    // the shown state set here are placeholders until updateFlagWidgets runs.
    for (int i = 0; i < FlagCount; ++i) {
        QLabel *label =
            fieldLabel(tr("Flag %1").arg(i), m_hwFlagsGroup, QStringLiteral("flagLabel%1").arg(i));
        // The label later takes a component name, which should appear literally and not be
        // examined for rich text.
        label->setTextFormat(Qt::PlainText);
        auto *box = new QCheckBox(m_hwFlagsGroup);
        box->setObjectName(QStringLiteral("flag%1Box").arg(i));
        flagsGrid->addWidget(label, i, 0);
        flagsGrid->addWidget(box, i, 1);
        m_flagLabels << label;
        m_flagBoxes << box;
        m_flagShown << false;
    }
    flagsGrid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), FlagCount, 0);
    grid->addWidget(m_hwFlagsGroup, 0, 1, 2, 1);

    // Network.
    m_networkGroup = new QGroupBox(tr("Network Settings"), this);
    m_networkGroup->setObjectName(QStringLiteral("networkGroup"));
    auto *netForm = new QFormLayout(m_networkGroup);
    netForm->setObjectName(QStringLiteral("formLayout_3"));
    auto *warning = new QLabel(
        tr("Warning: Changing these settings may lead to the device becoming unreachable over network!"),
        m_networkGroup);
    warning->setObjectName(QStringLiteral("label_9"));
    warning->setWordWrap(true);
    warning->setProperty("isWarning", true);
    netForm->addRow(warning);
    m_ipBox = new QCheckBox(m_networkGroup);
    m_ipBox->setObjectName(QStringLiteral("ipBox"));
    netForm->addRow(fieldLabel(tr("Use DHCP"), m_networkGroup, QStringLiteral("label_2")), m_ipBox);
    m_ipEdit = new QLineEdit(m_networkGroup);
    m_ipEdit->setObjectName(QStringLiteral("ipEdit"));
    netForm->addRow(fieldLabel(tr("Static IP"), m_networkGroup, QStringLiteral("label_3")), m_ipEdit);
    m_netmaskEdit = new QLineEdit(m_networkGroup);
    m_netmaskEdit->setObjectName(QStringLiteral("netmaskEdit"));
    netForm->addRow(fieldLabel(tr("Netmask"), m_networkGroup, QStringLiteral("label_4")), m_netmaskEdit);
    m_gatewayEdit = new QLineEdit(m_networkGroup);
    m_gatewayEdit->setObjectName(QStringLiteral("gatewayEdit"));
    netForm->addRow(fieldLabel(tr("Gateway"), m_networkGroup, QStringLiteral("label_8")), m_gatewayEdit);
    for (QLineEdit *edit : {m_ipEdit, m_netmaskEdit, m_gatewayEdit})
        edit->setInputMask(IpInputMask);
    m_ipEdit->setValidator(new OstGui::IpValidator(m_ipEdit));
    m_gatewayEdit->setValidator(new OstGui::IpValidator(m_gatewayEdit));
    m_netmaskEdit->setValidator(new OstGui::NetmaskValidator(m_netmaskEdit));
    grid->addWidget(m_networkGroup, 1, 0);

    m_validationErrorLabel = new QLabel(tr("Validation Error..."), this);
    m_validationErrorLabel->setObjectName(QStringLiteral("validationErrorLabel"));
    m_validationErrorLabel->setWordWrap(true);
    m_validationErrorLabel->setTextFormat(Qt::PlainText);
    m_validationErrorLabel->setProperty("isAlert", true);
    m_validationErrorLabel->hide();
    grid->addWidget(m_validationErrorLabel, 2, 0, 1, 2);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Upload Changes"));
    // Hidden until something is edited; showUploadButton brings it back. The Close button has the
    // reject role and so ends in reject.
    m_buttonBox->button(QDialogButtonBox::Ok)->hide();
    grid->addWidget(m_buttonBox, 3, 0, 1, 2);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &DeviceInfoDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &DeviceInfoDialog::reject);

    // Tab order is set pair by pair, so the array gives the sequence. The flag boxes are then
    // chained on after the gateway field, because previous still points to it when the second loop
    // starts.
    QWidget *order[] = {m_deviceNameLineEdit,
                        m_vendorLineEdit,
                        m_modelLineEdit,
                        m_modelIdLineEdit,
                        m_deviceIdBox,
                        m_deviceTypeLineEdit,
                        m_firmwareVersionLineEdit,
                        m_serialNoLineEdit,
                        m_inputConfigurationLineEdit,
                        m_ipBox,
                        m_ipEdit,
                        m_netmaskEdit,
                        m_gatewayEdit};
    QWidget *previous = nullptr;
    for (QWidget *w : order) {
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
    for (QCheckBox *box : m_flagBoxes) {
        setTabOrder(previous, box);
        previous = box;
    }

    // Filling.
    m_nameValidator = new Tav::DeviceStringValidator(this);
    // The validator needs the model key before it judges a name, so this comes ahead of its use on
    // the line edit.
    m_nameValidator->setDeviceType(Ost::DeviceModelKey::fromDeviceData(data, blocks), 0);
    m_deviceNameLineEdit->setText(data.name());
    m_deviceNameLineEdit->setValidator(m_nameValidator);
    m_vendorLineEdit->setText(Tav::vendorName(m_vendors, quint8(data.vendorId())));
    m_modelLineEdit->setText(blocks.nameAt(0));
    m_modelIdLineEdit->setText(Ost::DeviceModelKey::describeDevice(device));
    m_deviceIdBox->setValue(data.deviceTypeId());
    // A locked type is made read-only rather than disabled, and loses its arrows. Its value still
    // takes part in accept, where it equals the device's type as long as that has not changed
    // meanwhile.
    if (data.lockFlags() & TypeLockBit) {
        m_deviceIdBox->setReadOnly(true);
        m_deviceIdBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    }
    // Called directly, because the type box is not yet connected to these two. The flag boxes
    // depend on the type, so they follow once its value is set.
    updateDeviceTypeText();
    updateFlagWidgets();
    // Box i mirrors bit i: feature flags of 5 tick the boxes 0 and 2. Hidden boxes are set as
    // well, which matters if another type makes them visible.
    for (int i = 0; i < FlagCount; ++i)
        m_flagBoxes.at(i)->setChecked(data.featureFlags() & (1u << i));
    m_firmwareVersionLineEdit->setText(data.firmwareVersion().toDisplayString());
    m_serialNoLineEdit->setText(QString::number(data.serialNumber()));
    m_inputConfigurationLineEdit->setText(inputConfigurationText(data));
    // Brings the start of a long text into view, since setText leaves the cursor at the end.
    m_inputConfigurationLineEdit->setCursorPosition(0);

    m_vendorTextValidator = new OstGui::NameValidator(19, this);
    m_serialNoVendorStringBox->setValidator(m_vendorTextValidator);
    // The kind decides how the vendor serial is edited: 1 is a number, 2 is a text, and with
    // anything else the row is hidden. It is remembered because accept must compare against the
    // same widget that was filled here.
    const Tav::ComponentRecord4 serial = Tav::readComponentRecord4(data, blocks, 0);
    m_vendorSerialKind = serial.kind;
    if (serial.kind == 1) {
        m_serialNoVendorStack->setCurrentWidget(pageNum);
        m_serialNoVendorNumBox->setValue(serial.modelNumber);
    } else if (serial.kind == 2) {
        m_serialNoVendorStack->setCurrentWidget(pageString);
        m_serialNoVendorStringBox->setText(serial.modelName);
    } else {
        m_serialNoVendorLabel->hide();
        m_serialNoVendorStack->hide();
    }

    // A device without a preset list syncer and a syncer without a known state both end as an
    // empty optional, which hides the row.
    const std::optional<quint8> library =
        device->presetListSyncer() ? device->presetListSyncer()->presetLibraryState() : std::nullopt;
    m_presetLibraryVersionLabel->setVisible(library.has_value());
    m_presetLibraryVersionLineEdit->setVisible(library.has_value());
    if (library)
        m_presetLibraryVersionLineEdit->setText(Tav::presetLibVersionText(library));

    // Kept as a flag of its own because isVisible would also depend on the dialog being on screen.
    // While it is false, networkSettingsChanged reports no change and accept leaves the network
    // fields alone.
    m_networkShown = !device->connectionInfo().address().isNull();
    m_networkGroup->setVisible(m_networkShown);
    m_hwFlagsGroup->show();
    loadNetworkSettings();

    // Connections.
    connect(m_deviceIdBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] {
        // A new type brings its own set of flags, so the flag widgets are refreshed before the
        // upload button appears. The ticks stay as they are; their labels, visibility and enabled
        // state change.
        updateDeviceTypeText();
        updateFlagWidgets();
        showUploadButton();
    });
    for (QCheckBox *box : m_flagBoxes)
        connect(box, &QCheckBox::toggled, this, &DeviceInfoDialog::showUploadButton);
    connect(m_serialNoVendorNumBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DeviceInfoDialog::showUploadButton);
    connect(m_serialNoVendorStringBox, &QLineEdit::textChanged, this, &DeviceInfoDialog::showUploadButton);
    connect(m_ipBox, &QCheckBox::clicked, this, &DeviceInfoDialog::showUploadButton);
    connect(m_ipBox, &QCheckBox::toggled, this, [this](bool dhcp) {
        // DHCP makes the three static fields meaningless, so they are locked while it is ticked.
        // Their text stays and is there again when the tick is removed.
        for (QLineEdit *edit : {m_ipEdit, m_netmaskEdit, m_gatewayEdit})
            edit->setEnabled(!dhcp);
    });
    for (QLineEdit *edit : {m_ipEdit, m_netmaskEdit, m_gatewayEdit})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            // The look of the field may depend on whether its content is acceptable, and Qt does
            // not reevaluate style sheet rules by itself when such a state changes.
            OstGui::repolish(edit);
            showUploadButton();
        });
    connect(m_deviceNameLineEdit, &QLineEdit::textChanged, this, &DeviceInfoDialog::onNameEdited);
}

DeviceInfoDialog::~DeviceInfoDialog() = default;

int DeviceInfoDialog::prefixLength(const QString &netmask)
{
    const QHostAddress address = addressOfText(netmask);
    if (address.isNull())
        return -1;
    const quint32 mask = address.toIPv4Address();
    int ones = 0;
    while (ones < 32 && (mask & (quint32(1) << (31 - ones))))
        ++ones;
    return mask == netmaskOfPrefix(ones) ? ones : -1;
}

// Walks the 32 feature bits from low to high and joins the names of the set bits that the type
// lists as features. A clear bit adds nothing, except bit 0, whose absence has a name of its own
// for some types. The result is empty if nothing applies.
QString DeviceInfoDialog::inputConfigurationText(const Ost::DeviceData &data)
{
    const int type = data.deviceTypeId();
    QStringList parts;
    for (int bit = 0; bit < 32; ++bit) {
        const Tav::ComponentName component = Tav::componentName(type, bit);
        if (!component.listedAsFeature)
            continue;
        if (data.featureFlags() & (quint32(1) << bit))
            parts << component.name;
        else if (bit == 0 && Tav::isFamily6500Type(type))
            parts << tr("Analog DRC");
        else if (bit == 0 && type == 176 &&
                 !(data.firmwareVersion() < Ost::FirmwareVersionNumber(0, 104, 1, 0)))
            parts << tr("No Dante");
    }
    return parts.join(QStringLiteral(" + "));
}

void DeviceInfoDialog::updateDeviceTypeText()
{
    const QString name = Tav::deviceTypeName(m_deviceIdBox->value());
    m_deviceTypeLineEdit->setText(name.isEmpty() ? tr("-- unknown --") : name);
}

// Goes by the type in the box, not the one on the device, so it can follow an edit that is not
// uploaded yet. The shown state is recorded in m_flagShown, which tells accept the bits that
// belong to the user.
void DeviceInfoDialog::updateFlagWidgets()
{
    const int type = m_deviceIdBox->value();
    for (int i = 0; i < FlagCount; ++i) {
        const Tav::ComponentName component = Tav::componentName(type, i);
        m_flagShown[i] = component.shown;
        m_flagLabels.at(i)->setVisible(component.shown);
        m_flagBoxes.at(i)->setVisible(component.shown);
        if (!component.shown)
            continue;
        m_flagLabels.at(i)->setText(component.name);
        m_flagBoxes.at(i)->setEnabled(!component.readOnly);
    }
}

void DeviceInfoDialog::loadNetworkSettings()
{
    const Ost::DeviceData data = m_device->deviceData();
    const QHostAddress address = data.ipAddress();
    const bool dhcp = address.isNull() || address.toIPv4Address() == 0;
    m_ipEdit->setText(address.isNull() ? QStringLiteral("0.0.0.0") : address.toString());
    m_ipBox->setChecked(dhcp);
    for (QLineEdit *edit : {m_ipEdit, m_netmaskEdit, m_gatewayEdit})
        edit->setEnabled(!dhcp);
    // A device that reports 0 netmask bits is shown with the default of 24, that is 255.255.255.0.
    // Lengths outside 8 to 30 leave the field empty.
    const int prefix = data.netmaskBits() == 0 ? DefaultPrefix : data.netmaskBits();
    m_netmaskEdit->setText(prefix >= 8 && prefix <= 30 ? QHostAddress(netmaskOfPrefix(prefix)).toString()
                                                       : QString());
    const QHostAddress gateway = data.gateway();
    m_gatewayEdit->setText(gateway.isNull() ? QStringLiteral("0.0.0.0") : gateway.toString());
}

// Compares the form with what the device reports now. If both sides say DHCP, the static fields
// are disregarded. If both are static, address, gateway and netmask are compared. If one is DHCP
// and the other static, that alone is a change.
bool DeviceInfoDialog::networkSettingsChanged() const
{
    if (!m_networkShown)
        return false;
    const Ost::DeviceData data = m_device->deviceData();
    const QHostAddress address = data.ipAddress();
    const bool deviceDhcp = address.isNull() || address.toIPv4Address() == 0;
    if (deviceDhcp && m_ipBox->isChecked())
        return false;
    // The texts are parsed before comparing, so it is addresses that count and not their spelling.
    // A netmask that cannot be read gives -1, which differs from a real bit count and so leads on
    // to the check in accept.
    if (!deviceDhcp && !m_ipBox->isChecked())
        return addressOfText(m_ipEdit->text()) != address ||
               addressOfText(m_gatewayEdit->text()) != data.gateway() ||
               prefixLength(m_netmaskEdit->text()) != data.netmaskBits();
    return true;
}

void DeviceInfoDialog::showUploadButton()
{
    m_buttonBox->button(QDialogButtonBox::Ok)->show();
}

// Unlike the other edits, a name can also block the upload: the button appears but stays disabled
// until the validator finds the name acceptable. The text is copied first, because validate takes
// it by non-const reference and could alter it.
void DeviceInfoDialog::onNameEdited()
{
    showUploadButton();
    QString name = m_deviceNameLineEdit->text();
    int pos = 0;
    m_buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(m_nameValidator->validate(name, pos) == QValidator::Acceptable);
    OstGui::repolish(m_deviceNameLineEdit);
}

// Checks and gathers first, writes last. The early returns for a bad name, address, netmask or
// gateway come before a request is sent, so the dialog stays open with the device untouched.
// Changes are measured against the device data read at this moment, not against the values the
// dialog was opened with.
void DeviceInfoDialog::accept()
{
    if (!m_device) {
        showFailure(Ost::AbstractRequest::Aborted);
        return;
    }
    const Ost::DeviceData data = m_device->deviceData();
    const Ost::DdeList blocks = m_device->deviceDataExtensions();
    Ost::DeviceData copy = data;
    bool dataChanged = false;

    // 1. Name.
    if (m_deviceNameLineEdit->text() != data.name()) {
        // setName can refuse a name by throwing; its message goes to the validation label and the
        // user can correct the name.
        try {
            copy.setName(m_deviceNameLineEdit->text());
        } catch (const Ost::Exception &e) {
            m_validationErrorLabel->setText(QString::fromUtf8(e.what()));
            m_validationErrorLabel->show();
            return;
        }
        dataChanged = true;
    }

    // 2. Network.
    if (m_networkShown && networkSettingsChanged()) {
        if (m_ipBox->isChecked()) {
            // The null address is how DHCP is expressed. Gateway and netmask in the copy keep the
            // device's values.
            copy.setIpAddress(QHostAddress());
        } else {
            const QHostAddress address = addressOfText(m_ipEdit->text());
            const QHostAddress gateway = addressOfText(m_gatewayEdit->text());
            const int prefix = prefixLength(m_netmaskEdit->text());
            // An address of 0 would be read as DHCP.
            if (address.isNull() || address.toIPv4Address() == 0) {
                m_validationErrorLabel->setText(
                    tr("The IP address %1 is not valid.").arg(OstGui::canonicalIpText(m_ipEdit->text())));
                m_validationErrorLabel->show();
                return;
            }
            // No host of a netmask with gaps or of /32 has a gateway beside it: asking for another click
            // would never end.
            if (prefix < 0 || prefix == 32) {
                m_validationErrorLabel->setText(
                    tr("The netmask %1 is not valid.").arg(OstGui::canonicalIpText(m_netmaskEdit->text())));
                m_validationErrorLabel->show();
                return;
            }
            if (gateway.isNull() || !gateway.isInSubnet(address, prefix)) {
                m_validationErrorLabel->setText(tr("The chosen gateway %1 was outside of the subnet. Click "
                                                   "\"Upload Changes\" again to use our suggestion.")
                                                    .arg(OstGui::canonicalIpText(m_gatewayEdit->text())));
                m_validationErrorLabel->show();
                const quint32 hostBits = prefix == 0 ? ~quint32(0) : (quint32(1) << (32 - prefix)) - 1;
                m_gatewayEdit->setText(QHostAddress((address.toIPv4Address() & ~hostBits) + 1).toString());
                return;
            }
            copy.setIpAddress(address);
            copy.setGateway(gateway);
            copy.setNetmaskBits(prefix);
        }
        dataChanged = true;
    }

    Upload upload;
    // 3. Vendor serial, 5.2: the record as the block holds it, with its head made whole.
    const bool numberChanged =
        m_vendorSerialKind == 1 && m_serialNoVendorNumBox->isEnabled() &&
        !m_serialNoVendorNumBox->isReadOnly() &&
        quint16(m_serialNoVendorNumBox->value()) != Tav::readComponentRecord4(data, blocks, 0).modelNumber;
    const bool textChanged =
        m_vendorSerialKind == 2 && m_serialNoVendorStringBox->isEnabled() &&
        !m_serialNoVendorStringBox->isReadOnly() &&
        m_serialNoVendorStringBox->text() != Tav::readComponentRecord4(data, blocks, 0).modelName;
    if (numberChanged || textChanged) {
        // Starts from the block's present record, so that the fields not edited here are sent back
        // along with the new serial.
        Ost::ModelInfoRecord record = blocks.entryAt(0);
        if (numberChanged) {
            // Asked before the setter alters the record. The answer is stored and not acted on
            // here: runNextStep reports it when the turn of this record comes.
            upload.modelInfoRefused = !record.hasNumericVendorSerial();
            record.setNumericVendorSerial(quint16(m_serialNoVendorNumBox->value()));
        } else {
            record.setTextVendorSerial(m_serialNoVendorStringBox->text());
        }
        upload.modelInfo = record.toByteArray();
    }

    // 4. Device type and flags.
    const quint16 type = quint16(m_deviceIdBox->value());
    // With the type unchanged, bits without a shown box keep the device's value; a new type starts
    // from 0, since old bits may mean something else there. Take flags 0x405 with boxes 0 and 2
    // shown and box 0 unticked: the same type gives 0x404, a new type showing the same boxes gives
    // 0x4.
    quint32 flags = type == data.deviceTypeId() ? data.featureFlags() : 0u;
    for (int i = 0; i < FlagCount; ++i) {
        if (!m_flagShown.at(i))
            continue;
        if (m_flagBoxes.at(i)->isChecked())
            flags |= 1u << i;
        else
            flags &= ~(1u << i);
    }
    // Type and flags travel in the vendor extension, so this does not set dataChanged. They are
    // put into the copy as well, because a name or network change sends the whole copy afterwards,
    // which would otherwise carry the old type and flags.
    if (type != data.deviceTypeId() || flags != data.featureFlags()) {
        copy.setDeviceTypeId(type);
        copy.setFeatureFlags(flags);
        upload.vendorExtension =
            Ost::VendorExtensionRecord::build(flags, type, data.serialNumber(), quint8(data.vendorId()));
    }
    if (dataChanged)
        upload.deviceData = copy;

    // 5. The writes, one after the other.
    m_validationErrorLabel->hide();
    // Blocks a second upload while requests are running. It is not enabled again, since the
    // sequence ends by closing the dialog, whether it succeeds or fails.
    m_buttonBox->setEnabled(false);
    m_upload = upload;
    runNextStep();
}

// Runs once from accept and again after each finished request. The step counter moves on before a
// request is sent, so the next call resumes behind it. If just the name changed, steps 0 and 1
// pass without a request, step 2 sends the device data, and the call after that finds nothing left
// and closes the dialog.
void DeviceInfoDialog::runNextStep()
{
    // Tested on each run, because the device may have gone while a request was under way.
    if (!m_device) {
        showFailure(Ost::AbstractRequest::Aborted);
        return;
    }
    Ost::AbstractRequest *request = nullptr;
    while (!request && m_upload.step < 3) {
        switch (m_upload.step++) {
        case 0:
            if (m_upload.vendorExtension)
                request = m_device->submitDeviceInfoRequest(*m_upload.vendorExtension, AllComponents);
            break;
        case 1:
            // The refusal takes effect at this step, so a vendor extension from step 0 has already
            // been sent and finished by then. The device data of step 2 is not sent any more.
            if (m_upload.modelInfo && m_upload.modelInfoRefused) {
                showFailure(Ost::AbstractRequest::ProcessingError);
                return;
            }
            if (m_upload.modelInfo)
                request = m_device->submitDeviceInfoRequest(*m_upload.modelInfo, MainComponent);
            break;
        case 2:
            if (m_upload.deviceData)
                request = m_device->submitDeviceDataRequest(*m_upload.deviceData, AllComponents);
            break;
        }
    }
    if (!request) {
        // Named with its class, because a plain accept would call this dialog's own override and
        // start gathering again.
        QDialog::accept();
        return;
    }
    // Success leads to the next step, failure to the message and the end of the dialog. A failed
    // request thus stops the sequence, while the steps finished before it are not taken back.
    connect(holdUntilEnd(request), &Ost::AbstractRequest::finished, this, &DeviceInfoDialog::runNextStep);
    connect(request, &Ost::AbstractRequest::failed, this,
            [this](Ost::AbstractRequest::FailureReason reason) { showFailure(reason); });
}

// Reports why the upload ended and closes the dialog as rejected. Reasons without a text of their
// own, such as the ProcessingError used for a refused record, get the system error text. The
// stored name is used when the device is gone.
void DeviceInfoDialog::showFailure(int reason)
{
    const QString name = m_device ? m_device->name() : m_deviceName;
    QString text;
    switch (reason) {
    case Ost::AbstractRequest::Aborted:
        text = tr("Setting Device Info on %1 failed:\nRequest was aborted.").arg(name);
        break;
    case Ost::AbstractRequest::Rejected:
        text = tr("Request to set Device Info was rejected by \"%1\".").arg(name);
        break;
    case Ost::AbstractRequest::TimedOut:
        text = tr("Request to set Device Info on \"%1\" timed out.").arg(name);
        break;
    default:
        text = tr("Setting Device Info on \"%1\" failed due to a system error.").arg(name);
        break;
    }
    // Plain text keeps characters in the device name from being read as markup, and it also
    // honours the line break in the first message.
    OstGui::userDialogs().messageBox(QMessageBox::Critical, this, tr("Failed Setting Device Info"), text,
                                     QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    // Comes after the message box and calls the base class directly, which passes by overrides of
    // reject.
    QDialog::reject();
}
