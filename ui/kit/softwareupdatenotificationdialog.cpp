/*
 * Builds a dialog with a text, a changelog browser and three buttons, and forms the addresses of
 * the two web pages it can open. A click on either page button runs the matching open method,
 * which asks for its URL and hands it to the desktop, and then closes the dialog. The base address
 * is fixed at construction and both URLs are built from it on demand.
 */
#include "ui/kit/softwareupdatenotificationdialog.h"

#include "ui/kit/systemupdatechecker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

SoftwareUpdateNotificationDialog::SoftwareUpdateNotificationDialog(QWidget *parent)
    : SoftwareUpdateNotificationDialog(OstGui::updateServerBaseAddress(), parent)
{
}

SoftwareUpdateNotificationDialog::SoftwareUpdateNotificationDialog(const QString &baseAddress,
                                                                   QWidget *parent)
    : QDialog(parent), m_baseAddress(baseAddress)
{
    setObjectName(QStringLiteral("SoftwareUpdateNotificationDialog"));
    resize(539, 300);
    setWindowTitle(tr("Software Update Available"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *info = new QLabel(
        tr("You are currently using version ABC, but version XYZ is available for download:"), this);
    info->setObjectName(QStringLiteral("infoLabel"));
    layout->addWidget(info);
    auto *browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("changelogBrowser"));
    // The text browser does not follow a clicked link itself and so keeps showing its own text.
    browser->setOpenLinks(false);
    browser->setToolTip(tr("Application Changelog"));
    layout->addWidget(browser);

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    auto *viewChangelog = new QPushButton(tr("View Complete Changelog"), this);
    viewChangelog->setObjectName(QStringLiteral("viewChangelogButton"));
    viewChangelog->setDefault(false);
    // A push button in a dialog is auto-default by itself and would take the Enter key once it has
    // the focus. Switched off here, it leaves Enter to the default button.
    viewChangelog->setAutoDefault(false);
    auto *download = new QPushButton(tr("Download Latest Version"), this);
    download->setObjectName(QStringLiteral("downloadButton"));
    download->setDefault(true);
    auto *closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    // Equal stretch shares the spare width between the two page buttons, while the close button
    // stays at its natural width.
    buttons->addWidget(viewChangelog, 1);
    buttons->addWidget(download, 1);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(viewChangelog, &QPushButton::clicked, this, [this] {
        openChangelog();
        close();
    });
    connect(download, &QPushButton::clicked, this, [this] {
        openDownloadPage();
        close();
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

QUrl SoftwareUpdateNotificationDialog::changelogUrl() const
{
    if (m_baseAddress.isEmpty())
        return {};
    // For version 2.1 the address ends in "/changelog.html?since=2.1&show=designer,qem". The slash
    // is added here, so the base address is expected without one at its end. Both values go in
    // through a single arg() call, so a percent sign in the version cannot be mistaken for the
    // second placeholder.
    return QUrl(m_baseAddress + QStringLiteral("/changelog.html?since=%1&show=%2")
                                    .arg(QCoreApplication::applicationVersion(),
                                         QStringList{QStringLiteral("designer"), QStringLiteral("qem")}.join(
                                             QLatin1Char(','))));
}

QUrl SoftwareUpdateNotificationDialog::downloadUrl() const
{
    if (m_baseAddress.isEmpty())
        return {};
    return QUrl(m_baseAddress + QLatin1Char('/') + QStringLiteral("current.php"));
}

// With no server address the pages have no host, and the desktop would take them for local paths.
void SoftwareUpdateNotificationDialog::openChangelog()
{
    const QUrl url = changelogUrl();
    if (url.isEmpty())
        qDebug() << "No update server address; no changelog to open";
    else
        QDesktopServices::openUrl(url);
}

void SoftwareUpdateNotificationDialog::openDownloadPage()
{
    const QUrl url = downloadUrl();
    if (url.isEmpty())
        qDebug() << "No update server address; no download page to open";
    else
        QDesktopServices::openUrl(url);
}
