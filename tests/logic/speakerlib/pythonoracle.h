#pragma once

// Runs /usr/bin/python3 (numpy, scipy) on a script with a JSON document on standard input and gives the JSON it
// prints.

#include <QJsonDocument>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace OstTest {

inline QJsonDocument runPython(const char *script, const QJsonDocument &input = QJsonDocument())
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script)});
    p.write(input.toJson(QJsonDocument::Compact));
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000)) << "python3 did not finish";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

} // namespace OstTest
