// The Designer window's menu bar and the enabling of its actions.

#include "ui/designer/kyrdeveloperwindow.h"

void KyrDeveloperWindow::createMenus() {}

void KyrDeveloperWindow::updateVirtualOutputActions() {}

void KyrDeveloperWindow::updateDddExportAction() {}
