#pragma once

// Helpers of the radiator and measurement tests: Debian's python3 with numpy/scipy as an independent oracle and
// as the maker of hostile fixtures.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/core/dsp/unseekablestream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace RadiatorTest {

// Runs a script with /usr/bin/python3 (not the first python3 on PATH, which may lack numpy/scipy).
inline QByteArray python(const QString &script, const QStringList &args = {})
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    const bool finished = p.waitForFinished(120000);
    EXPECT_TRUE(finished) << "python3 did not finish";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Whitespace-separated numbers printed by a script.
inline std::vector<double> numbers(const QByteArray &text)
{
    std::vector<double> out;
    std::istringstream in(text.toStdString());
    for (double v; in >> v;)
        out.push_back(v);
    return out;
}

} // namespace RadiatorTest
