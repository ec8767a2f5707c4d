#include "core/preset/filenames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SanitizedFileName, ReplacesForbiddenAndControlCharacters)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("a/b:c  d"), QStringLiteral("a_b_c d")},
        {QStringLiteral("  x>y<z|w?v*u\"t\\s  "), QStringLiteral("x_y_z_w_v_u_t_s")},
        {QStringLiteral("bell\x07here"), QStringLiteral("bell_here")},
        {QStringLiteral("tab\tand\nnewline"), QStringLiteral("tab and newline")},
        {QStringLiteral("Preset (2).xml"), QStringLiteral("Preset (2).xml")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Ost::sanitizedFileName(c.in), c.out) << c.in.toStdString();
}

TEST(ComposeSafeFilePath, PlacesTheFileInOrBesideThePath)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString file = dir.filePath(QStringLiteral("existing.txt"));
    QFile(file).open(QIODevice::WriteOnly);

    EXPECT_EQ(Ost::composeSafeFilePath(tmp.path(), QStringLiteral("my:preset"), QStringLiteral("xml")),
              dir.filePath(QStringLiteral("my_preset.xml")));
    EXPECT_EQ(Ost::composeSafeFilePath(file, QStringLiteral("log/s"), QStringLiteral("zip")),
              dir.filePath(QStringLiteral("log_s.zip")));
}

TEST(ToStdString, UsesTheFileNameEncoding)
{
    const QString path = QStringLiteral("/tmp/\u00fcber.txt");
    EXPECT_EQ(Ost::toStdString(path), QFile::encodeName(path).toStdString());
}
