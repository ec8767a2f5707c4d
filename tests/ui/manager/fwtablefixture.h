#pragma once

// The device table over one device found by the real device manager, with a firmware repository over a
// temporary folder holding at most one synthetic firmware file for it.

#include "tests/core/device/firmware/uploadbench.h"
#include "tests/ui/manager/devicetablefixture.h"

namespace fwtabletest {

class FwTableTest : public devtabletest::DeviceTableTest
{
protected:
    // A network device of a type that takes KYR firmware (vendor 1, variant 0); the repository's file for it
    // when a version is given.
    Ost::Device *findWithFile(quint32 deviceFirmware, const QString &latest)
    {
        reset();
        QDir(dir.filePath(QStringLiteral("fw"))).removeRecursively();
        QDir(dir.path()).mkpath(QStringLiteral("fw"));
        if (!latest.isEmpty()) {
            QFile f(dir.filePath(QStringLiteral("fw/amp-01-1-v%1.sfwu").arg(latest)));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(uploadtest::fwuFile(64));
        }
        firmware = std::make_unique<Tav::FirmwareRepositoryUniversal>(dir.filePath(QStringLiteral("fw")),
                                                                      dir.filePath(QStringLiteral("lib")));
        devtabletest::DtFields f;
        f.type = 134;
        f.firmware = deviceFirmware;
        return find(f);
    }
};

} // namespace fwtabletest
