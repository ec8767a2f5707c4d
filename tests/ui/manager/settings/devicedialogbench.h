#pragma once

// The per-device settings dialogs against the scripted UDP device: a device with the entries and settings
// blocks a test gives, the dialog shown offscreen, the boxes answered by the test's seam, and the device-data
// writes the device got.

#include "tests/core/preset/pybytes.h"
#include "tests/ui/manager/upload/uploadbench.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace OstTest {

class DeviceDialogBench : public UploadBench
{
protected:
    static constexpr const char *DeviceName = "Amp <b>1</b>";

    // components entries alike, then the blocks as the device reports them.
    void start(quint8 vendor, const Ost::DdeList &blocks, quint32 features = 0, int type = 273,
               int components = 1, quint16 serial = 0x1234)
    {
        const QByteArray entry = deviceEntry(type, vendor, features, serial, Firmware, DeviceName);
        startDevice(QVector<QByteArray>(components, entry), blocks, {});
    }
    QList<ScriptedDevice::DeviceDataWrite> writes() const { return udp->messages().deviceDataWrites(); }
    static QPushButton *okButton(QDialog &dialog)
    {
        return dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Ok);
    }
    // Ok clicked; true when the dialog then closed by itself.
    bool okAndWait(QDialog &dialog)
    {
        okButton(dialog)->click();
        const bool closed = OstTest::waitUntil([&] { return !dialog.isVisible(); });
        settle();
        return closed;
    }
    static QString deviceName() { return QString::fromLatin1(DeviceName); }
};

} // namespace OstTest
