#pragma once

// The controller window of one amplifier: the toolbar, the main tab, four input and six output tabs over the
// device's live preset, and the glass overlay while the device is out of step. While it is shown it wants the
// live preset and the meters of the device's sync manager. Closing hides it; its owner deletes it. GUI thread.

#include "ui/controller/abstractcontrollerwindow.h"

#include "logic/devices/abstractsyncmanager.h"
#include "logic/devices/syncinterest.h"

class PcCusConConnector;
class PcGlassOverlay;
class QAction;
class QTabWidget;

namespace Ost {
class Device;
class DeviceConfigRepo;
class DPreset;
class TIAddr;
} // namespace Ost
namespace Tav {
class SyncManagerAmp;
namespace Cus {
class DeviceWatcher;
class Manager;
} // namespace Cus
} // namespace Tav

namespace KyrCon {

class Toolbar;

class ControllerWindow : public AbstractControllerWindow
{
    Q_OBJECT
public:
    // Nothing handed in is owned; all of it outlives the window, which is top level (no parent). The
    // repository is the program's (a Tav::DCRUniversal), or a test's.
    ControllerWindow(const Ost::DeviceConfigRepo *repository, Ost::Device *device, Tav::SyncManagerAmp *syncManager,
                     QAction *userPresetAction, Tav::Cus::Manager *cusManager, bool developerMode,
                     QWidget *parent = nullptr);
    ~ControllerWindow() override;

    // Input tabs for the inputs the live preset has, output tabs for its active outputs.
    void updateTabStates();

    QTabWidget *tabWidget() const { return m_tabs; }
    Toolbar *toolbar() const { return m_toolbar; }
    PcGlassOverlay *overlay() const { return m_overlay; }
    const Tav::SyncInterest &interest() const { return m_interest; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void growForCurrentPage();

    QTabWidget *m_tabs;
    Ost::Device *m_device;
    Tav::Cus::Manager *m_cusManager;
    Tav::SyncManagerAmp *m_syncManager;
    Ost::DPreset *m_preset;
    Tav::SyncInterest m_interest;
    Tav::Cus::DeviceWatcher *m_watcher;
    PcCusConConnector *m_cusConConnector;
    Toolbar *m_toolbar;
    PcGlassOverlay *m_overlay;
    bool m_placed = false;
};

} // namespace KyrCon
