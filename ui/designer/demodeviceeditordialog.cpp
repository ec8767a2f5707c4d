/*
 * Edits values from two tables in one form. The constructor only builds the widgets; open() loads
 * them from the tables, and accept() writes them back and closes the dialog if both writes
 * succeed. Cancel writes nothing, and the next open() replaces whatever was left in the fields.
 * Showing the dialog in another way than open() would skip the loading, and OK would then save
 * stale or default values.
 */
#include "ui/designer/demodeviceeditordialog.h"

#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/projectsettings.h"
#include "logic/persistence/writefailure.h"
#include "ui/kit/userdialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The device_type_id for which open() locks the standalone flag and the whole device group,
// leaving just the revision to edit.
constexpr int amp2DeviceType = 176;

// Adds a row whose label is a widget of its own, tied to the box as its buddy. The parent owns
// both; the caller keeps the returned box to load and read it.
QCheckBox *addCheckRow(QFormLayout *form, QWidget *parent, const QString &text, const char *name)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    auto *label = new QLabel(text, parent);
    label->setBuddy(box);
    form->addRow(label, box);
    return box;
}

} // namespace

DemoDeviceEditorDialog::DemoDeviceEditorDialog(Tav::DemoDeviceSingletonTable *demoDevices,
                                               Tav::ProjectSettings *settings, QWidget *parent)
    : QDialog(parent), m_demoDevices(demoDevices), m_settings(settings)
{
    setWindowTitle(tr("Device Parameters"));
    auto *layout = new QVBoxLayout(this);

    auto *meta = new QGroupBox(tr("Meta Parameters"), this);
    auto *metaForm = new QFormLayout(meta);
    m_standalone = new QCheckBox(meta);
    m_standalone->setObjectName(QStringLiteral("isStandaloneBox"));
    // Kept as a member, unlike the other labels, because open() greys it out together with its
    // box.
    m_standaloneLabel = new QLabel(tr("Standalone Amp (Qem)"), meta);
    m_standaloneLabel->setBuddy(m_standalone);
    const QString standaloneTip = tr("Allow using DDD as definition for a standalone DSP Amp in Qem.") +
                                  QLatin1Char('\n') +
                                  tr("If not needed, uncheck this box for a smaller DDD file size.");
    m_standalone->setToolTip(standaloneTip);
    m_standaloneLabel->setToolTip(standaloneTip);
    metaForm->addRow(m_standaloneLabel, m_standalone);
    m_revision = new QSpinBox(meta);
    m_revision->setObjectName(QStringLiteral("revisionBox"));
    // The spin box clamps what it is given, so a stored revision outside the range appears as the
    // nearest bound, for instance 120 as 99, and OK saves that bound.
    m_revision->setRange(0, 99);
    metaForm->addRow(tr("DDD Revision"), m_revision);
    layout->addWidget(meta);

    m_demoDevBox = new QGroupBox(tr("Device Parameters"), this);
    m_demoDevBox->setObjectName(QStringLiteral("demoDevBox"));
    auto *devLayout = new QVBoxLayout(m_demoDevBox);
    auto *devForm = new QFormLayout;
    m_name = new QLineEdit(m_demoDevBox);
    m_name->setObjectName(QStringLiteral("nameEdit"));
    // The limit applies to setText() too, so a longer stored name is cut to 31 characters when it
    // is loaded.
    m_name->setMaxLength(maxNameLength);
    m_name->setPlaceholderText(tr("Enter name here"));
    devForm->addRow(tr("Demo Device Name"), m_name);
    m_analog2 = addCheckRow(devForm, m_demoDevBox, tr("Analog 2"), "analog2CheckBox");
    m_aes = addCheckRow(devForm, m_demoDevBox, tr("AES"), "aESCheckBox");
    m_dante = addCheckRow(devForm, m_demoDevBox, tr("Dante"), "danteCheckBox");
    devLayout->addLayout(devForm);
    auto *note = new QLabel(
        tr("Please check all types of inputs that are possibly supported by any variant your device."),
        m_demoDevBox);
    note->setWordWrap(true);
    devLayout->addWidget(note);
    layout->addWidget(m_demoDevBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DemoDeviceEditorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DemoDeviceEditorDialog::reject);
    layout->addWidget(buttons);
    // As large as every row and the whole note need in the fonts and style shown, and no larger: a size fixed
    // in pixels overlaps the rows and cuts the note once the fonts are larger than where it was measured.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

DemoDeviceEditorDialog::~DemoDeviceEditorDialog() = default;

void DemoDeviceEditorDialog::open()
{
    // Without settings, or without a stored number, the type is 0, which differs from
    // amp2DeviceType and leaves everything editable.
    const int deviceType = m_settings ? m_settings->value(QStringLiteral("device_type_id")).toInt() : 0;
    m_dante->setChecked(m_demoDevices->value(QStringLiteral("has_dante")).toBool());
    m_aes->setChecked(m_demoDevices->value(QStringLiteral("has_aes")).toBool());
    m_analog2->setChecked(m_demoDevices->value(QStringLiteral("has_analog2")).toBool());
    m_name->setText(m_demoDevices->value(QStringLiteral("name")).toString());
    m_standalone->setChecked(m_settings ? m_settings->isStandalone() : true);
    m_revision->setValue(m_settings ? m_settings->revision() : 0);
    // Disabling the group box disables all its children. Locked fields keep their loaded values,
    // and accept() writes these back with the rest.
    const bool editable = deviceType != amp2DeviceType;
    m_standalone->setEnabled(editable);
    m_standaloneLabel->setEnabled(editable);
    m_demoDevBox->setEnabled(editable);
    // Comes last so the window appears already filled. It shows the dialog window-modal and
    // returns at once; the outcome arrives through the dialog's signals.
    QDialog::open();
}

void DemoDeviceEditorDialog::accept()
{
    // Both writes are tried, whatever the first one gives, and a write that succeeded is kept when
    // the other fails. If both fail, the message names the settings, as the later assignment wins.
    // Pressing OK again writes both once more.
    const Ost::SqlSingeltonTable *refused = nullptr;
    if (!m_demoDevices->setDevice(m_name->text(), m_analog2->isChecked(), m_aes->isChecked(),
                                  m_dante->isChecked()))
        refused = m_demoDevices;
    if (m_settings && !m_settings->setValues({{QStringLiteral("revision"), m_revision->value()},
                                              {QStringLiteral("is_standalone"), m_standalone->isChecked()}}))
        refused = m_settings;
    if (refused) {
        // The dialog stays with what was entered, for another try.
        OstGui::userDialogs().messageBox(
            QMessageBox::Critical, this, tr("Saving Failed"),
            Tav::writeFailureText(tr("The device parameters"), refused->fileName(), refused->lastError()));
        return;
    }
    QDialog::accept();
}
