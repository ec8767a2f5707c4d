/*
 * Counts the requests a dialog still waits for and ignores reject() until that count is back at
 * zero.
 */
#include "ui/manager/settings/devicewritedialog.h"

#include "core/device/requests/abstractrequest.h"

#include <memory>

void DeviceWriteDialog::reject()
{
    if (isWriting())
        return;
    QDialog::reject();
}

Ost::AbstractRequest *DeviceWriteDialog::holdUntilEnd(Ost::AbstractRequest *request)
{
    if (!request)
        return nullptr;
    ++m_runningWrites;
    // A request goes (destroyed) after its end: it lets go once only.
    auto held = std::make_shared<bool>(true);
    const auto release = [this, held] {
        if (*held) {
            *held = false;
            --m_runningWrites;
        }
    };
    connect(request, &Ost::AbstractRequest::finished, this, release);
    connect(request, &Ost::AbstractRequest::failed, this, release);
    // Covers a request deleted without reporting an end, which would otherwise leave the count
    // raised and the dialog impossible to dismiss.
    connect(request, &QObject::destroyed, this, release);
    return request;
}
