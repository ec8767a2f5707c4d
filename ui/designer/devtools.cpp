#include "ui/designer/devtools.h"

DevTools::DevTools(Ost::SlipDataExchanger *serialCommunicator, PresetManager *presetManager,
                   QAbstractItemModel *deviceModel, QWidget *parent)
    : QWidget(parent, Qt::Window), m_serialCommunicator(serialCommunicator), m_presetManager(presetManager),
      m_deviceModel(deviceModel)
{
    setObjectName(QStringLiteral("DevTools"));
    setWindowTitle(tr("Developer Tools"));
}

DevTools::~DevTools() = default;
