#pragma once

#include <QDialog>
#include <QUrl>

// Offers to view the changelog or to download the latest version in the web browser.
class SoftwareUpdateNotificationDialog : public QDialog
{
    Q_OBJECT

public:
    // With the build's update server address.
    explicit SoftwareUpdateNotificationDialog(QWidget *parent = nullptr);
    // The buttons open pages below the base address; with an empty one they open nothing.
    SoftwareUpdateNotificationDialog(const QString &baseAddress, QWidget *parent);

    void openChangelog();
    void openDownloadPage();

    // Empty when the base address is.
    QUrl changelogUrl() const;
    QUrl downloadUrl() const;

private:
    QString m_baseAddress;
};
