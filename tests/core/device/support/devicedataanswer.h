#pragma once

// A V2 device-data answer packed by Python's struct, independently of the program's readers: two header bytes
// (flags 0), the 68-byte entry, the settings block.

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace OstTest {

struct DeviceDataFields
{
    int type = 176;
    quint32 firmware = 0x01000400;
    int components = 1;
    const char *name = "dev";
    int serial = 0;
    QByteArray settings; // the settings block after the entry
};

inline QByteArray deviceDataAnswer(const DeviceDataFields &f)
{
    static const char *script =
        "import struct, sys\n"
        "t, fw, n, name, ext = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], "
        "sys.argv[5]\n"
        "serial = int(sys.argv[6])\n"
        "entry = struct.pack('<HBBIHHHIIIBBB4x32sB2x', t, 0, 0, fw, serial, 0, 0, 0, 0, 0, 0, n, 0,\n"
        "                    name.encode(), 1)\n"
        "assert len(entry) == 68\n"
        "sys.stdout.buffer.write(struct.pack('<BB', 0, 0) + entry + bytes.fromhex(ext))\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), QString::number(f.type),
                  QString::number(f.firmware), QString::number(f.components), QString::fromLatin1(f.name),
                  QString::fromLatin1(f.settings.toHex()), QString::number(f.serial)});
    EXPECT_TRUE(python.waitForFinished(10000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    return python.readAllStandardOutput();
}

} // namespace OstTest
