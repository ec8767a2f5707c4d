/*
 * Builds the PIN form and writes a screen-lock record to the device. Each change in either field
 * runs check(), which sorts the entry into one of four states; that state decides whether Ok is
 * enabled and whether the mismatch label shows. accept() relies on the button's state instead of
 * comparing the fields again. It sends a single request, and the dialog closes when that request
 * finishes or fails.
 */
#include "ui/manager/settings/setpassworddialog.h"

#include "core/device/devices/device.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/preset/screenlockrecord.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/userdialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

namespace Zos {

namespace {
// Every component takes the record.
constexpr quint8 AllComponents = 255;

QLineEdit *pinEdit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(4);
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(SetPasswordDialog::tr("PIN"));
    // The mask takes digits only and requires all four: with 12 typed, hasAcceptableInput() is
    // still false. text() leaves the blanks out, so an untouched field reads as empty, which
    // check() depends on.
    edit->setInputMask(QStringLiteral("9999"));
    return edit;
}
} // namespace

SetPasswordDialog::SetPasswordDialog(Ost::Device *device, QWidget *parent)
    : DeviceWriteDialog(parent), m_device(device)
{
    setObjectName(QStringLiteral("Zos__SetPasswordDialog"));
    resize(416, 239);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSizeConstraint(QLayout::SetFixedSize);

    m_explanationLabel = new QLabel(tr("Enter the new PIN to protect your device XYZ:"), this);
    m_explanationLabel->setObjectName(QStringLiteral("explanationLabel"));
    m_explanationLabel->setWordWrap(true);
    // The device name is put into this label further down, and markup characters in it must show
    // as they are.
    m_explanationLabel->setTextFormat(Qt::PlainText);
    grid->addWidget(m_explanationLabel, 0, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
    m_pwEdit1 = pinEdit("pwEdit1", this);
    grid->addWidget(m_pwEdit1, 2, 0);
    auto *label2 = new QLabel(tr("PIN"), this);
    label2->setObjectName(QStringLiteral("label_2"));
    grid->addWidget(label2, 2, 1);
    m_pwEdit2 = pinEdit("pwEdit2", this);
    grid->addWidget(m_pwEdit2, 3, 0);
    auto *label3 = new QLabel(tr("Repeat PIN"), this);
    label3->setObjectName(QStringLiteral("label_3"));
    grid->addWidget(label3, 3, 1);
    m_showPasswdBox = new QCheckBox(tr("Let me see what I'm typing"), this);
    m_showPasswdBox->setObjectName(QStringLiteral("showPasswdBox"));
    grid->addWidget(m_showPasswdBox, 4, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 5, 0);
    m_lockScreenBox = new QCheckBox(tr("Lock screen immediately"), this);
    m_lockScreenBox->setObjectName(QStringLiteral("lockScreenBox"));
    m_lockScreenBox->setChecked(true);
    grid->addWidget(m_lockScreenBox, 6, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 7, 0);
    m_errorLabel = new QLabel(tr("Error: The repeated PIN is not the same!"), this);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setProperty("isWarning", true);
    grid->addWidget(m_errorLabel, 8, 0);
    grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 9, 0);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(m_buttonBox, 10, 0, 1, 2);
    setTabOrder(m_pwEdit1, m_pwEdit2);
    setTabOrder(m_pwEdit2, m_showPasswdBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &SetPasswordDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &SetPasswordDialog::reject);

    m_buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Set PIN"));
    // The box starts unchecked, which matches the hidden echo mode set in pinEdit(), so no first
    // call is needed.
    connect(m_showPasswdBox, &QCheckBox::toggled, this, &SetPasswordDialog::setEcho);
    connect(m_pwEdit1, &QLineEdit::textChanged, this, &SetPasswordDialog::check);
    connect(m_pwEdit2, &QLineEdit::textChanged, this, &SetPasswordDialog::check);
    m_pwEdit1->setFocus();
    // The layout holds the dialog at its size hint. Without the kept space the dialog would change
    // its height each time the error label appears or goes.
    QSizePolicy keepSpace = m_errorLabel->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    m_errorLabel->setSizePolicy(keepSpace);
    // Sets the first state: both fields are empty, so Ok is disabled and the error label hidden.
    check();

    const QString name = device ? device->name() : QString();
    m_deviceName = name;
    m_explanationLabel->setText(
        tr("Set a PIN consisting of 4 digits to lock the device screen of \"%1\"").arg(name));
    setWindowTitle(tr("Set PIN for \"%1\"...").arg(name));
}

void SetPasswordDialog::setEcho(bool visible)
{
    const QLineEdit::EchoMode mode = visible ? QLineEdit::Normal : QLineEdit::Password;
    m_pwEdit1->setEchoMode(mode);
    m_pwEdit2->setEchoMode(mode);
}

void SetPasswordDialog::check()
{
    const QString t1 = m_pwEdit1->text();
    const QString t2 = m_pwEdit2->text();
    // Mismatch is what is left once the other cases are ruled out. Empty and incomplete fields
    // must be tested first, or the error would show while the user is still typing. With 1234 in
    // the first field, a blank second field gives Empty, 12 gives Incomplete, 1243 gives Mismatch
    // and 1234 gives Match.
    Entry entry = Entry::Mismatch;
    if (t1.isEmpty() || t2.isEmpty())
        entry = Entry::Empty;
    else if (!m_pwEdit1->hasAcceptableInput() || !m_pwEdit2->hasAcceptableInput())
        entry = Entry::Incomplete;
    else if (t1 == t2)
        entry = Entry::Match;
    OstGui::repolish(m_pwEdit1);
    OstGui::repolish(m_pwEdit2);
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(entry == Entry::Match);
    m_errorLabel->setVisible(entry == Entry::Mismatch);
}

void SetPasswordDialog::accept()
{
    // The wait cursor also marks a running request, so another call of accept() returns here until
    // the answer has come.
    if (!m_device || m_waitCursor.isShown() || !m_buttonBox->button(QDialogButtonBox::Ok)->isEnabled())
        return;
    // The whole button box is disabled next, not Ok alone: typing still runs check(), which may
    // enable Ok, but a child of a disabled widget stays disabled.
    m_waitCursor.show();
    // A second click would send a second record.
    m_buttonBox->setEnabled(false);
    Ost::AbstractRequest *request = holdUntilEnd(m_device->submitDeviceInfoRequest(
        Ost::ScreenLockRecord::withPin(m_pwEdit1->text(), m_lockScreenBox->isChecked()), AllComponents));
    // With the dialog as context, the connection ends when the dialog is destroyed, so the lambda
    // cannot run on a deleted object.
    connect(request, &Ost::AbstractRequest::finished, this, [this] {
        m_waitCursor.restore();
        close();
    });
    connect(request, &Ost::AbstractRequest::failed, this, &SetPasswordDialog::onFailed);
}

void SetPasswordDialog::onFailed(Ost::AbstractRequest::FailureReason reason)
{
    // Restored before the message opens, so the user does not have to answer it under a wait
    // cursor.
    m_waitCursor.restore();
    OstGui::userDialogs().messageBox(
        QMessageBox::Critical, this, tr("Error Setting PIN"),
        tr("Something went wrong while trying to set a new PIN on \"%1\":\n%2")
            .arg(m_device ? m_device->name() : m_deviceName, Ost::AbstractRequest::failureReasonText(reason)),
        QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    close();
}

} // namespace Zos
