#pragma once

// The pane over a controller window while its device is out of step: what went wrong in one line, the
// progress of a running synchronisation, and the button that synchronises again or takes the connection over.
// GUI thread.

#include "ui/kit/glassoverlay.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace Ost {
class Device;
}
namespace Tav {
class SyncManagerAmp;
}

class PcGlassOverlay : public GlassOverlay
{
    Q_OBJECT
public:
    // Neither the device nor the sync manager is owned; both outlive the overlay.
    PcGlassOverlay(Ost::Device *device, Tav::SyncManagerAmp *syncManager, QWidget *parent);
    ~PcGlassOverlay() override;

    void updateFromLinkState();

    QLabel *label() const { return m_label; }
    QProgressBar *progressBar() const { return m_progress; }
    QPushButton *button() const { return m_button; }

private:
    void onButtonClicked();

    Ost::Device *m_device;
    Tav::SyncManagerAmp *m_syncManager;
    QLabel *m_label;
    QProgressBar *m_progress;
    QPushButton *m_button;
};
