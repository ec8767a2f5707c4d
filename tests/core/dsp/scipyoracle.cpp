/*
 * Runs a Python script as a reference implementation and hands its raw float64 output back to the
 * tests. Arguments travel as JSON in a temporary file and results in a second one; a failure is
 * recorded in the running test and yields an empty vector, so callers must check the size before
 * indexing.
 */
#include "scipyoracle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

static QString argsText(const QJsonValue &args)
{
    // A value that is neither array nor object becomes an empty object here, because toObject()
    // falls back to one.
    const QJsonDocument doc = args.isArray() ? QJsonDocument(args.toArray()) : QJsonDocument(args.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

std::vector<double> runOracle(const QString &command, const QJsonValue &args)
{
    // Owns both exchange files and deletes them on return, so the output has to be read before
    // leaving the function.
    QTemporaryDir dir;
    const QString out = dir.filePath("out.f64");
    // OST_TEST_DATA may not reach the test through ctest; the source tree layout is the fallback.
    QString data = QString::fromLocal8Bit(qgetenv("OST_TEST_DATA"));
    if (data.isEmpty())
        data = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath("../../data");
    const QString script = data + "/dsp/oracle.py";
    // Long sample lists exceed the limit of one command-line argument: hand the arguments over in a file.
    const QString in = dir.filePath("args.json");
    QFile argsFile(in);
    if (!argsFile.open(QIODevice::WriteOnly) || argsFile.write(argsText(args).toUtf8()) < 0) {
        ADD_FAILURE() << "cannot write the oracle's arguments";
        return {};
    }
    // Closing flushes the buffered JSON; the script could otherwise read a truncated file.
    argsFile.close();
    QProcess p;
    p.start("/usr/bin/python3", {script, command, "@" + in, out});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "oracle " << command.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "oracle wrote no output";
        return {};
    }
    const QByteArray bytes = f.readAll();
    // The integer division drops an incomplete trailing value, which keeps the copy below within
    // the bytes read.
    std::vector<double> values(static_cast<std::size_t>(bytes.size()) / sizeof(double));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(double));
    return values;
}

std::vector<std::complex<double>> runComplexOracle(const QString &command, const QJsonValue &args)
{
    const std::vector<double> flat = runOracle(command, args);
    // The script writes real and imaginary parts alternately, so 2n doubles make n complex values.
    std::vector<std::complex<double>> values(flat.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = {flat[2 * i], flat[2 * i + 1]};
    return values;
}
