#pragma once

// The strip across the top of a controller window: the device's name, the preset it runs with the menu of
// preset actions, the input selection, the sync state with a warning for unreadable custom controllers, and
// the master gain with master mute. Every command goes through the device's sync manager or preset-list
// syncer. GUI thread.

#include "core/preset/ostnamespace.h"

#include <QWidget>

#include <memory>

class LedIndicator;
class PopUpExplicationIcon;
class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QStackedWidget;

namespace Ost {
class Device;
class DeviceConfigRepo;
class DPreset;
} // namespace Ost
namespace OstGui {
class LineEdit;
}
namespace Tav {
class InputSelectorModel;
class SyncManagerAmp;
class UserPresetNameValidator;
namespace Cus {
class DeviceWatcher;
}
} // namespace Tav

namespace KyrCon {

class Toolbar : public QWidget
{
    Q_OBJECT
public:
    enum PresetAction
    {
        SaveNew,
        Revert,
        Overwrite,
        Delete,
        Export,
        Import,
        PresetActionCount
    };

    // Nothing handed in is owned; all of it outlives the toolbar. The user-preset action is the manager
    // window's "Manage User Presets..." of the device, shown last in the preset menu (null: left out).
    Toolbar(Tav::SyncManagerAmp *syncManager, const Ost::DeviceConfigRepo *repository,
            Tav::Cus::DeviceWatcher *watcher, QAction *userPresetAction, bool developerMode,
            QWidget *parent = nullptr);
    ~Toolbar() override;

    void setDevice(Ost::Device *device);

    void switchPreset();
    void revertPreset();
    void beginNewUserPreset();
    void finishNewUserPreset();
    void cancelNewUserPreset();
    void deleteActiveUserPreset();
    void updatePresetActions();
    void updateSyncState();
    void updateCusConWarning();
    // The item of the input id's low byte becomes current without being sent back.
    void showUserInput(int inputId);
    void selectInput();
    void sendMasterGain();
    // Shown without being sent back.
    void showMasterGain(double gain, bool mute);

    // The edited preset as a user-preset file, or in developer mode also as the device's binary image; the
    // setting "userPresetPath" keeps the last exported file.
    void exportUserPreset();
    // A user-preset file on the base preset the device holds at its index goes to the device as a new user
    // preset that becomes active.
    void importUserPreset();
    void showImportError(const QString &text);

    QAction *presetAction(PresetAction which) const { return m_actions[which]; }
    QMenu *presetMenu() const { return m_presetMenu; }
    bool isNamingUserPreset() const { return m_naming; }

private:
    struct Form;

    void buildPresetMenu();
    void fillPresetSelector();
    bool userPresetsSupported() const;

    std::unique_ptr<Form> m_form;
    Ost::Device *m_device = nullptr;
    Tav::SyncManagerAmp *m_syncManager;
    Ost::DPreset *m_preset;
    const Ost::DeviceConfigRepo *m_repository;
    Tav::Cus::DeviceWatcher *m_watcher;
    Tav::InputSelectorModel *m_inputModel;
    Tav::UserPresetNameValidator *m_nameValidator;
    QAction *m_actions[PresetActionCount] = {};
    QAction *m_userPresetAction;
    QMenu *m_presetMenu = nullptr;
    bool m_developerMode;
    bool m_updating = false;
    bool m_naming = false;
};

} // namespace KyrCon
