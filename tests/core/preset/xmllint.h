/*
 * Runs the external xmllint program on a file, or on bytes first written to a temporary one, and
 * takes a normal exit with code 0 as acceptance.
 */
#pragma once

// xmllint, the independent judge of well-formed XML.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

inline bool xmllintAcceptsFile(const QString &path)
{
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    lint.waitForFinished(-1);
    return lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

inline bool xmllintAccepts(const QByteArray &xml)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.xml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(xml);
    // Closing flushes the buffered bytes before the other process reads them.
    f.close();
    return xmllintAcceptsFile(path);
}
