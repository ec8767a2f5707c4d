/*
 * Calls the action inside a try block and turns a std::exception into a log line, a message box
 * and a false result. Other thrown types pass through to the caller, and whatever the action did
 * before it threw stays done, so callers restore their own state.
 */
#include "ui/designer/guardedaction.h"

#include "ui/kit/userdialogs.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>

#include <exception>

bool runGuardedAction(QWidget *parent, const std::function<void()> &action)
{
    QString what;
    try {
        action();
        return true;
    } catch (const std::exception &e) {
        // The text is copied because the exception ends with this block, while the box opens after
        // it.
        what = QString::fromUtf8(e.what());
    }
    qCritical().noquote() << "Designer action failed:" << what;
    OstGui::userDialogs().messageBox(
        QMessageBox::Critical, parent, QCoreApplication::translate("KyrDeveloperWindow", "Action Failed"),
        QCoreApplication::translate("KyrDeveloperWindow", "The action could not be completed:\n%1")
            .arg(what));
    return false;
}
