#pragma once

// The input setting of a device that chooses its input by priority: one input, or a chain of two or three
// inputs with a sensitivity and a fall-back threshold each, sent through the device's sync manager. The
// factory of the controller windows makes it for devices of input-selection scheme 1. GUI thread.

#include "ui/manager/settings/devicewritedialog.h"

#include <QVector>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace Tav {
class AbstractSyncManager;
}

class InputSelectPlusDialog : public DeviceWriteDialog
{
    Q_OBJECT
public:
    // The sync manager is not owned and outlives the dialog.
    InputSelectPlusDialog(Tav::AbstractSyncManager *syncManager, QWidget *parent = nullptr);
    ~InputSelectPlusDialog() override;

    // Sends the setting shown; the dialog closes when the request has ended.
    void accept() override;

    // The mode of the current entry; 15 when there is none.
    int currentMode() const;
    // Valid: a known mode, a channel chosen for the chains, and inputs to send.
    bool isValidSetting() const;

private:
    void fillModes();
    void updatePage();
    void onModeChanged();
    void setDefaults();
    void updateOkButton();
    void reloadDeviceSetting();
    // The channel whose list is sent: the chosen one; the single inputs are alike on every channel.
    int sendChannel() const;
    QVector<int> currentPriorities() const;
    QList<QDoubleSpinBox *> currentSensitivityBoxes() const;

    Tav::AbstractSyncManager *m_syncManager;
    QVector<int> m_inputChoiceIds;
    bool m_showingDeviceSetting = false;
    bool m_sending = false;

    QComboBox *m_inputSelect;
    QStackedWidget *m_stackedWidget;
    QWidget *m_fallbackPage;
    QWidget *m_unknownPage;
    QWidget *m_simplePage;
    QComboBox *m_channelBox;
    QPushButton *m_defaultButtonFallback;
    QPushButton *m_defaultButtonSimple;
    QLabel *m_sensLabel;
    QDoubleSpinBox *m_sensBox;
    QLabel *m_prioSensLabels[3];
    QDoubleSpinBox *m_prioSensBoxes[3];
    QLabel *m_prioThreshLabels[3];
    QDoubleSpinBox *m_prioThreshBoxes[3];
    QDialogButtonBox *m_buttonBox;
};
