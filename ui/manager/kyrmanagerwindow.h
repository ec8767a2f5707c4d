#pragma once

// The main window. For now a plain frame with its title, its style and the single-instance messages; the
// device table, the managers and the dialogs come with their own classes.

#include <QByteArray>
#include <QHostAddress>
#include <QMainWindow>
#include <QString>

namespace Tav {
class DCRUniversal;
struct VendorTable;
} // namespace Tav

class KyrManagerWindow : public QMainWindow
{
    Q_OBJECT

public:
    // vendors is not owned and may be null; interfaceAddress is null when none was given.
    KyrManagerWindow(Tav::DCRUniversal &repository, const Tav::VendorTable *vendors, int flashSizeMbit,
                     const QHostAddress &interfaceAddress, QWidget *parent = nullptr);
    ~KyrManagerWindow() override;

    // "%1 Manager" with the application name.
    static QString managerTitle();

    // "raise" brings the window to the front; "open:" carries a UTF-8 path; anything else is ignored.
    void handleApplicationMessage(const QByteArray &message);
    void openFile(const QString &path);

private:
    Tav::DCRUniversal &m_repository;
    const Tav::VendorTable *m_vendors;
    int m_flashSizeMbit;
    QHostAddress m_interfaceAddress;
};
