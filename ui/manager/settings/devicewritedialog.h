#pragma once

// A dialog that writes to a device. While a write runs its buttons are disabled, and Escape and the window's
// close button do nothing either, so that the answer, failure included, finds the dialog. The dialog's own
// close once the answer is in goes through as before. GUI thread.

#include <QDialog>

namespace Ost {
class AbstractRequest;
}

class DeviceWriteDialog : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;

    // True from a held request's start until it has ended either way.
    bool isWriting() const { return m_runningWrites > 0; }

public Q_SLOTS:
    // Does nothing while a write runs; Escape and the close button come here.
    void reject() override;

protected:
    // Holds the dialog until the request has finished, failed or gone, and returns it; null holds nothing.
    // Call it before connecting the dialog's own handlers of the request's end, so that they find the
    // dialog free to close.
    Ost::AbstractRequest *holdUntilEnd(Ost::AbstractRequest *request);

private:
    int m_runningWrites = 0;
};
