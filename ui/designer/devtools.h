#pragma once

// The developer tools window. For now an empty top-level window; its tools come with the Designer.

#include <QWidget>

class QAbstractItemModel;
class PresetManager;

namespace Ost {
class SlipDataExchanger;
}

class DevTools : public QWidget
{
    Q_OBJECT

public:
    // Nothing is owned; all must outlive the window.
    DevTools(Ost::SlipDataExchanger *serialCommunicator, PresetManager *presetManager,
             QAbstractItemModel *deviceModel, QWidget *parent = nullptr);
    ~DevTools() override;

private:
    Ost::SlipDataExchanger *m_serialCommunicator;
    PresetManager *m_presetManager;
    QAbstractItemModel *m_deviceModel;
};
