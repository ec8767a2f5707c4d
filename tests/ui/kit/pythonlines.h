#pragma once

// Debian's python3 (which has numpy) as an oracle: the lines a script prints.

#include <QByteArrayList>
#include <QProcess>

#include <gtest/gtest.h>

namespace OstTest {

inline QByteArrayList pythonLines(const QString &script)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    EXPECT_TRUE(py.waitForFinished(60000)) << "python3 did not finish";
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    return py.readAllStandardOutput().trimmed().split('\n');
}

} // namespace OstTest
