/*
 * Builds simulated devices from a small form and switches them between online and offline.
 * applyForm() folds the form into one stored description at each edit, so buildDevice() only has
 * to make a device from the description as it stands. The new device goes to the device manager
 * and to the list model, and toggleOnline() later finds it through the selected rows of that
 * model. Without a device manager the list and the switching still work.
 */
#include "ui/demo/mockdevicedialog.h"

#include "core/device/devices/mockdevice.h"
#include "core/preset/exception.h"
#include "logic/demo/mockdevicelistmodel.h"
#include "logic/devices/devicemanager.h"
#include "logic/presets/presetutils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString trMockDialog(const char *text)
{
    return QCoreApplication::translate("MockDeviceDialog", text);
}

// The device types a mock can be built of here, in menu order; all of them make Kyr mocks.
constexpr quint16 kMockDialogTypes[] = {140, 146, 141, 147, 142, 148, 143, 149, 128, 150, 144,
                                        151, 145, 152, 129, 130, 131, 132, 133, 136, 137};

// Separate bits of one flag word: both boxes ticked give 2 | 4 = 6, neither gives 0.
constexpr quint32 kAesFlag = 2;
constexpr quint32 kDanteFlag = 4;

} // namespace

// The description starts from the repository's defaults, and the form then replaces only its
// device type, feature flags and name. A further setting that the user should control needs a
// widget here, a line in applyForm() and a connection that triggers it.
MockDeviceDialog::MockDeviceDialog(const Ost::DeviceConfigRepo *repository, Tav::DeviceManager *deviceManager,
                                   QWidget *parent)
    : QDialog(parent), m_deviceListView(new QListView(this)), m_toggleOnlineButton(new QPushButton(this)),
      m_label(new QLabel(this)), m_nameEdit(new QLineEdit(this)), m_aesBox(new QCheckBox(this)),
      m_danteBox(new QCheckBox(this)), m_typeSelector(new QComboBox(this)),
      m_buildButton(new QPushButton(this)), m_description(Tav::defaultMockDescription(repository)),
      m_deviceManager(deviceManager), m_model(new Tav::MockDeviceListModel(this))
{
    setObjectName(QStringLiteral("MockDeviceDialog"));
    resize(400, 179);
    auto *columns = new QHBoxLayout(this);
    columns->setObjectName(QStringLiteral("horizontalLayout_2"));
    auto *listColumn = new QVBoxLayout;
    listColumn->setObjectName(QStringLiteral("verticalLayout"));
    auto *formColumn = new QVBoxLayout;
    formColumn->setObjectName(QStringLiteral("verticalLayout_2"));
    columns->addLayout(listColumn);
    columns->addLayout(formColumn);

    m_deviceListView->setObjectName(QStringLiteral("deviceListView"));
    // Several mocks are switched at once.
    m_deviceListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_toggleOnlineButton->setObjectName(QStringLiteral("toggleOnlineButton"));
    listColumn->addWidget(m_deviceListView);
    listColumn->addWidget(m_toggleOnlineButton);

    m_label->setObjectName(QStringLiteral("label"));
    m_label->setTextFormat(Qt::RichText);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_aesBox->setObjectName(QStringLiteral("aesBox"));
    m_danteBox->setObjectName(QStringLiteral("danteBox"));
    m_typeSelector->setObjectName(QStringLiteral("typeSelector"));
    m_buildButton->setObjectName(QStringLiteral("buildButton"));
    m_buildButton->setDefault(true);
    // The casts give the braced list a single element type, which could not be deduced from
    // pointers to different widget classes.
    for (QWidget *w : {static_cast<QWidget *>(m_label), static_cast<QWidget *>(m_nameEdit),
                       static_cast<QWidget *>(m_aesBox), static_cast<QWidget *>(m_danteBox),
                       static_cast<QWidget *>(m_typeSelector), static_cast<QWidget *>(m_buildButton)})
        formColumn->addWidget(w);

    setWindowTitle(trMockDialog("Mock Device Manager"));
    m_toggleOnlineButton->setText(trMockDialog("Toggle Online State"));
    m_label->setText(trMockDialog("<h3>New Mock Device</h3>"));
    m_nameEdit->setText(trMockDialog("My Mock"));
    m_aesBox->setText(trMockDialog("AES"));
    m_danteBox->setText(trMockDialog("Dante Rariza"));
    m_buildButton->setText(trMockDialog("Build Device"));

    // The type number travels as item data because rows follow menu order, not numeric order: row
    // 1 holds 146 and row 2 holds 141. The table can therefore be reordered without touching
    // applyForm().
    for (quint16 type : kMockDialogTypes)
        m_typeSelector->addItem(Tav::deviceTypeName(type), QVariant::fromValue<quint16>(type));
    m_deviceListView->setModel(m_model);
    // Called by hand because the signals are connected only below, which also keeps the filling
    // above from triggering it. The first item added became current, so the description starts
    // with type 140 and can be built without any edit.
    applyForm();

    connect(m_toggleOnlineButton, &QPushButton::clicked, this, &MockDeviceDialog::toggleOnline);
    connect(m_buildButton, &QPushButton::clicked, this, &MockDeviceDialog::buildDevice);
    connect(m_nameEdit, &QLineEdit::textChanged, this, &MockDeviceDialog::applyForm);
    connect(m_typeSelector, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MockDeviceDialog::applyForm);
    connect(m_danteBox, &QCheckBox::toggled, this, &MockDeviceDialog::applyForm);
    connect(m_aesBox, &QCheckBox::toggled, this, &MockDeviceDialog::applyForm);
}

MockDeviceDialog::~MockDeviceDialog() = default;

void MockDeviceDialog::applyForm()
{
    quint32 flags = 0;
    if (m_aesBox->isChecked())
        flags |= kAesFlag;
    if (m_danteBox->isChecked())
        flags |= kDanteFlag;
    const QVariant typeData = m_typeSelector->currentData();
    // With no current item the data is an invalid variant, which does not convert, and the type
    // falls back to 0.
    const quint16 type = typeData.canConvert<quint16>() ? typeData.value<quint16>() : 0;
    m_description.setDeviceTypeId(type);
    m_description.setFeatureFlags(flags);
    try {
        // Set last because a refused name leaves by exception: type and flags are already stored
        // by then.
        m_description.setName(m_nameEdit->text());
    } catch (const Ost::IllegalDeviceName &) {
        // Runs this again through textChanged, which then stores the replacement.
        m_nameEdit->setText(QStringLiteral("BAD NAME"));
    }
}

// The description is not reset afterwards, so pressing the button again builds another device from
// the same settings.
void MockDeviceDialog::buildDevice()
{
    Ost::MockDevice *device = Tav::createMockDevice(m_description, true);
    if (m_deviceManager)
        m_deviceManager->addDevice(device);
    m_model->addDevice(device);
}

// Each selected row flips by its own state, so a selection of one online and one offline device
// swaps the two.
void MockDeviceDialog::toggleOnline()
{
    const QModelIndexList rows = m_deviceListView->selectionModel()->selectedRows(0);
    if (rows.isEmpty()) {
        qWarning() << "What shall I toggle? No device selected.";
        return;
    }
    for (const QModelIndex &row : rows) {
        // The view shows the model directly, so a view row is also a model row. A sorting or
        // filtering proxy in between would need its indexes mapped back first.
        Ost::MockDevice *device = m_model->device(row.row());
        if (device->isOnline()) {
            device->setOnline(false);
        } else {
            // Goes online before being handed over, so the manager receives a device that already
            // reports itself online. It is the same object that buildDevice() made, added once
            // more; the offline branch makes no call to the manager.
            device->setOnline(true);
            if (m_deviceManager)
                m_deviceManager->addDevice(device);
        }
    }
}
