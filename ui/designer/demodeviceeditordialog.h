#pragma once

// The demo-device values of a Designer project besides its presets: the demo device's name and possible input
// kinds (demo-device table), the DDD revision and the standalone flag (project settings). Written on OK only;
// a failed write is shown and the dialog stays open with what was entered.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace Tav {
class DemoDeviceSingletonTable;
class ProjectSettings;
} // namespace Tav

class DemoDeviceEditorDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int maxNameLength = 31;

    // Neither table is owned; the settings may be null.
    DemoDeviceEditorDialog(Tav::DemoDeviceSingletonTable *demoDevices, Tav::ProjectSettings *settings,
                           QWidget *parent = nullptr);
    ~DemoDeviceEditorDialog() override;

public Q_SLOTS:
    void open() override;
    void accept() override;

private:
    Tav::DemoDeviceSingletonTable *m_demoDevices;
    Tav::ProjectSettings *m_settings;
    QCheckBox *m_standalone;
    QLabel *m_standaloneLabel;
    QSpinBox *m_revision;
    QGroupBox *m_demoDevBox;
    QLineEdit *m_name;
    QCheckBox *m_analog2;
    QCheckBox *m_aes;
    QCheckBox *m_dante;
};
