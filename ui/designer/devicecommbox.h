#pragma once

// A raw test terminal for developers: single protocol commands to the device on the chosen connection, and
// what comes back, printed as text.

#include "core/device/transport/connectioninfo.h"

#include <QGroupBox>

#include <memory>

class PresetManager;
class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace Ost {
class BinaryConverter;
class DeviceCommand;
class DeviceCommunicator;
class V2DeviceCommandFactory;
} // namespace Ost

class DeviceCommBox : public QGroupBox
{
    Q_OBJECT

public:
    // Nothing is owned. The device model's column 2 holds the connection in Qt::UserRole.
    DeviceCommBox(Ost::DeviceCommunicator *communicator, PresetManager *presetManager,
                  QAbstractItemModel *deviceModel, QWidget *parent = nullptr);
    ~DeviceCommBox() override;

    Ost::ConnectionInfo selectedConnection() const;

private:
    void onConnectionChanged();
    void updateButtons();
    void announce(const QString &text);
    void queue(const Ost::DeviceCommand &command);
    void sendPreset();

    Ost::DeviceCommunicator *m_communicator;
    PresetManager *m_presetManager;
    Ost::BinaryConverter *m_converter;
    std::unique_ptr<Ost::V2DeviceCommandFactory> m_factory;
    QComboBox *m_portSelector;
    QCheckBox *m_nonResponses;
    QPlainTextEdit *m_terminal;
    QSpinBox *m_presetIndex;
    QSpinBox *m_component;
    QList<QPushButton *> m_buttons;
};
