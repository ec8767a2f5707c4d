#pragma once

// The user presets stored on one device, managed through its user-preset list model: how many more fit, a
// busy animation while an operation runs, the explanation of the last failure, and a repair link when the
// components' lists disagree. GUI thread.

#include <QDialog>

class ExtendedBusyAnimation;
class QLabel;
class QPushButton;
class UserPresetTableView;
class ValidatingDelegate;

namespace Ost {
class Device;
class PresetListSyncer;
} // namespace Ost

namespace Tav {
class SyncManagerBase;
class UserPresetListModel;
class UserPresetNameValidator;
} // namespace Tav

class UserPresetManagerWindow : public QDialog
{
    Q_OBJECT

public:
    // The sync manager and the model are not owned and outlive the window.
    UserPresetManagerWindow(Tav::SyncManagerBase *syncManager, Tav::UserPresetListModel *model,
                            QWidget *parent = nullptr);
    ~UserPresetManagerWindow() override;

    UserPresetTableView *table() const { return m_table; }
    QPushButton *newPresetButton() const { return m_newPresetButton; }
    QLabel *freeSpaceLabel() const { return m_freeSpaceLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    ExtendedBusyAnimation *busyAnimation() const { return m_busy; }

Q_SIGNALS:
    void deviceDoctorRequested(Ost::Device *device);

private:
    void updateTitle();
    void updateFreeSpace();
    void updateEnabled();
    void updateNewPresetButton();
    // -1 while the device has not reported it.
    int freeSpace() const;
    void editAt(int row);

    Tav::SyncManagerBase *m_syncManager;
    Ost::PresetListSyncer *m_syncer;
    Tav::UserPresetListModel *m_model;
    Tav::UserPresetNameValidator *m_validator;
    ExtendedBusyAnimation *m_busy;
    QLabel *m_freeSpaceLabel;
    UserPresetTableView *m_table;
    QPushButton *m_newPresetButton;
    QLabel *m_statusLabel;
    ValidatingDelegate *m_nameDelegate;
    bool m_inconsistencyShown = false;
};
