#pragma once

// An EQ measurement file of a design run against scipy's response of the sections its result entry lists.

#include "core/dsp/spkfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace OstTest {

// The largest relative deviation of a one-channel EQ file on the default grid from sosfreqz of the sections of
// entry `entry` in a result file, which Python's json reads (each section [b0, b1, b2, 1, a1, a2] from "coeffs").
inline double eqFileDeviation(const QString &resultFile, int entry, const QString &spk)
{
    Ost::SpkReader reader(std::make_unique<std::ifstream>(spk.toStdString(), std::ios::binary));
    EXPECT_EQ(reader.channelCount(), 1);
    EXPECT_EQ(reader.grid().binCount, 8193u);
    EXPECT_EQ(reader.grid().sampleRate, 48000.0);
    const Ost::CxFloatVector response = reader.readChannel();
    QJsonArray re, im;
    for (const auto &v : response) {
        re.append(double(v.real()));
        im.append(double(v.imag()));
    }
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import json,sys\nimport numpy as np\nfrom scipy.signal import sosfreqz\n"
              "with open(sys.argv[1], encoding='utf-8') as f: eqs=json.load(f)['results'][int(sys.argv[2])]['eqs']\n"
              "sos=[[e['coeffs'][2],e['coeffs'][3],e['coeffs'][4],1.0,e['coeffs'][0],e['coeffs'][1]] for e in eqs]\n"
              "w,h=sosfreqz(np.array(sos),worN=np.arange(8193)*np.pi/8192)\n"
              "d=json.load(sys.stdin)\n"
              "got=np.array(d['re'])+1j*np.array(d['im'])\n"
              "print(float(np.max(np.abs(got-h)/np.abs(h))))\n",
              resultFile, QString::number(entry)});
    py.write(QJsonDocument(QJsonObject{{"re", re}, {"im", im}}).toJson());
    py.closeWriteChannel();
    EXPECT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    bool ok = false;
    const double deviation = py.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? deviation : 1.0;
}

} // namespace OstTest
