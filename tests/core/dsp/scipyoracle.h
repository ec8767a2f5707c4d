#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <complex>
#include <vector>

// Runs tests/data/dsp/oracle.py with Debian's interpreter (which sees python3-scipy) and returns its float64
// output. A list of argument objects gives the results of all cases one after the other. Fails the calling test
// (via ADD_FAILURE) and returns an empty vector when the script does not run.
std::vector<double> runOracle(const QString &command, const QJsonValue &args);
std::vector<std::complex<double>> runComplexOracle(const QString &command, const QJsonValue &args);
