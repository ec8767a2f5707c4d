#pragma once

// Accompanies one device request started from a dialog: the wait cursor while it runs, a critical box over
// the dialog when it fails, and the dialog closed when it ends either way.

#include <QString>

class QWidget;

namespace Ost {
class AbstractRequest;
class Device;
} // namespace Ost

// Returns at once. title and action name the same operation in title and sentence case ("Sending Vendor
// Data", "Sending vendor data"). The cursor comes back even when the dialog is gone before the request ends.
void watchRequest(QWidget *dialog, Ost::AbstractRequest *request, Ost::Device *device, const QString &title,
                  const QString &action);
