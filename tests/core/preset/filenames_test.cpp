/*
 * Checks how text becomes a file name, how that name is joined to a directory, and how a path is
 * turned into bytes. Composing a path cleans the name, adds the suffix, and uses the given
 * directory, or the containing one if the path is a file.
 */
#include "core/preset/filenames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SanitizedFileName, ReplacesForbiddenAndControlCharacters)
{
    // Forbidden characters become one underscore each, while runs of blanks shrink to one and
    // blanks at the ends go.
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
        // Text that is no valid UTF-16: lone halves of surrogate pairs go, whole pairs and the rest stay
        // cleaned.
        {QStringLiteral("t5") + QChar(0xDF95) + QStringLiteral("/../x"), QStringLiteral("t5__.._x")},
        {QChar(0xD83D) + QStringLiteral("a/b") + QChar(0xD83D) + QChar(0xDE00),
         QStringLiteral("_a_b") + QChar(0xD83D) + QChar(0xDE00)},
        {QStringLiteral("c1\u0085\u0095end"), QStringLiteral("c1 _end")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Ost::sanitizedFileName(c.in), c.out) << c.in.toStdString();
}

TEST(ComposeSafeFilePath, PlacesTheFileInOrBesideThePath)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString file = dir.filePath(QStringLiteral("existing.txt"));
    // Creates the file, so that the second call below gets the path of a real file.
    QFile(file).open(QIODevice::WriteOnly);

    EXPECT_EQ(Ost::composeSafeFilePath(tmp.path(), QStringLiteral("my:preset"), QStringLiteral("xml")),
              dir.filePath(QStringLiteral("my_preset.xml")));
    EXPECT_EQ(Ost::composeSafeFilePath(file, QStringLiteral("log/s"), QStringLiteral("zip")),
              dir.filePath(QStringLiteral("log_s.zip")));
}

TEST(ToStdString, UsesTheFileNameEncoding)
{
    const QString path = QStringLiteral("/tmp/\u00fcber.txt");
    // Compared with Qt's own encoding, so the check holds whichever encoding the platform uses.
    EXPECT_EQ(Ost::toStdString(path), QFile::encodeName(path).toStdString());
}
