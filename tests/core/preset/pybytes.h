#pragma once

// Byte fixtures built by Python's struct module, an independent writer of the record layouts.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace OstTest {

// Evaluates a Python expression yielding bytes (struct is imported) and returns them.
inline QByteArray pyBytes(const QString &expression)
{
    QProcess p;
    const QString script =
        QStringLiteral("import struct, sys\nsys.stdout.buffer.write(%1)\n").arg(expression);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script});
    const bool finished = p.waitForFinished(60000);
    EXPECT_TRUE(finished) << "python3 did not finish";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

} // namespace OstTest
