/*
 * Feeds a handwritten INI file through QSettings into the vendor table reader and compares the
 * resulting name and prefix maps, together with the number of lines logged.
 */
#include "logic/presets/vendortable.h"

#include "tests/core/device/support/logcapture.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The vendor list as a user writes it into the settings file: every usable element, the others left out
// with a line each.
TEST(VendorTable, ReadFromTheSettingsArrayVendors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("System.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[vendors]\n"
               "size=9\n"
               "1\\id=5\n1\\name=Acme Audio\n1\\prefix=acme\n"
               "2\\id=0x1d\n2\\name=Twentynine\n"
               "3\\id=254\n3\\name=Last\n3\\prefix=  \n"
               "4\\id=255\n4\\name=Not a vendor\n"
               "5\\id=256\n5\\name=Too big\n"
               "6\\id=-1\n6\\name=Negative\n"
               "7\\id=seven\n7\\name=No number\n"
               "8\\id=7\n"
               "9\\id=5\n9\\name=Acme\n9\\prefix=ac\n");
    // Closing flushes the text to disk before QSettings reads the same path.
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    OstTest::LogCapture log;
    const Tav::VendorTable table = Tav::readVendorTable(settings);
    // Id 5 occurs twice and the later element wins, for name and prefix alike. The hexadecimal
    // 0x1d is read as 29, and the blank prefix of 254 is left out.
    EXPECT_EQ(table.names, (QMap<quint8, QString>{{5, "Acme"}, {29, "Twentynine"}, {254, "Last"}}));
    EXPECT_EQ(table.prefixes, (QMap<quint8, QString>{{5, "ac"}}));
    // The five ignored elements are ids 255, 256, -1 and "seven", and id 7, which has no name.
    EXPECT_EQ(log.count(QStringLiteral("Ignoring vendor")), 5) << log.all().join('\n').toStdString();

    // No array: an empty table, without a word.
    QSettings none(dir.filePath(QStringLiteral("none.ini")), QSettings::IniFormat);
    log.clear();
    const Tav::VendorTable empty = Tav::readVendorTable(none);
    EXPECT_TRUE(empty.names.isEmpty());
    EXPECT_TRUE(empty.prefixes.isEmpty());
    EXPECT_TRUE(log.all().isEmpty());
}
