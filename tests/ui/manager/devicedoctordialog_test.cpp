// What the device table asks before it offers the doctor: the components' disagreements, on a test device and
// on a directly connected device with the same data entries.

#include "ui/manager/devicedoctordialog.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/protocol/protocolversion.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/logic/presets/devicefixture.h"

#include <gtest/gtest.h>

// Gives the same data entries to a test device and to a directly connected device and compares the
// flags that the dialog's static checks return. Differing names count on both, differing firmware
// only on the directly connected one. needsRepair has to agree with whether the flags are empty.
TEST(DeviceDoctorChecks, InconsistenciesOfTheComponents)
{
    using D = DeviceDoctorDialog;
    auto entry = [](const char *name, quint32 firmware) {
        OstTest::DeviceFields f;
        f.type = 1100;
        f.name = QString::fromLatin1(name);
        f.firmware = firmware;
        return OstTest::deviceEntry(f);
    };
    struct Case
    {
        QVector<QByteArray> entries;
        D::Inconsistency test;   // on a test device
        D::Inconsistency direct; // on a directly connected device
    };
    const quint32 a = OstTest::fw(1, 0, 4, 0), b = OstTest::fw(1, 0, 4, 1);
    const Case cases[] = {
        {{}, {}, {}},
        {{entry("x", a)}, {}, {}},
        {{entry("x", a), entry("x", a)}, {}, {}},
        {{entry("x", a), entry("y", a)}, D::DeviceName, D::DeviceName},
        {{entry("x", a), entry("x", b)}, {}, D::Firmware},
        {{entry("x", a), entry("x", a), entry("y", b)}, D::DeviceName, D::DeviceName | D::Firmware},
    };
    for (const Case &c : cases) {
        OstTest::TestDevice test(c.entries.size());
        test.data = Ost::DeviceData::fromEntries(c.entries);
        EXPECT_EQ(D::inconsistencies(&test), c.test) << c.entries.size();
        EXPECT_EQ(D::needsRepair(&test), c.test != D::Inconsistency());
        // Declared after the test device, whose comm it uses, so that it is destroyed first.
        Ost::DirectlyConnectedDevice direct(
            &test.comm, Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))), 1, Ost::V2);
        // The case without entries still passes a count of 1: qMax(1, 0).
        direct.init(test.data, nullptr, nullptr, qMax(1, int(c.entries.size())), {}, nullptr);
        EXPECT_EQ(D::inconsistencies(&direct), c.direct) << c.entries.size();
    }
    // A null device has nothing to repair and yields empty flags, so callers may ask without a
    // device.
    EXPECT_FALSE(D::needsRepair(nullptr));
    EXPECT_EQ(D::inconsistencies(nullptr), D::Inconsistency());
}
