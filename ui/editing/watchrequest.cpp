/*
 * Shows a wait cursor, then ties the request's failed, finished and destroyed signals to handlers
 * that take it down again. The failed and finished handlers also close the dialog, the former
 * after a message box. The handlers share one cursor object through copies of the same closure,
 * which keeps it alive as long as one of the connections exists.
 */
#include "ui/editing/watchrequest.h"

#include "core/device/devices/device.h"
#include "core/device/requests/abstractrequest.h"
#include "ui/kit/userdialogs.h"
#include "ui/kit/waitcursor.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

void watchRequest(QWidget *dialog, Ost::AbstractRequest *request, Ost::Device *device, const QString &title,
                  const QString &action)
{
    // Exactly one restore per watch, whichever of the request's ends comes first.
    auto cursor = std::make_shared<OstGui::WaitCursor>();
    cursor->show();
    const auto restoreCursor = [cursor] { cursor->restore(); };
    // Without a request no signal will ever come, so the cursor is given back at once and the
    // dialog stays open.
    if (!request) {
        restoreCursor();
        return;
    }
    // The device may be deleted while the request runs; the guard then turns null and the message
    // shows an empty name.
    QPointer<Ost::Device> deviceGuard(device);
    QObject *context = dialog ? static_cast<QObject *>(dialog) : request;
    QObject::connect(
        request, &Ost::AbstractRequest::failed, context,
        [dialog, deviceGuard, title, action, restoreCursor](Ost::AbstractRequest::FailureReason r) {
            // The cursor is restored before the box opens, so the user does not answer it under a
            // wait cursor.
            restoreCursor();
            // The three-argument arg fills all places in one pass, so a "%1" inside a device name
            // is left as it is.
            OstGui::userDialogs().messageBox(QMessageBox::Critical, dialog,
                                             QObject::tr("Error %1").arg(title),
                                             QObject::tr("%1 on \"%2\" failed: \n%3")
                                                 .arg(action, deviceGuard ? deviceGuard->name() : QString(),
                                                      Ost::AbstractRequest::failureReasonText(r)),
                                             QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
            if (dialog)
                dialog->close();
        });
    QObject::connect(request, &Ost::AbstractRequest::finished, context, [dialog, restoreCursor] {
        restoreCursor();
        if (dialog)
            dialog->close();
    });
    // A dialog that went first takes its connections along; the request's end still gives the cursor back.
    QObject::connect(request, &QObject::destroyed, restoreCursor);
}
