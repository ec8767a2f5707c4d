#pragma once

// The device table over devices found by the real device manager, with a firmware repository over a temporary
// folder holding synthetic firmware files for them.

#include "tests/core/device/firmware/uploadbench.h"
#include "tests/ui/manager/table/devicetablefixture.h"

#include <utility>

namespace fwtabletest {

class FwTableTest : public devtabletest::DeviceTableTest
{
protected:
    // A network device of a type that takes KYR firmware (vendor 1, variant 0); the repository's file for it
    // when a version is given.
    Ost::Device *findWithFile(quint32 deviceFirmware, const QString &latest)
    {
        reset();
        QList<std::pair<QString, QByteArray>> files;
        if (!latest.isEmpty())
            files.append({QStringLiteral("amp-01-1-v%1.sfwu").arg(latest), uploadtest::fwuFile(64)});
        writeRepository(files);
        devtabletest::DtFields f;
        f.type = 134;
        f.firmware = deviceFirmware;
        return find(f);
    }
    // Several devices of the fields and the repository over the files (name, contents).
    QList<Ost::Device *> findSeveralWithFiles(const QList<devtabletest::DtFields> &fields,
                                              const QList<std::pair<QString, QByteArray>> &files)
    {
        reset();
        writeRepository(files);
        return findSeveral(fields);
    }
    // A device of that KYR type with firmware 1.0.4.0.
    static devtabletest::DtFields kyrFields(const char *name, int vendor = 1)
    {
        devtabletest::DtFields f;
        f.type = 134;
        f.firmware = devtabletest::dtFw(1, 0, 4, 0);
        f.name = name;
        f.vendor = vendor;
        return f;
    }

private:
    void writeRepository(const QList<std::pair<QString, QByteArray>> &files)
    {
        QDir(dir.filePath(QStringLiteral("fw"))).removeRecursively();
        QDir(dir.path()).mkpath(QStringLiteral("fw"));
        for (const auto &[name, contents] : files) {
            QFile f(dir.filePath(QStringLiteral("fw/") + name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        firmware = std::make_unique<Tav::FirmwareRepositoryUniversal>(dir.filePath(QStringLiteral("fw")),
                                                                      dir.filePath(QStringLiteral("lib")));
    }
};

} // namespace fwtabletest
