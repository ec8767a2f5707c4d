#pragma once

// Speaker-definition packages written at test time with QuaZip: the definition enciphered as the program does,
// other entries as given; listings read back with unzip.

#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace OstTest {

using ZipEntries = QList<QPair<QString, QByteArray>>;

// Entries in the given order; a name ending in "/" is a directory entry.
inline void writeZip(const QString &path, const ZipEntries &entries)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate)) << path.toStdString();
    for (const auto &entry : entries) {
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first))) << entry.first.toStdString();
        ASSERT_EQ(file.write(entry.second), entry.second.size());
        file.close();
        ASSERT_EQ(file.getZipError(), 0);
    }
    zip.close();
    ASSERT_EQ(zip.getZipError(), 0);
}

// One entry of size zero bytes, deflated: a small file that inflates to size. mdAdd appends it to a zip.
inline void writeZeroZip(const QString &path, const QString &name, qint64 size,
                         QuaZip::Mode mode = QuaZip::mdCreate)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(mode));
    QuaZipFile file(&zip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, 1));
    const QByteArray chunk(1 << 20, '\0');
    for (qint64 done = 0; done < size;) {
        const qint64 n = qMin<qint64>(chunk.size(), size - done);
        ASSERT_EQ(file.write(chunk.constData(), n), n);
        done += n;
    }
    file.close();
    zip.close();
    ASSERT_EQ(zip.getZipError(), 0);
}

inline QByteArray encipheredDefinition(const QByteArray &json)
{
    return Ost::encryptPreset(json, Ost::presetKeyText());
}

inline QByteArray encipheredDefinition(const QJsonObject &definition)
{
    return encipheredDefinition(QJsonDocument(definition).toJson(QJsonDocument::Compact));
}

// The smallest package that loads.
inline QJsonObject minimalDefinition(const QString &wbxId = QStringLiteral("acme.line"), int vendorId = 3)
{
    return QJsonObject{{"speaker_components", QJsonArray()},
                       {"speaker_systems", QJsonArray()},
                       {"wbx_id", wbxId},
                       {"version", 2},
                       {"vendor_id", vendorId},
                       {"filters", QJsonArray()},
                       {"measurements", QJsonArray()}};
}

// The message of Ost::ConfigurationError for a file name, and of Ost::ConfigurationErrorJP inside the definition.
inline QString fileError(const QString &file, const QString &detail)
{
    return "ConfigurationError: Couldn't parse \"" + file + "\": " + detail;
}

inline QString jpError(const QString &path, const QString &detail)
{
    return "ConfigurationError: Couldn't parse \"speaker_library::$" + path + "\": " + detail;
}

// unzip's own listing of the archive, in archive order.
inline QStringList unzipListing(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace OstTest
