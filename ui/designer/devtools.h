#pragma once

// The developer tools window: the device command terminal on the serial line, and the plain VT9 export of the
// working preset.

#include <QMainWindow>

#include <memory>

class DeviceCommBox;
class PresetManager;
class QAbstractItemModel;
class QPushButton;
class Vt9FirWriter;

namespace Ost {
class SlipDataExchanger;
}

class DevTools : public QMainWindow
{
    Q_OBJECT

public:
    // Nothing is owned; all must outlive the window.
    DevTools(Ost::SlipDataExchanger *serialCommunicator, PresetManager *presetManager,
             QAbstractItemModel *deviceModel, QWidget *parent = nullptr);
    ~DevTools() override;

    DeviceCommBox *commBox() const { return m_commBox; }
    QPushButton *exportButton() const { return m_export; }

public Q_SLOTS:
    void exportVt9FirXmlPlainText();

private:
    PresetManager *m_presetManager;
    std::unique_ptr<Vt9FirWriter> m_writer;
    DeviceCommBox *m_commBox;
    QPushButton *m_export;
};
