#pragma once

// The developer's mock-device manager: builds Kyr mock devices of a chosen type, name and options, registers
// each with the device manager like a found device, lists them and switches the selected ones offline and
// online. GUI thread.

#include "logic/demo/mockfactory.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace Ost {
class DeviceConfigRepo;
}

namespace Tav {
class DeviceManager;
class MockDeviceListModel;
} // namespace Tav

class MockDeviceDialog : public QDialog
{
    Q_OBJECT
public:
    // Neither the repository nor the device manager is owned; both must outlive the dialog, whose model owns
    // the mocks it built (the device manager holds them until then).
    MockDeviceDialog(const Ost::DeviceConfigRepo *repository, Tav::DeviceManager *deviceManager,
                     QWidget *parent = nullptr);
    ~MockDeviceDialog() override;

    // What the next build makes, as the form last wrote it.
    const Tav::MockDescription &description() const { return m_description; }
    Tav::MockDeviceListModel *model() const { return m_model; }

public Q_SLOTS:
    void applyForm();
    void buildDevice();
    void toggleOnline();

private:
    QListView *m_deviceListView;
    QPushButton *m_toggleOnlineButton;
    QLabel *m_label;
    QLineEdit *m_nameEdit;
    QCheckBox *m_aesBox;
    QCheckBox *m_danteBox;
    QComboBox *m_typeSelector;
    QPushButton *m_buildButton;
    Tav::MockDescription m_description;
    Tav::DeviceManager *m_deviceManager;
    Tav::MockDeviceListModel *m_model;
};
