/*
 * Runs one firmware upload behind a modal dialog whose bottom row is a stack of three pages: Start
 * and Cancel, the progress bar, then Close. The constructor wires the uploader's signals to the
 * label, the bar and the pages, so after the start the uploader alone moves the dialog on. A
 * target version, when there is one, has to be set before the dialog runs, because it rewrites the
 * label that log messages later take over. The quit note is held from the start until the uploader
 * reports its end.
 */
#include "ui/manager/firmware/firmwareupdatedialog.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/firmware/firmwareuploader.h"
#include "core/preset/firmwareversionnumber.h"
#include "ui/kit/guihelpers.h"
#include "ui/manager/firmware/uploadquitnote.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

QString updateNote()
{
    return FirmwareUpdateDialog::tr(
        "\n\t<p>Please note:</p>\n\t<p><strong>Interrupting the update process may break your device."
        "</strong><br/>\n\tBefore you start, please check that ...</p>\n\t<ul>\n\t<li>... your computer is "
        "attached to a reliable power supply.</li>\n\t<li>... your computer is connected to the device via a "
        "reliable (wired)\n\tnetwork.</li>\n\t</ul>\n");
}

} // namespace

FirmwareUpdateDialog::FirmwareUpdateDialog(Ost::FirmwareUploader *uploader,
                                           Ost::DirectlyConnectedDevice *device, QWidget *parent)
    : QDialog(parent), m_uploader(uploader), m_device(device)
{
    setWindowTitle(tr("Firmware Upload on %1").arg(device->name()));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedWidth(OstGui::dpiScaled(440));

    m_label = new QLabel(updateNote(), this);
    m_label->setObjectName(QStringLiteral("messageLabel"));
    m_label->setTextFormat(Qt::RichText);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("QLabel { font-size:12px; }"));

    auto *buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    m_startButton = buttons->addButton(tr("Start"), QDialogButtonBox::AcceptRole);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_quitNote = new UploadQuitNote(tr("The program ends once the update has finished."), this);
    auto *closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));

    // The order of adding fixes the page numbers used elsewhere: 0 for Start and Cancel, 1 for the
    // progress bar, 2 for Close.
    m_pages = new QStackedLayout;
    m_pages->addWidget(buttons);
    m_pages->addWidget(m_progress);
    m_pages->addWidget(closeButton);
    m_pages->setCurrentIndex(0);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addStretch();
    layout->addWidget(m_label);
    layout->addStretch();
    layout->addWidget(m_quitNote);
    layout->addLayout(m_pages);

    connect(buttons, &QDialogButtonBox::accepted, this, &FirmwareUpdateDialog::startUpload);
    connect(buttons, &QDialogButtonBox::rejected, this, &FirmwareUpdateDialog::reject);
    connect(closeButton, &QPushButton::clicked, this, &FirmwareUpdateDialog::accept);
    // The uploader reports a fraction while the bar runs from 0 to 100, so 0.42 shows as 42.
    connect(uploader, &Ost::FirmwareUploader::transferProgressed, this,
            [this](double fraction) { m_progress->setValue(qRound(fraction * 100)); });
    connect(uploader, &Ost::FirmwareUploader::logOutputAvailable, m_label, &QLabel::setText);
    // Close appears after a failure as well as after a success; the outcome itself can only be
    // read from the last message in the label.
    connect(uploader, &Ost::FirmwareUploader::finished, this, [this] {
        m_pages->setCurrentIndex(2);
        m_quitNote->release();
    });
}

FirmwareUpdateDialog::~FirmwareUpdateDialog() = default;

void FirmwareUpdateDialog::setTargetVersion(const Ost::FirmwareVersionNumber &version)
{
    if (!m_device)
        return;
    const Ost::FirmwareVersionNumber current = m_device->firmwareVersion();
    // Device names come from the device and reach rich text.
    const QString name = m_device->name().toHtmlEscaped();
    const QString target = version.toDisplayString();
    QString text;
    if (version > current) {
        text = tr("<p>You are about to update the firmware on \"%1\" from version %2 to version %3.</p>")
                   .arg(name, current.toDisplayString(), target);
        m_startButton->setText(tr("Start Update"));
    } else if (version < current) {
        text = tr("<p>You are about to <strong>downgrade</strong> \"%1\" from firmware version %2 to version "
                  "%3.</p>")
                   .arg(name, current.toDisplayString(), target);
        m_startButton->setText(tr("Downgrade Firmware"));
    } else {
        text = tr("<p>You are about to <strong>reinstall firmware version %1</strong> on %2.</p>")
                   .arg(target, name);
        m_startButton->setText(tr("Reinstall Firmware"));
    }
    // Setting the text replaces the whole label, so the warning has to be appended again.
    m_label->setText(text + updateNote());
}

// Cancel, Escape and the window's close button all end up here, so this one check of the
// uploader's state covers them all.
void FirmwareUpdateDialog::reject()
{
    if (m_uploader->state() != Ost::FirmwareUploader::Idle)
        return;
    QDialog::reject();
}

void FirmwareUpdateDialog::startUpload()
{
    // The page and the hold come before the start: should the uploader finish within the call, its
    // handler must find both in place, or the dialog would be left on the progress page with the
    // quit still held.
    m_pages->setCurrentIndex(1);
    // Until the uploader has ended, a quit waits: the device may not survive an upload broken off.
    m_quitNote->hold();
    // The uploader ends only once the device is back or has not come back in time.
    m_uploader->start(m_device.data(), nullptr, true);
}
