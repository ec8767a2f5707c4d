/*
 * Asks whether to take over a device's connection and reduces the answer to a bool, which is true
 * for the accepting button alone.
 */
#include "ui/manager/window/asktakeoverconnection.h"

#include "core/device/devices/device.h"
#include "ui/kit/userdialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

bool askTakeOverConnection(Ost::Device *device, QWidget *parent)
{
    if (!device)
        return false;
    const QString name = device->name();
    QMessageBox box(QMessageBox::Information,
                    QCoreApplication::translate("Ost::Device", "Take Over Connection to \"%1\"").arg(name),
                    QCoreApplication::translate("Ost::Device",
                                                "\"%1\" is currently engaged with another control "
                                                "unit. Do you want to take over its connection?")
                        .arg(name),
                    QMessageBox::Cancel, parent);
    // The name is the device's own and is shown as it stands.
    box.setTextFormat(Qt::PlainText);
    QPushButton *takeOver =
        box.addButton(QCoreApplication::translate("Ost::Device", "Take Over"), QMessageBox::AcceptRole);
    OstGui::userDialogs().exec(&box);
    // The button itself is compared, because exec() gives no standard button value for one added
    // with custom text. Cancel is also the box's escape button, so Escape ends up here as false.
    return box.clickedButton() == takeOver;
}
